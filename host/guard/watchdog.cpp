// watchdog.cpp - a guarded call that does not return within the time limit ends the run.
//
// A thread of its own samples the guard's activity counter; a guarded call that shows no change
// for the whole limit is taken as hung: one line naming the routine and the limit, exit code 4.
#include <windows.h>

#include <cstdio>

#include "guard/guard_state.h"
#include "guard/supervise.h"

namespace panelhost::guard_state {

namespace {

// The host's thread is inside module code and may hold the streams' locks, so the line goes
// straight to the host's error handle and nothing is flushed (the host's output was flushed
// when the module call began).
[[noreturn]] void exit_from_watchdog(const char* line, int code)
{
    write_error_line_raw(line);
    supervised_child_ending();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

DWORD WINAPI watchdog(void*)
{
    std::uint32_t seen = activity.load();
    ULONGLONG since = GetTickCount64();
    for (;;) {
        const double limit = timeout_limit.load();
        DWORD interval = static_cast<DWORD>(limit * 1000.0 / 20.0);
        if (interval < 5) interval = 5;
        if (interval > 100) interval = 100;
        Sleep(interval);
        const std::uint32_t now_activity = activity.load();
        const ULONGLONG now = GetTickCount64();
        if (depth.load() == 0 || now_activity != seen) {
            seen = now_activity;
            since = now;
            continue;
        }
        if (static_cast<double>(now - since) >= limit * 1000.0) {
            const int d = depth.load();
            char line[512];
            std::snprintf(line, sizeof line, "panelhost: %s: %s did not return within %g s (watchdog)",
                          label.c_str(), d > 0 ? slots[d - 1].routine : "module code", limit);
            exit_from_watchdog(line, 4);
        }
    }
}

}  // namespace

void start_watchdog()
{
    HANDLE thread = CreateThread(nullptr, 64 * 1024, watchdog, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
}

}  // namespace panelhost::guard_state
