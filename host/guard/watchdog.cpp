// watchdog.cpp - a guarded call that does not return within the time limit ends the run.
//
// A thread of its own watches the outermost guarded call: when module code has had the whole
// limit in it (from the call's start, nested calls included, the host's own bounded work taken
// out) it is taken as hung: one line naming the outermost routine and the limit, exit code 4.
// Nested callbacks and service calls cannot reset the limit.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "guard/guard_state.h"
#include "base/running_thread.h"
#include "child/supervise.h"

namespace panelhost::guard_state {

namespace {

// How long module code has had in the outermost guarded call, in milliseconds.
std::uint64_t module_time(std::uint64_t now)
{
    const std::uint64_t start = call_start_ms.load();
    if (start == 0 || now < start) return 0;
    std::uint64_t excluded = host_work_ms.load();
    if (const std::uint64_t since = host_work_since.load(); since != 0 && now > since) excluded += now - since;
    excluded = std::min(excluded, host_work_budget_ms);
    const std::uint64_t elapsed = now - start;
    return elapsed > excluded ? elapsed - excluded : 0;
}

DWORD WINAPI watchdog(void*)
{
    supervised_child_watchdog_running();
    std::uint32_t seen = activity.load();
    for (;;) {
        const double limit = timeout_limit.load();
        DWORD interval = static_cast<DWORD>(limit * 1000.0 / 20.0);
        if (interval < 5) interval = 5;
        if (interval > 100) interval = 100;
        Sleep(interval);
        // The supervisor's heartbeat: the host began or ended a call, a call is running under this
        // watchdog's eye, or the host is at its own bounded work (a frame, a PNG file).
        const std::uint32_t now_activity = activity.load();
        if (now_activity != seen || depth.load() > 0 || host_busy.load() > 0) supervised_child_alive();
        seen = now_activity;
        if (depth.load() == 0) continue;
        if (static_cast<double>(module_time(GetTickCount64())) >= limit * 1000.0) {
            const int d = depth.load();
            if (d == 0) continue;
            // The outermost call is the one that overran; the innermost says where it was.
            char line[512];
            if (d > 1)
                std::snprintf(line, sizeof line, "panelhost: %s: %s did not return within %g s (watchdog; in %s)", label.c_str(),
                              slots[0].routine, limit, slots[d - 1].routine);
            else
                std::snprintf(line, sizeof line, "panelhost: %s: %s did not return within %g s (watchdog)", label.c_str(),
                              slots[0].routine, limit);
            exit_from_any_thread(line, 4);
        }
    }
}

}  // namespace

void start_watchdog()
{
    start_running_thread(watchdog, nullptr);
}

}  // namespace panelhost::guard_state
