// panelhost's own threads are running when start_running_thread returns: a panelhost that ends
// at once (a module refused in its first milliseconds) never ends with a guard thread of its own
// still starting, which Wine answers with SIGSEGV and a lost exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/running_thread.h"
#include "test_threads.h"

namespace {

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

TEST(RunningThread, EachThreadRunsBeforeItsStarterGoesOn)
{
    for (int tag : {1, 2, 3}) {
        Routine r{tag, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        ASSERT_NE(r.entered, nullptr);
        const long before = threads_begun();
        ASSERT_TRUE(panelhost::start_running_thread(note_and_return, &r)) << "row " << tag;
        EXPECT_EQ(threads_begun(), before + 1) << "row " << tag << ": expected the new thread to have begun by the return";
        WaitForSingleObject(r.entered, INFINITE);
        EXPECT_EQ(r.seen_tag, tag) << "row " << tag << ": expected the routine to run with its own parameter";
        CloseHandle(r.entered);
    }
}
