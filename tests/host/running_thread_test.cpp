// panelhost's own threads are running when start_running_thread returns: a panelhost that ends
// at once (a module refused in its first milliseconds) never ends with a guard thread of its own
// still starting, which Wine answers with SIGSEGV and a lost exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include "guard/running_thread.h"

namespace {

volatile LONG threads_attached = 0;

void NTAPI on_thread_event(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&threads_attached);
}

struct Routine {
    int tag;            // set by the test, seen by the routine
    HANDLE entered;     // set by the routine
    int seen_tag = -1;  // what the routine was given
};

DWORD WINAPI note_and_return(void* p)
{
    auto* r = static_cast<Routine*>(p);
    r->seen_tag = r->tag;
    SetEvent(r->entered);
    return 0;
}

}  // namespace

// Called by the loader on every thread that starts, once it runs the image's code.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK running_thread_test_event = on_thread_event;

TEST(RunningThread, EachThreadRunsBeforeItsStarterGoesOn)
{
    for (int tag : {1, 2, 3}) {
        Routine r{tag, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        ASSERT_NE(r.entered, nullptr);
        const LONG before = threads_attached;
        ASSERT_TRUE(panelhost::start_running_thread(note_and_return, &r)) << "row " << tag;
        EXPECT_EQ(threads_attached, before + 1) << "row " << tag << ": expected the new thread to have begun by the return";
        WaitForSingleObject(r.entered, INFINITE);
        EXPECT_EQ(r.seen_tag, tag) << "row " << tag << ": expected the routine to run with its own parameter";
        CloseHandle(r.entered);
    }
}
