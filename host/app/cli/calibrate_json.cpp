// calibrate_json.cpp - the supervised calibrate run with its outputs caught, and its failure document.
#include "app/cli/calibrate_json.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/report/report_json.h"
#include "base/text.h"
#include "guard/supervise.h"

namespace panelhost {
namespace {

// A temporary file the child inherits as a standard handle, deleted when closed.
struct CaughtStream {
    // Stays invalid when the file could not be made; the constructor reports nothing, so the
    // caller must test it before use.
    HANDLE handle = INVALID_HANDLE_VALUE;
    CaughtStream()
    {
        wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        // TRUE makes the handle inheritable; without it a child process could not write to the
        // file.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // With 0 as its number, GetTempFileNameW picks a free name and creates the file, so
        // CREATE_ALWAYS opens over that one.
        if (GetTempPathW(MAX_PATH, dir) && GetTempFileNameW(dir, L"phc", 0, name))
            handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    ~CaughtStream()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    // A copy would close the same handle a second time.
    CaughtStream(const CaughtStream&) = delete;
    CaughtStream& operator=(const CaughtStream&) = delete;
    std::string text() const
    {
        std::string s;
        // The write position stands at the end of what was written, so reading has to go back to
        // the start first.
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) s.append(buffer, got);
        return s;
    }
};

// Writes the bytes straight to the handle, past stdio, so line ends pass through as they were
// caught.
void pass_on(HANDLE to, const std::string& text)
{
    DWORD written = 0;
    if (!text.empty()) WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The last line of `err` that is an error (no warning, no note), without "panelhost: ".
std::string error_line(const std::string& err)
{
    std::string found;
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        // The prefix "panelhost: " is 11 characters long, hence the substr: "panelhost: rpm.gau:
        // no entry" gives "rpm.gau: no entry". Later matches overwrite earlier ones, and a last
        // line without a newline counts too.
        if (line.rfind("panelhost: ", 0) == 0 && line.rfind("panelhost: warning: ", 0) != 0 && line.rfind("panelhost: note: ", 0) != 0)
            found = line.substr(11);
        start = end + 1;
    }
    return found;
}

}  // namespace

// Swaps the standard handles for temporary files during the supervised run, restores them, then
// decides what to print. Caught errors are passed on in each case; standard output gets either the
// child's document or a failure document built here.
int supervise_calibrate_json(const Options& o)
{
    CaughtStream out, err;
    if (out.handle == INVALID_HANDLE_VALUE || err.handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "panelhost: %s: cannot create a temporary file for its run\n", o.module().c_str());
        return 1;
    }
    const HANDLE real_out = GetStdHandle(STD_OUTPUT_HANDLE), real_err = GetStdHandle(STD_ERROR_HANDLE);
    // Text still buffered must go out before the raw writes below, or it would appear after them.
    std::fflush(stdout);
    std::fflush(stderr);
    SetStdHandle(STD_OUTPUT_HANDLE, out.handle);
    SetStdHandle(STD_ERROR_HANDLE, err.handle);
    int code = supervise_child_run(o.module(), o.timeout);
    std::fflush(stderr);
    SetStdHandle(STD_OUTPUT_HANDLE, real_out);
    SetStdHandle(STD_ERROR_HANDLE, real_err);
    const std::string errors = err.text();
    pass_on(real_err, errors);
    const std::string document = out.text();
    // A document counts only together with exit code 0; what a failed run printed is dropped, so
    // that the reader gets one document and not two.
    if (code == 0 && !document.empty()) {
        pass_on(real_out, document);
        return 0;
    }
    if (code == 0) code = 1;  // no document: no success either
    std::string error = error_line(errors);
    // A run that ended without an error line still gets a reason, such as "rpm.gau: the run ended
    // with exit code 3".
    if (error.empty()) error = file_name(o.module()) + ": the run ended with exit code " + std::to_string(code);
    const Json failed = {{"format", "panelhost-calibrate"}, {"version", 1}, {"module", file_name(o.module())},
                         {"verdict", "FAILED"}, {"exit_code", code}, {"error", error}};
    pass_on(real_out, json_text(failed) + "\n");
    return code;
}

}  // namespace panelhost
