// child_process.h - the one way panelhost starts a child panelhost: the supervised child that
// runs a module (a job of its own for each module or gauge), the view's engine.
//
// The child is this same program, started through the wide-character calls (so that a path
// beyond the ANSI code page reaches it unchanged), suspended until it is in a job object that
// ends it when this process closes the job, and given this process's handle, which a guard
// thread of its own waits on (parent_watch.h: under Wine, a process ended from outside closes
// no job), so that it ends when this process ends however it ends; with the standard handles it is given and
// with its particulars (the report channel's, and any of the caller's) in environment variables
// that exist only while it starts. Under Wine its Unix-side error stream is captured
// (unix_stderr.h), so that nothing a child that a module destroyed writes there reaches the
// terminal; unix_text() says what it was.
//
//   ChildProcess child;
//   std::string error = child.start(ChildProcess::command_line({"check", path}), {in, out, err}, &report);
//   if (!error.empty()) ...                                 // "cannot start ... (error 2: ...)"
//   child.wait(INFINITE);  DWORD code = child.exit_code();
//   std::string problem = report.verdict(code, -1, child.unix_text());
//
// The handles given must be inheritable (or the process's standard ones); every handle that is
// inheritable when start() runs reaches the child.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "child/unix_stderr.h"

namespace panelhost {

class ChildReportChannel;

struct ChildStreams {
    HANDLE input;
    HANDLE output;
    HANDLE error;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // a child still running is ended (its job is closed)
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // This program's command line with `arguments` (UTF-8) after its path, each quoted as the C
    // runtime splits a command line.
    static std::wstring command_line(const std::vector<std::string>& arguments);

    // Starts the child; "" or the reason it could not start. `report` (may be null) offers its
    // particulars to the child; each of `environment` (name, value) is set for the child alone.
    std::string start(const std::wstring& command_line, const ChildStreams& streams, ChildReportChannel* report,
                      const std::vector<std::pair<std::wstring, std::wstring>>& environment = {});

    HANDLE process() const { return process_; }
    // True once the child has ended (within `milliseconds`).
    bool wait(DWORD milliseconds) const;
    DWORD exit_code() const;
    void terminate(UINT code) const;
    // What the child (and its own children) wrote on the Unix side, as one escaped line (of it
    // only the first `upto` bytes, -1: all); "".
    std::string unix_text(long long upto = -1) const { return unix_error_.text(240, upto); }
    // For a child panelhost that has ended: "" if it ended with 0, or with an error line of its
    // own in `error_output` (what it wrote on stderr); else the text of the line its parent
    // prints for it, naming `who` and the exit code (its Unix-side text is the caller's to add).
    std::string unexplained_end(const std::string& who, const std::string& error_output) const;

private:
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    UnixErrorCapture unix_error_;
};

}  // namespace panelhost
