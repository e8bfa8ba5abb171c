// thread_end.cpp - under Wine, a thread can end even once a module has taken all the memory.
//
// Under Wine a Windows thread ends through the C library's pthread_exit on the Unix side, and
// the first pthread_exit of a process loads the library's unwinder (libgcc_s.so.1). A module
// that takes the whole address space leaves no room for that load: the C library then writes
// "libgcc_s.so.1 must be installed for pthread_exit to work" and aborts the process when its
// next thread ends, mostly as the process goes down. So one thread is started and ended before
// any module code runs, while there is room; the unwinder stays loaded for the rest of the run.
#include <windows.h>

#include "guard/guard_state.h"

namespace panelhost::guard_state {

namespace {
DWORD WINAPI end_at_once(void*) { return 0; }
}  // namespace

void end_one_thread_early()
{
    HANDLE thread = CreateThread(nullptr, 64 * 1024, end_at_once, nullptr, 0, nullptr);
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace panelhost::guard_state
