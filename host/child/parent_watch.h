// parent_watch.h - a child panelhost ends soon after the process that started it ends, however
// that ends.
//
// The job object a child is put in (child_process.h) ends it when its parent closes the job, but
// under Wine a process ended from outside (TerminateProcess, a SIGKILL of its Unix process, a
// test runner's timeout) never closes it: its children, and a module of theirs that hangs or
// loops, would live on, holding the terminal's pipes and the prefix's wineserver. So each child
// is also handed a handle of its parent (an inheritable duplicate, named in an environment
// variable that exists only while it starts), and a guard thread of the child's own, started
// before any module code runs, waits on it. When the parent has ended, that thread ends the
// children this process started (those still starting too) and then this process, exit code 4,
// without a line: nobody is left to read it. Module code never runs on that thread, so a module
// that hangs or loops on its own thread cannot hold it up. The thread also ends the process when
// module code ends the main thread alone (the process would otherwise live on this thread),
// with the main thread's exit code, as it ends without the guard thread.
//
//   parent side (ChildProcess::start):         child side (first thing in main):
//     ParentHandleOffer offer;                   end_with_parent();
//     offer.begin(); CreateProcessW(...); offer.end();
//     child_started(process) ... child_ended(process)
#pragma once

#include <windows.h>

namespace panelhost {

// Offers this process's handle to the next child started (while begun).
class ParentHandleOffer {
public:
    ParentHandleOffer() = default;
    ~ParentHandleOffer() { end(); }
    ParentHandleOffer(const ParentHandleOffer&) = delete;
    ParentHandleOffer& operator=(const ParentHandleOffer&) = delete;

    // Holds back the guard thread's end of the children until end(): a child created meanwhile
    // (still suspended, not yet in its job) is registered before it could be missed. False if
    // the handle cannot be made (the child then starts without it).
    bool begin();
    void end();

private:
    HANDLE handle_ = nullptr;
    bool holding_ = false;
};

// The children this process started and has not yet seen end: the guard thread ends them.
void child_started(HANDLE process);
void child_ended(HANDLE process);

// Stops every later child start for good (ParentHandleOffer::begin waits from then on): for an
// end of the run that must not race a child being started.
void stop_child_starts();

// True in a child panelhost, once end_with_parent() has run.
bool started_by_panelhost();

// In a child panelhost: takes its parent's handle out of the environment and starts the thread
// that waits on it. Does nothing in a panelhost started otherwise. Call once, before any module
// code runs.
void end_with_parent();

// The exit code of a child ended because its parent had ended.
inline constexpr UINT parent_gone_exit_code = 4;

}  // namespace panelhost
