// running_thread.cpp - a thread, and an event it sets as the first thing it does.
#include "base/running_thread.h"

namespace panelhost {

namespace {

struct ThreadStart {
    LPTHREAD_START_ROUTINE routine;
    void* param;
    HANDLE running;
};

DWORD WINAPI begin(void* p)
{
    // Copied first: the starter's record is gone once it has seen the event.
    const ThreadStart start = *static_cast<const ThreadStart*>(p);
    SetEvent(start.running);
    return start.routine(start.param);
}

}  // namespace

bool start_running_thread(LPTHREAD_START_ROUTINE routine, void* param, SIZE_T stack)
{
    ThreadStart start{routine, param, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!start.running) return false;
    HANDLE thread = CreateThread(nullptr, stack, begin, &start, 0, nullptr);
    if (thread) {
        // Either it begins, or it ended without beginning (the process is going down).
        const HANDLE either[2] = {start.running, thread};
        WaitForMultipleObjects(2, either, FALSE, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(start.running);
    return thread != nullptr;
}

}  // namespace panelhost
