// test_main.cpp - the main of every GoogleTest program of the suite: gtest's own main, except
// that the thread gtest starts for itself is started, and running, before the first test.
//
// gtest starts that thread (to free a thread's thread-local values when the thread ends) the
// first time the main thread uses one of those values: a SCOPED_TRACE, a recorded result. A
// table test often does that first in its last moments, after all its runs, and Wine brings
// down a process that ends while a thread of its own is still starting: the program printed
// PASSED and then died of SIGSEGV. Here the thread is started first, and the tests begin only
// once it has reached its own code (its DLL_THREAD_ATTACH, seen by a TLS callback).
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include "test_threads.h"

namespace {

volatile LONG threads_attached = 0;

void NTAPI on_thread_event(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&threads_attached);
}

}  // namespace

// The loader calls the image's TLS callbacks for every thread that starts, on that thread.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK gauge_test_thread_event = on_thread_event;

int own_thread_count()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

long threads_begun() { return threads_attached; }

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int before = own_thread_count();
    { SCOPED_TRACE("starts gtest's own thread"); }
    const int started = before < 0 ? 0 : own_thread_count() - before;
    // A bound against a thread that never starts, not a measure of speed: the tests then run
    // as they would have.
    for (int waited_ms = 0; threads_begun() < started && waited_ms < 60000; ++waited_ms) Sleep(1);
    return RUN_ALL_TESTS();
}
