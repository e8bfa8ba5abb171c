// host_output.cpp - the host's standard streams, out of the module's reach; see host_output.h.
//
// The C runtime's stdout and stderr FILEs are shared with the module: a thread the module
// started can print through them at any time, between the host's calls too, and no switch made
// on the host's thread can keep it out. So the host does not print through them once its streams
// are isolated: `stdout` and `stderr` in the host's code name FILEs of the host's own (the C
// runtime's __acrt_iob_func, through which those names reach the FILEs, is defined here, for this
// program alone; a module has its own copy, which leads to the shared FILEs), opened on private
// duplicates of descriptors 1 and 2. The shared FILEs, descriptors 1 and 2 and the Win32 standard
// handles all lead to NUL for the rest of the run.
#include "guard/host_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/wide.h"
#include "guard/guard.h"
#include "guard/guard_state.h"

namespace {
// The host's own stdout and stderr once isolated (index 1 and 2), else null.
FILE* host_files[3] = {};

// The C runtime's array of its standard FILEs, as the module sees them.
FILE* shared_file(unsigned index) { return &(*__MINGW_IMP_SYMBOL(_iob))[index]; }
}  // namespace

// What `stdout`, `stderr` and `stdin` mean in this program's code (and in the static libraries
// linked into it): the host's own FILEs once they exist. Both names are global, so that the
// C runtime's library never brings its own definition of them into the program.
extern "C" FILE* __cdecl host_iob(unsigned index) asm("___acrt_iob_func");
extern "C" FILE* __cdecl host_iob(unsigned index)
{
    if (index < 3 && host_files[index]) return host_files[index];
    return shared_file(index);
}
// The pointer through which code compiled against the C runtime's headers calls it.
extern "C" {
FILE*(__cdecl* host_iob_pointer)(unsigned) asm("__imp____acrt_iob_func") = host_iob;
}

namespace panelhost {
namespace guard_state {

bool muted = false;

namespace {
int host_out_fd = -1;
int host_err_fd = -1;
HANDLE host_err_handle = INVALID_HANDLE_VALUE;
}  // namespace

std::string write_failure(int error, unsigned long windows_code)
{
    // The C runtime says EINVAL for a pipe whose reader has gone; Windows' own text is clearer.
    if ((error == 0 || error == EINVAL) && windows_code != 0) return windows_error_text(windows_code);
    return std::strerror(error);
}

void check_stdout()
{
    if (!std::ferror(stdout)) return;
    const unsigned long windows_code = GetLastError();
    const int error = errno;
    std::clearerr(stdout);
    char line[512];
    std::snprintf(line, sizeof line, "panelhost: stdout: cannot write the report: %s", write_failure(error, windows_code).c_str());
    exit_from_any_thread(line, 1);
}

void* host_error_handle()
{
    return host_err_handle != INVALID_HANDLE_VALUE ? host_err_handle : GetStdHandle(STD_ERROR_HANDLE);
}

// Module code is about to run: the host's pending output goes first, and a report that could not
// be written ends the run before the module gets further.
void mute()
{
    if (muted || host_out_fd < 0) return;
    std::fflush(stdout);
    check_stdout();
    std::fflush(stderr);
    muted = true;
}

// Back in host code. Nothing to switch: what the module left in the shared FILEs' buffers goes to
// NUL whenever they are flushed, and they are never flushed here, where a thread of the module
// may hold their locks.
void unmute() { muted = false; }

void isolate_standard_streams()
{
    if (host_out_fd >= 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = _dup(1);
    const int err = _dup(2);
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    if (out < 0 || err < 0 || nul < 0) {
        if (out >= 0) _close(out);
        if (err >= 0) _close(err);
        if (nul >= 0) _close(nul);
        return;  // a closed standard stream: nothing to protect
    }
    _setmode(out, _O_BINARY);
    _setmode(err, _O_BINARY);
    FILE* own_out = _fdopen(out, "wb");
    FILE* own_err = own_out ? _fdopen(err, "wb") : nullptr;
    if (!own_err) {
        if (own_out) std::fclose(own_out);
        else _close(out);
        _close(err);
        _close(nul);
        return;
    }
    std::setvbuf(own_err, nullptr, _IONBF, 0);  // each line as it is written, as the C runtime's stderr
    _dup2(nul, 1);
    _dup2(nul, 2);
    _close(nul);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    host_out_fd = out;
    host_err_fd = err;
    host_err_handle = reinterpret_cast<HANDLE>(_get_osfhandle(err));
    host_files[1] = own_out;
    host_files[2] = own_err;
}

void write_error_line_raw(const char* line)
{
    HANDLE h = host_error_handle();
    DWORD written = 0;
    WriteFile(h, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    WriteFile(h, "\n", 1, &written, nullptr);
}

void exit_with_line(const char* line, int code)
{
    unmute();
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    guard_exit_now(code);
}

}  // namespace guard_state

GuardHostOutput::GuardHostOutput() : was_muted_(guard_state::muted) { guard_state::unmute(); }
GuardHostOutput::~GuardHostOutput() { guard_state::set_muted(was_muted_); }

}  // namespace panelhost
