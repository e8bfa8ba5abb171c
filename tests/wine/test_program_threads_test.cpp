// No test program of the suite starts a thread during its tests, whatever a test does with
// gtest, and the thread gtest starts for itself is running before the first test.
//
// A process that ends while a thread of its own is still starting is brought down by Wine. gtest
// starts its thread the first time the main thread uses a thread-local value of its own
// (SCOPED_TRACE, a recorded result, a failure caught by a fake reporter), and table tests did
// that first just before they ended: they printed PASSED, then died of SIGSEGV, about once in
// 40 runs on a loaded machine. The suite's main (tests/support/test_main.cpp) starts it first.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <functional>
#include <vector>

namespace {

volatile LONG threads_attached = 0;

void NTAPI on_thread_event(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&threads_attached);
}

// The threads of this process, from a system-wide snapshot; -1 if none can be taken.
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

struct UseOfGtest {
    const char* name;
    std::function<void()> use;
};

}  // namespace

// Called by the loader on every thread that starts, once it runs the image's code.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK test_thread_event = on_thread_event;

namespace {

TEST(TestProgramThreads, NoUseOfGtestStartsAThread)
{
    const int threads = own_thread_count();
    ASSERT_GE(threads, 1) << "expected a thread snapshot of this process";
    EXPECT_EQ(threads - 1, threads_attached) << "expected every thread but the main one to be running as the first test "
                                                "starts; of "
                                             << threads - 1 << ", " << threads_attached << " had started";
    const std::vector<UseOfGtest> uses = {
        {"SCOPED_TRACE", [] { SCOPED_TRACE("a trace"); }},
        {"a recorded success", [] { SUCCEED(); }},
        {"a passing EXPECT", [] { EXPECT_EQ(1, 1); }},
        {"a failure caught by a fake reporter", [] { EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "caught", "caught"); }},
        {"a test property", [] { testing::Test::RecordProperty("row", "value"); }},
    };
    for (const UseOfGtest& u : uses) {
        u.use();
        EXPECT_EQ(own_thread_count(), threads) << u.name << ": expected " << threads << " threads after it, as before it";
    }
}

}  // namespace
