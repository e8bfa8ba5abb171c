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

#include <functional>
#include <vector>

#include "test_threads.h"

namespace {

struct UseOfGtest {
    const char* name;
    std::function<void()> use;
};

TEST(TestProgramThreads, NoUseOfGtestStartsAThread)
{
    const int threads = own_thread_count();
    ASSERT_GE(threads, 1) << "expected a thread snapshot of this process";
    EXPECT_EQ(threads - 1, threads_begun()) << "expected every thread but the main one to be running as the first test "
                                               "starts; of "
                                            << threads - 1 << ", " << threads_begun() << " had begun";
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
