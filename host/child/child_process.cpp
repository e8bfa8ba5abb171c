// child_process.cpp - starting a child panelhost; see child_process.h.
#include "child/child_process.h"

#include "child/interrupt.h"

#include <cstdio>

#include "base/text.h"
#include "base/wide.h"
#include "child/parent_watch.h"
#include "child/supervise.h"

namespace panelhost {

namespace {

// One argument quoted as the C runtime splits a command line.
std::wstring quoted(const std::wstring& a)
{
    // An empty argument must be quoted too, or it would vanish from the child's list. Without a
    // quote in or around the text, backslashes are literal and need no doubling.
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there the run is doubled and one more
        // escapes the quote, so a\"b gets three backslashes before its quote. Before any other
        // character the run is copied as it is.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

std::wstring own_path()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call is repeated. A failed call returns 0 and gives an empty path.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::wstring ChildProcess::command_line(const std::vector<std::string>& arguments)
{
    std::wstring line = quoted(own_path());
    for (const std::string& a : arguments) line += L" " + quoted(to_wide(a));
    return line;
}

ChildProcess::~ChildProcess()
{
    if (process_) {
        // Leaves the registry before the handle is closed, so that the guard thread cannot
        // terminate through a stale handle value.
        child_ended(process_);
        CloseHandle(process_);
    }
    if (job_) CloseHandle(job_);  // ends whatever still runs in it
}

std::string ChildProcess::start(const std::wstring& command_line, const ChildStreams& streams, ChildReportChannel* report,
                                const std::vector<std::pair<std::wstring, std::wstring>>& environment)
{
    if (process_) return "a child process was started already";
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job_ || !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return "cannot create the job object for the module's child process (" + windows_error(GetLastError()) + ")";
    if (report && !report->offer()) return "cannot set up the module's child process";
    // CreateProcessW gets no environment block of its own, so the child inherits a copy of this
    // process's variables as they are at that moment.
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), value.c_str());

    // CreateProcessW may write into the command line buffer, hence a copy that can be modified.
    std::wstring line = command_line;
    const std::wstring self = own_path();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = streams.input;
    si.hStdOutput = streams.output;
    si.hStdError = streams.error;
    PROCESS_INFORMATION pi{};
    std::fflush(stdout);
    std::fflush(stderr);
    // The child ends with this process even where the job does not end it (parent_watch.h); one
    // still starting is ended too.
    ParentHandleOffer parent;
    // Holds the registry lock until end(), so the guard thread finds the new child registered.
    // child_started() can lock again because a mutex is recursive for its owning thread.
    parent.begin();
    unix_error_.begin();
    const BOOL started = CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    // Read at once, since the cleanup calls below may overwrite it.
    const DWORD start_error = GetLastError();
    unix_error_.end();
    for (const auto& variable : environment) SetEnvironmentVariableW(variable.first.c_str(), nullptr);
    if (report) report->withdraw();
    if (!started) return "cannot start the module's child process (" + windows_error(start_error) + ")";
    child_started(pi.hProcess);
    // In its job before it runs a single instruction: it cannot outlive this process.
    if (!AssignProcessToJobObject(job_, pi.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(pi.hProcess, 3);
        child_ended(pi.hProcess);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return "cannot put the module's child process in its job (" + windows_error(error) + ")";
    }
    ResumeThread(pi.hThread);
    parent.end();
    CloseHandle(pi.hThread);
    // Set only on success: after a failed start, wait() returns false and exit_code() returns 0.
    process_ = pi.hProcess;
    return "";
}

bool ChildProcess::wait(DWORD milliseconds) const
{
    const bool ended = process_ && WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
    if (ended) interrupt_hold();  // ended by an interrupt: its end is the interrupt's to tell
    return ended;
}

DWORD ChildProcess::exit_code() const
{
    DWORD code = 0;
    // A child still running reads as STILL_ACTIVE (259), so wait() comes first.
    if (process_) GetExitCodeProcess(process_, &code);
    return code;
}

std::string ChildProcess::unexplained_end(const std::string& who, const std::string& error_output) const
{
    const DWORD code = exit_code();
    if (code == 0 || !last_error_line(error_output).empty()) return "";
    char number[16];
    // Exception statuses read better in hex: 3 prints as "3", an access violation as "0xC0000005".
    std::snprintf(number, sizeof number, code >= 0xC0000000u ? "0x%lX" : "%lu", static_cast<unsigned long>(code));
    return who + " ended with exit code " + number + " without saying why";
}

void ChildProcess::terminate(UINT code) const
{
    if (process_) TerminateProcess(process_, code);
}

}  // namespace panelhost
