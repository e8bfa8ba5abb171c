// host_output.cpp - the host's standard streams, out of the module's reach; see host_output.h.
//
// A switch between the host's streams and NUL is a flush and two stores, cheap enough for every
// call: while module code runs, the stdout and stderr FILEs write to descriptors 1 and 2 (NUL),
// after the host's own pending output was flushed; back in host code, what the module left in
// their buffers is flushed to NUL and the FILEs write to the host's duplicates again.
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

void mute()
{
    if (muted || host_out_fd < 0) return;
    std::fflush(stdout);
    check_stdout();
    std::fflush(stderr);
    stdout->_file = 1;
    stderr->_file = 2;
    muted = true;
}

void unmute()
{
    if (!muted) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::clearerr(stdout);  // what the module's writes to NUL left
    stdout->_file = host_out_fd;
    stderr->_file = host_err_fd;
    muted = false;
}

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
    _dup2(nul, 1);
    _dup2(nul, 2);
    _close(nul);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    host_out_fd = out;
    host_err_fd = err;
    host_err_handle = reinterpret_cast<HANDLE>(_get_osfhandle(err));
    stdout->_file = host_out_fd;
    stderr->_file = host_err_fd;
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
