// fault_handler.cpp - the guard's core: a vectored exception handler and setjmp/longjmp around
// each guarded call; see guard.h.
#include "guard/guard.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "guard/guard_state.h"
#include "guard/module_call.h"
#include "guard/supervise.h"

namespace panelhost {
namespace guard_state {

Slot slots[max_depth];
std::atomic<int> depth{0};
std::atomic<std::uint32_t> activity{0};
Outcome pending;
char fault_text[256];
std::string label = "module";
std::atomic<double> timeout_limit{2.0};

void resume_innermost()
{
    const int d = depth.load();
    std::longjmp(slots[d - 1].resume, 1);
}

}  // namespace guard_state

namespace {

using namespace guard_state;

std::uintptr_t image_base = 0;
std::uint32_t image_size = 0;
bool started = false;

// ---- CPU state around module code -------------------------------------------------------------
void save_cpu_state(Slot& s)
{
    asm volatile("movw %%ds, %0\n\tmovw %%es, %1\n\tmovw %%fs, %2\n\tmovw %%gs, %3\n\tmovw %%ss, %4\n\tmovw %%cs, %5"
                 : "=m"(s.ds), "=m"(s.es), "=m"(s.fs), "=m"(s.gs), "=m"(s.ss), "=m"(s.cs));
    asm volatile("fnstcw %0" : "=m"(s.fpu_control));
    asm volatile("stmxcsr %0" : "=m"(s.mxcsr));
}

// After module code returned or faulted: the host's data segments, direction, trap and alignment
// flags clear, an empty x87 stack (no floating-point value is live across a call) with the host's
// modes.
void restore_cpu_state(const Slot& s)
{
    asm volatile("movw %0, %%ds\n\tmovw %1, %%es\n\tmovw %2, %%fs\n\tmovw %3, %%gs"
                 :: "m"(s.ds), "m"(s.es), "m"(s.fs), "m"(s.gs) : "memory");
    asm volatile("pushfl\n\tandl $~0x40500, (%%esp)\n\tpopfl" ::: "cc", "memory");
    asm volatile("fninit\n\tfldcw %0" :: "m"(s.fpu_control));
    asm volatile("ldmxcsr %0" :: "m"(s.mxcsr));
}

const char* fault_name(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned access";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_SINGLE_STEP: return "single step (trap flag)";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_STACK_CHECK: return "floating-point stack check";
    default: return nullptr;
    }
}

// Entered in place of the faulting instruction, on a stack below the guard's frame: from here an
// ordinary longjmp leaves the module's frames behind.
[[noreturn]] void resume_after_fault()
{
    const int d = depth.load();
    std::longjmp(slots[d - 1].resume, 1);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info)
{
    const int d = depth.load();
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const char* name = fault_name(code);
    if (d == 0 || name == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    const auto at = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    if (code == EXCEPTION_ACCESS_VIOLATION && info->ExceptionRecord->NumberParameters >= 2) {
        const ULONG_PTR kind = info->ExceptionRecord->ExceptionInformation[0];
        const char* verb = kind == 0 ? "reading" : kind == 1 ? "writing" : "executing";
        std::snprintf(fault_text, sizeof fault_text, "%s faulted at 0x%08lX (%s %s 0x%08lX)",
                      slots[d - 1].routine, static_cast<unsigned long>(at), name, verb,
                      static_cast<unsigned long>(info->ExceptionRecord->ExceptionInformation[1]));
    } else {
        std::snprintf(fault_text, sizeof fault_text, "%s faulted at 0x%08lX (%s, code 0x%08lX)",
                      slots[d - 1].routine, static_cast<unsigned long>(at), name,
                      static_cast<unsigned long>(code));
    }
    if (image_size && at >= image_base && at - image_base < image_size) {
        const std::size_t used = std::strlen(fault_text);
        std::snprintf(fault_text + used, sizeof fault_text - used, " in the module at RVA 0x%lX",
                      static_cast<unsigned long>(at - image_base));
    }
    pending.kind = Outcome::fault;
    pending.exit_code = 3;
    // Resume with the host's segments and flags, on a stack below the guard's frame; the jump
    // itself happens outside the handler.
    const Slot& slot = slots[d - 1];
    info->ContextRecord->SegDs = slot.ds;
    info->ContextRecord->SegEs = slot.es;
    info->ContextRecord->SegFs = slot.fs;
    info->ContextRecord->SegGs = slot.gs;
    info->ContextRecord->SegSs = slot.ss;
    info->ContextRecord->SegCs = slot.cs;
    info->ContextRecord->EFlags &= ~static_cast<DWORD>(0x40500);  // alignment check, direction, trap
    std::uintptr_t sp = slot.resume_stack;
    sp = (sp & ~static_cast<std::uintptr_t>(15)) - 4;  // as if just called
    info->ContextRecord->Esp = static_cast<DWORD>(sp);
    info->ContextRecord->Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&resume_after_fault));
    return EXCEPTION_CONTINUE_EXECUTION;
}

