// supervise.h - panelhost runs every module in a child process of its own.
//
// The fault guard catches what a module does wrong inside panelhost's process, but a module that
// destroys its own stack pointer leaves the process nothing to handle an exception on: Wine (and
// Windows) then end it without a word. So the panelhost the user started only supervises: it runs
// the same command line in a child panelhost, passes the child's output through, and when the
// child ends without saying it did (a marker set on every orderly exit), reports one line itself.
#pragma once

#include <string>

namespace panelhost {

// In the panelhost the user started: runs this command in a child and returns the exit code to
// end with. `module` names the FILE of the message for a child that ended abnormally.
int supervise_child_run(const std::string& module);

// True in the child panelhost.
bool supervised_child();

// Marks the child's end as orderly; every exit path of the child calls it (an atexit handler
// covers returns from main and std::exit, the guard's own exits call it explicitly).
void supervised_child_ending();

}  // namespace panelhost
