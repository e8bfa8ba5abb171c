// own_threads.h - the threads of this process, listed without a snapshot of the whole system.
//
//   std::vector<unsigned long> ids = other_threads_of_this_process();
//
// A thread snapshot (CreateToolhelp32Snapshot) lists every thread of every process and, under
// Wine, reads each process's and thread's /proc entries and has the wineserver build the whole
// list: its cost grows with every other process running beside panelhost (a whole test suite
// shares one wineserver). This walks only this process's threads (ntdll's NtGetNextThread, looked
// up at run time: panelhost imports nothing but KERNEL32 and msvcrt) and falls back to the
// snapshot where that call is missing or fails.
#pragma once

#include <vector>

namespace panelhost {

// The ids of this process's threads other than the calling one.
std::vector<unsigned long> other_threads_of_this_process();

}  // namespace panelhost