// abort() from module code (the runtime is shared, so it is the host's abort too): the call
// ends like a fault, with exit code 3. raise() resets the handler before calling it.
void on_abort(int)
{
    std::signal(SIGABRT, on_abort);
    const int d = depth.load();
    if (d == 0) {
        const std::string line = "panelhost: " + label + ": aborted outside any module routine";
        exit_with_line(line.c_str(), 3);
    }
    std::snprintf(fault_text, sizeof fault_text, "%s aborted (module code called abort())", slots[d - 1].routine);
    pending = Outcome{Outcome::fault, 3, ""};
    std::longjmp(slots[d - 1].resume, 1);
}

// Enters the module call one frame below the guard; everything below this frame may be
// overwritten by the fault path.
__attribute__((noinline)) void enter(Slot& slot, void (*fn)(void*), void* context)
{
    slot.resume_stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 256;
    fn(context);
}

}  // namespace

void guard_start(const std::string& file_label, double timeout_seconds)
{
    label = file_label;
    timeout_limit.store(timeout_seconds);
    if (started) return;
    started = true;
    isolate_standard_streams();
    std::signal(SIGABRT, on_abort);
    // Where the runtime offers it, abort() writes no message and asks for no fault report.
    using AbortBehavior = unsigned (__cdecl*)(unsigned, unsigned);
    if (HMODULE crt = GetModuleHandleA("msvcrt.dll"))
        if (auto set = reinterpret_cast<AbortBehavior>(reinterpret_cast<void*>(GetProcAddress(crt, "_set_abort_behavior"))))
            set(0, 0x1 | 0x2);  // _WRITE_ABORT_MSG | _CALL_REPORTFAULT
    AddVectoredExceptionHandler(1, on_exception);
    start_watchdog();
}

double guard_timeout_seconds() { return timeout_limit.load(); }

void guard_set_image(std::uintptr_t base, std::uint32_t size)
{
    image_base = base;
    image_size = size;
}

Outcome guarded_call(const char* routine, void (*fn)(void*), void* context)
{
    const int d = depth.load();
    if (d >= max_depth) return Outcome::refusal(std::string(routine) + ": module calls nested too deeply");
    Slot& slot = slots[d];
    slot.routine = routine;
    slot.was_muted = muted;
    slot.module_calls = module_call_nesting();
    save_cpu_state(slot);
    mute();
    bump();
    if (setjmp(slot.resume) != 0) {
        restore_cpu_state(slots[d]);
        set_module_call_nesting(slots[d].module_calls);  // the jump skipped the trampolines' returns
        depth.store(d);
        bump();
        set_muted(slots[d].was_muted);
        Outcome out = std::move(pending);
        pending = Outcome{};
        if (out.kind == Outcome::fault && out.message.empty()) out.message = fault_text;
        return out;
    }
    depth.store(d + 1);
    enter(slot, fn, context);
    restore_cpu_state(slot);
    depth.store(d);
    bump();
    set_muted(slot.was_muted);
    return Outcome{};
}

void guard_set_pending(Outcome outcome) { pending = std::move(outcome); }

void guard_jump()
{
    const int d = depth.load();
    if (d == 0) {
        const std::string line = "panelhost: " + label + ": " + pending.message;
        exit_with_line(line.c_str(), pending.exit_code ? pending.exit_code : 1);
    }
    std::longjmp(slots[d - 1].resume, 1);
}

const char* guard_current_routine()
{
    const int d = depth.load();
    return d > 0 ? slots[d - 1].routine : "";
}

void guard_tick(const char* routine)
{
    const int d = depth.load();
    if (d > 0) slots[d - 1].routine = routine;
    bump();
}

void guard_exit_now(int code)
{
    unmute();
    std::fflush(nullptr);
    supervised_child_ending();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace panelhost
