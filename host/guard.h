// guard.h - every call into module code runs under this guard.
//
// A module routine may fault (an access violation, a bad instruction), may never return, or may
// make the host refuse a service call (an unknown service entry, a call out of order). None of
// these may crash or hang panelhost. guarded() runs one call under
//   - a vectored exception handler: a hardware fault inside the call resumes the host at the
//     guard's setjmp point and the call returns an Outcome naming the routine and the fault;
//   - a watchdog thread: a call that has not returned within the time limit ends the process
//     with exit code 4 and one line naming the routine and the limit;
//   - abort_guarded_call(): host code reached from inside the call (a service) that refuses to
//     go on records why and jumps back to the innermost guard, without returning into the
//     module (a stdcall callee that cannot know its argument count must never return).
// Guards nest: a needle callback runs under its own guard inside element_list_update, which
// runs inside the gauge's update routine.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// What happened to one guarded call.
struct Outcome {
    enum Kind { ok, fault, refused } kind = ok;
    int exit_code = 0;      // panelhost's exit code for this outcome (3 fault, 1 refused)
    std::string message;    // one line, without the "panelhost: FILE: " prefix

    bool succeeded() const { return kind == ok; }
    static Outcome refusal(std::string message) { return {refused, 1, std::move(message)}; }
};

// Starts the exception handler, the abort() handler and the watchdog, and moves the host's
// standard streams out of the module's reach (see GuardHostOutput). `label` is the FILE of the watchdog's message.
// Calling it again changes the label and the limit.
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

// Every call into module code goes through one of these (inside a guarded call): the host's
// callee-saved registers, stack pointer, data segments and direction flag are as they were after
// the call whatever the routine did to them (see the trampoline in guard.cpp).
void call_module(void (__stdcall* routine)());
void call_module(void (__stdcall* routine)(std::uint32_t), std::uint32_t argument);
// A routine returning a double, given one pointer argument (a needle's update callback).
double call_module_real(const void* routine, const void* argument);
template <class T>
double call_module(double (__stdcall* routine)(T*), T* argument)
{
    return call_module_real(reinterpret_cast<const void*>(routine), argument);
}

// For host code running inside a guarded call: records the outcome and resumes at the innermost
// guard. The caller must hold no object with a destructor in its own frame. Without an active
// guard the process ends with the outcome's message and exit code.
void guard_set_pending(Outcome outcome);
[[noreturn]] void guard_jump();

// Module code cannot write to panelhost's standard output or error: while a guarded call runs,
// the stdout and stderr FILEs, descriptors 1 and 2 and the Win32 standard handles lead to NUL
// (guard_start sets this up). Host code reached from inside a guarded call (a service that
// traces) holds one of these to write to the host's streams again until it returns.
class GuardHostOutput {
public:
    GuardHostOutput();
    ~GuardHostOutput();
    GuardHostOutput(const GuardHostOutput&) = delete;
    GuardHostOutput& operator=(const GuardHostOutput&) = delete;

private:
    bool was_muted_;
};

// The process-ending routines of the C runtime and of Windows (exit, _exit, _amsg_exit,
// ExitProcess, TerminateProcess, ExitThread, FatalAppExit ...), each with a replacement that
// ends the innermost guarded call instead: "ROUTINE called _exit(255) ...", exit code 3. For
// the module's import tables (ModuleImage::redirect_imports), after it was loaded.
std::vector<std::pair<const void*, void*>> guard_exit_replacements();

// The routine of the innermost active guard, or "" when none is active.
const char* guard_current_routine();

// A cheap heartbeat for long loops of module calls under one guard (the benchmarks): each tick
// tells the watchdog that the current routine returned and was called again.
void guard_tick(const char* routine);

// Flushes the standard streams and ends the process at once with `code`, without running module
// code again (no DLL detach notifications).
[[noreturn]] void guard_exit_now(int code);
