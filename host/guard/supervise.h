// supervise.h - panelhost runs every module in a child process of its own.
//
// The fault guard catches what a module does wrong inside panelhost's process, but a module that
// destroys its own stack pointer leaves the process nothing to handle an exception on, and a
// module can end the process itself, even with exit code 0. So the panelhost the user started
// only supervises: it runs the same command line in a child panelhost, passes the child's
// standard output through as it comes and holds its error output back, and believes the child's
// exit only if the child's report says it is complete.
//
// The report is a small record in memory shared with the child (its handle and a random number
// reach the child in an environment variable that the child removes before any module code
// runs): the child's exit code, the length of its error output and, written last, the random
// number. A child that ends without it (a crash, a module calling TerminateProcess) is reported in
// one line of the supervisor's own, exit 3. The child also beats a heart there while it makes
// progress; a child that makes none for too long is ended (exit 4): a run never hangs.
#pragma once

#include <string>

namespace panelhost {

// In the panelhost the user started: runs this command in a child and returns the exit code to
// end with. `module` names the FILE of the message for a child that ended abnormally;
// `timeout_seconds` is the run's limit per module call.
int supervise_child_run(const std::string& module, double timeout_seconds);

// True in the child panelhost. The first call takes the report's particulars out of the
// environment; make it before any module code runs.
bool supervised_child();

// The child's report: complete, with `exit_code`. Every orderly exit of the child calls it
// (guard_exit_now) just before the process ends. Safe on any thread, allocates nothing.
void supervised_child_ending(int exit_code);

// The child's heartbeat: called whenever the child makes progress.
void supervised_child_alive();

}  // namespace panelhost
