// guard.h - every call into module code runs under this guard.
//
// A module routine may fault (an access violation, a bad instruction), may never return, or may
// make the host refuse a service call (an unknown service entry, a call out of order). None of
// these may crash or hang panelhost. guarded() runs one call under
//   - a vectored exception handler: a hardware fault inside the call resumes the host at the
//     guard's setjmp point and the call returns an Outcome naming the routine and the fault
//     (fault_handler.cpp);
//   - a watchdog thread: a call that has not returned within the time limit ends the process
//     with exit code 4 and one line naming the routine and the limit (watchdog.cpp);
//   - guard_set_pending() and guard_jump(): host code reached from inside the call (a service) that refuses to
//     go on records why and jumps back to the innermost guard, without returning into the
//     module (a stdcall callee that cannot know its argument count must never return).
// Guards nest: a needle callback runs under its own guard inside element_list_update, which
// runs inside the gauge's update routine.
//
//   guard_start("gauge.gau", 2.0);
//   Outcome o = guarded("update#0", [&] { call_module(header->update); });
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "guard/outcome.h"

namespace panelhost {

// Starts the exception handler, the abort() handler and the watchdog, and moves the host's
// standard streams out of the module's reach (host_output.h). `label` is the FILE of the
// watchdog's message. Calling it again changes the label and the limit.
void guard_start(const std::string& label, double timeout_seconds);
double guard_timeout_seconds();
// The loaded module's mapped image, so that a fault message can give the faulting instruction's
// offset in it (stable from load to load, unlike the address). size 0: none.
void guard_set_image(std::uintptr_t base, std::uint32_t size);

// Runs fn(context) under the guard. `routine` names the call in messages; it must stay valid
// until the call returns (the watchdog reads it from another thread).
Outcome guarded_call(const char* routine, void (*fn)(void*), void* context);

template <class F>
Outcome guarded(const char* routine, F&& f)
{
    using Callable = std::remove_reference_t<F>;
    return guarded_call(routine, [](void* c) { (*static_cast<Callable*>(c))(); },
                        const_cast<void*>(static_cast<const void*>(&f)));
}

// For host code running inside a guarded call: records the outcome and resumes at the innermost
// guard. The caller must hold no object with a destructor in its own frame. Without an active
// guard the process ends with the outcome's message and exit code.
void guard_set_pending(Outcome outcome);
[[noreturn]] void guard_jump();

// The routine of the innermost active guard, or "" when none is active.
const char* guard_current_routine();

// A cheap heartbeat for long loops of module calls under one guard (the benchmarks): each tick
// tells the watchdog that the current routine returned and was called again.
void guard_tick(const char* routine);

// For long stretches of the host's own work between module calls (frames written to files):
// the child is alive, for the supervisor's deadline.
void guard_progress();

// The host's own bounded work (a service loading bitmaps or drawing a frame, a PNG file being
// encoded and written: all bounded before any module code runs). Inside a module call it does
// not count against the module's time limit (at most a minute of it per outermost call is taken
// out); anywhere it counts as progress for the supervisor's deadline.
class GuardHostWork {
public:
    GuardHostWork();
    ~GuardHostWork();
    GuardHostWork(const GuardHostWork&) = delete;
    GuardHostWork& operator=(const GuardHostWork&) = delete;

private:
    bool began_;
};

// Flushes the standard streams and ends the process at once with `code`, without running module
// code again (no DLL detach notifications). A report that could not be written to stdout turns
// exit 0 into exit 1 with one line.
[[noreturn]] void guard_exit_now(int code);

// What the host is doing, for the one line of an out-of-memory failure ("out of memory while
// validating the module"). Scopes nest; one left by an exception keeps its text for the handler.
class HostTask {
public:
    explicit HostTask(const char* what);  // `what` must outlive the scope
    ~HostTask();
    HostTask(const HostTask&) = delete;
    HostTask& operator=(const HostTask&) = delete;

private:
    const char* previous_;
    int exceptions_;
};
const char* current_host_task();
// Keeps a little memory aside (guard_start does), so that the line below can still be written.
void reserve_memory();
// std::bad_alloc in the host: "panelhost: FILE: out of memory while TASK", exit 1 (the host's
// failure, never reported as the module's).
[[noreturn]] void host_out_of_memory();

}  // namespace panelhost
