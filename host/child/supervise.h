// supervise.h - panelhost runs every module in a child process of its own.
//
// The fault guard catches what a module does wrong inside panelhost's process, but a module that
// destroys its own stack pointer leaves the process nothing to handle an exception on, and a
// module can end the process itself, even with exit code 0. So the panelhost the user started
// only supervises: it runs the command in a child panelhost (asked as its caller says, by a job
// for one), passes the child's standard output on as it comes and holds its error output back,
// and believes the child's exit only if the child's report says it is complete.
//
// The report is a small record in memory shared with the child (its handle and a random number
// reach the child in an environment variable that the child removes before any module code
// runs): the child's exit code, the length of its error output and, written last, the random
// number; with it, how much the child's Unix-side error stream held then. A child that ends
// without it (a crash, a module calling TerminateProcess) is reported in
// one line of the supervisor's own, exit 3: as the module's doing once the child had begun to
// load the module (it marks that in the report), as a child that did not get that far before.
// The child also beats a heart there while it makes progress; a child that makes none for too
// long is ended (exit 4): a run never hangs. And it
// tells the id of its watchdog thread: a child whose watchdog thread is gone while it lives on,
// without its report, is ended at once (exit 3), not left unwatched until that deadline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace panelhost {

// How a supervisor starts its child: the command line a list of processes shows (the child is
// asked what to do by other means, such as a variable of `environment`), where the child's
// standard output goes, and variables (name, value) set for the child alone.
struct SupervisedStart {
    std::wstring command_line;
    void* output = nullptr;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
};

// For a parent that talks with its child while it runs (a gauge's engine, driven message by
// message): `started` is called once the child runs (on the supervising thread, before it is
// watched; the parent closes its copies of the child's pipe ends there); with `awaited`, the
// child's lack of progress counts only while it is true (the parent awaits the child's answer),
// not while the child waits for the parent.
struct SupervisedConversation {
    std::function<void()> started;
    const std::atomic<bool>* awaited = nullptr;
};

// Runs a child panelhost as `start` says and returns the exit code to end with. `module` names
// the FILE of the message for a child that ended abnormally; `timeout_seconds` is the run's
// limit per module call. What the child wrote on stderr, and any line of the supervisor's own,
// is put in `error_output` (and written nowhere else) once the child has ended.
int supervise_child_run(const std::string& module, double timeout_seconds, const SupervisedStart& start,
                        std::string& error_output, const SupervisedConversation* conversation = nullptr);

// True in the child panelhost. The first call takes the report's particulars out of the
// environment; make it before any module code runs.
bool supervised_child();

// The child's report: complete, with `exit_code`. Every orderly exit of the child calls it
// (guard_exit_now) just before the process ends, with the handle of the file its error output
// goes to (the report says how long it is). Safe on any thread, allocates nothing.
void supervised_child_ending(int exit_code, void* error_output);

// The child's heartbeat: called whenever the child makes progress.
void supervised_child_alive();

// Called on the child's watchdog thread as it starts: the supervisor watches that thread too.
void supervised_child_watchdog_running();

// Called in the child just before it loads the module (the first module code may run in the
// loader): a child that ends without its report before this was not brought down by the module.
void supervised_child_loading_module();

// The parent's side of a child's report, for a parent that starts a child panelhost of its own
// (view's engine; supervise_child_run uses it too). ChildProcess::start offers it to the child:
//   ChildReportChannel report;
//   child.start(command_line, streams, &report);
//   ... the child ends with exit code `code` ...
//   std::string problem = report.verdict(code);   // "" or the one line's text
class ChildReportChannel {
public:
    ChildReportChannel();
    ~ChildReportChannel();
    ChildReportChannel(const ChildReportChannel&) = delete;
    ChildReportChannel& operator=(const ChildReportChannel&) = delete;

    // Puts the report's particulars in this process's environment for the next child; false if
    // the shared record cannot be made.
    bool offer();
    void withdraw();
    // The child's heartbeat count (changes while it makes progress).
    std::uint32_t heartbeat() const;
    // Whether the child's report is complete (its orderly end has begun).
    bool complete() const;
    // The id of the child's watchdog thread once it runs, else 0.
    std::uint32_t watchdog_thread() const;
    // How many bytes the child's Unix-side error stream held when its report was completed, or
    // -1 (no complete report, or not known). Text after that came with the process's end, once
    // the run's verdict was settled: Wine's threads going down, for one, make the C library load
    // its unwinder, which fails ("libgcc_s.so.1 must be installed for pthread_exit to work")
    // when a module has taken all the address space.
    long long unix_bytes_at_report() const;
    // After the child ended with `exit_code`: "" if its report is complete and says the same
    // exit code (and, unless `error_bytes` is -1, as much error output), else what went wrong.
    // `unix_text` is what the child wrote on the Unix side (ChildProcess::unix_text): for a child
    // without its report, it is part of the message, which then says the process was brought
    // down; for a child whose report is complete it is what it wrote after the report, given if
    // the process's end then differed from the report.
    std::string verdict(unsigned long exit_code, long long error_bytes = -1, const std::string& unix_text = "") const;

private:
    void* mapping_ = nullptr;
    void* report_ = nullptr;
    std::uint64_t nonce_ = 0;
};

}  // namespace panelhost
