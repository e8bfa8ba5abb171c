// guard_state.h - the state that the guard's parts share (not for use outside guard/).
//
// One slot per active guarded call, innermost last; the activity counter that the watchdog
// samples; the outcome that a fault or a refusal leaves for the guard to return.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <string>

#include "guard/outcome.h"

namespace panelhost::guard_state {

constexpr int max_depth = 16;

// One active guarded call. The jump buffer lives here, not on the stack: the fault path points
// the stack somewhere below the guard's frame before it jumps back.
struct Slot {
    std::jmp_buf resume;
    const char* routine = "";
    std::uintptr_t resume_stack = 0;  // where the fault path may place its stack
    bool was_muted = false;           // the streams' state when the call began
    // The host's segment registers and floating-point control state at the call: module code may
    // load a segment register, set the direction flag or change the FPU's modes before it faults
    // or returns, and the host's own code (memcpy with its string instructions) relies on them.
    std::uint16_t ds = 0, es = 0, fs = 0, gs = 0, ss = 0, cs = 0;
    std::uint16_t fpu_control = 0;
    std::uint32_t mxcsr = 0;
    std::uint32_t module_calls = 0;   // the trampoline's depth when the call began
    // The head of the thread's exception-handler chain (fs:[0]) when the call began. The loader
    // and module code register handler frames on the stack that the fault path overwrites; a
    // jump back puts the head back first, so that the C runtime's longjmp unwinds no frame of
    // theirs (a TLS callback's fault under the loader's handler frame looped forever).
    std::uintptr_t seh_head = 0;
};

extern Slot slots[max_depth];
extern std::atomic<int> depth;
extern std::atomic<std::uint32_t> activity;  // changes whenever a guarded call starts, ends or ticks

// The watchdog's clock (GetTickCount64 milliseconds). An outermost guarded call's time runs from
// its start, nested service and callback calls included; only the host's own bounded work inside
// it (GuardHostWork: loading bitmaps, drawing a frame) is taken out, up to host_work_budget_ms.
extern std::atomic<std::uint64_t> call_start_ms;     // 0 while no guarded call is active
extern std::atomic<std::uint64_t> host_work_ms;      // the host's finished work in this call
extern std::atomic<std::uint64_t> host_work_since;   // 0, or when the current host work began
constexpr std::uint64_t host_work_budget_ms = 60000;

// Scopes of the host's own bounded work now open (GuardHostWork), in or out of a module call.
extern std::atomic<int> host_busy;

// The thread that runs the host (and every guarded call); module threads are all others.
extern unsigned long host_thread;

// Set once by whichever thread decides the process ends; another thread that wants to end it
// too waits for the end instead of printing a second line.
bool claim_ending();

extern Outcome pending;        // set by the exception handler or by guard_set_pending
extern char fault_text[256];   // formatted in the exception handler without allocating

extern std::string label;      // the FILE of the guard's own messages
extern std::atomic<double> timeout_limit;

// Only the host's thread changes the counter; the watchdog only reads it.
inline void bump() { activity.store(activity.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

// host_output.cpp
extern bool muted;
void isolate_standard_streams();
void mute();
void unmute();
inline void set_muted(bool on) { on ? mute() : unmute(); }
// Writes one line straight to the host's error handle, flushing nothing: for the watchdog's
// thread, while the host's thread may hold the streams' locks.
void write_error_line_raw(const char* line);
// The host's own error handle (not the standard handle, which leads to NUL).
void* host_error_handle();
// After a flush of the host's stdout: a report that cannot be written ends the run (exit 1).
void check_stdout();
// Why a write failed: strerror, or Windows' text where the C runtime says no more than EINVAL.
std::string write_failure(int error, unsigned long windows_code);

// Unmutes, prints the line on the host's stderr and ends the process with `code`.
[[noreturn]] void exit_with_line(const char* line, int code);
// For any thread, at any time (a fault on a module thread, the watchdog): the line straight to
// the host's error handle, the child's report, and the end, without running module code again
// and without touching the streams' locks.
[[noreturn]] void exit_from_any_thread(const char* line, int code);

// watchdog.cpp
void start_watchdog();

// thread_end.cpp: a thread started and ended before module code runs (the Unix side's unwinder
// loaded while there is room for it).
void end_one_thread_early();

// fault_handler.cpp: where a fault or a redirected exit resumes (the innermost guard).
[[noreturn]] void resume_innermost();

}  // namespace panelhost::guard_state
