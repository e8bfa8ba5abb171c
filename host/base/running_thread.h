// running_thread.h - starts a thread of panelhost's own and returns once it runs.
//
//   if (!start_running_thread(watchdog, nullptr)) ...;
//
// Wine brings down a process that ends while one of its threads is still starting: the signal
// that ends the thread finds it half set up, and the process dies of SIGSEGV after its last
// line, its exit code lost to the shell or CTest that started it. panelhost often ends a few
// milliseconds after it starts its guard threads (a module refused at once), so each is seen
// running its own code before the caller goes on.
#pragma once

#include <windows.h>

namespace panelhost {

// Runs routine(param) on a new thread (stack: its size in bytes) and waits until that thread
// has begun; false (no thread) if it cannot be made.
bool start_running_thread(LPTHREAD_START_ROUTINE routine, void* param, SIZE_T stack = 64 * 1024);

}  // namespace panelhost
