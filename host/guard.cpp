// guard.cpp - fault guard (vectored exception handler + setjmp/longjmp) and watchdog thread.
#include "guard.h"

#include "supervise.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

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
};

Slot slots[max_depth];
std::atomic<int> depth{0};
std::atomic<std::uint32_t> activity{0};  // changes whenever a guarded call starts, ends or ticks

Outcome pending;           // set by the exception handler or by guard_set_pending
char fault_text[256];      // formatted in the exception handler without allocating

std::string watchdog_label = "module";
std::uintptr_t image_base = 0;
std::uint32_t image_size = 0;
std::atomic<double> timeout_limit{2.0};
bool started = false;

// Only the host's thread changes the counter; the watchdog only reads it.
inline void bump() { activity.store(activity.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

// ---- Module code never writes to panelhost's standard output or error --------------------------
// The C runtime is shared with the module: its start-up code, abort() and any stray call print
// through the same stdout and stderr FILEs, descriptors 1 and 2 and the Win32 standard handles.
// guard_start moves the host's two streams to private duplicates of descriptors 1 and 2 and
// points 1, 2 and the standard handles at NUL for the rest of the run. While module code runs,
// the stdout and stderr FILEs write to descriptors 1 and 2 (NUL) as well, after the host's own
// pending output was flushed; back in host code, what the module left in their buffers is
// flushed to NUL and the FILEs write to the host's duplicates again. A switch is a flush and two
// stores, cheap enough for every call.
int host_out_fd = -1;
int host_err_fd = -1;
HANDLE host_err_handle = INVALID_HANDLE_VALUE;
bool muted = false;

void mute()
{
    if (muted || host_out_fd < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    stdout->_file = 1;
    stderr->_file = 2;
    muted = true;
}

void unmute()
{
    if (!muted) return;
    std::fflush(stdout);
    std::fflush(stderr);
    stdout->_file = host_out_fd;
    stderr->_file = host_err_fd;
    muted = false;
}

void set_muted(bool on) { on ? mute() : unmute(); }

void isolate_standard_streams()
{
    if (host_out_fd >= 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = _dup(1);
    const int err = _dup(2);
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    if (out < 0 || err < 0 || nul < 0) {
        if (out >= 0) _close(out);
        if (err >= 0) _close(err);
        if (nul >= 0) _close(nul);
        return;  // a closed standard stream: nothing to protect
    }
    _dup2(nul, 1);
    _dup2(nul, 2);
    _close(nul);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    host_out_fd = out;
    host_err_fd = err;
    host_err_handle = reinterpret_cast<HANDLE>(_get_osfhandle(err));
    stdout->_file = host_out_fd;
    stderr->_file = host_err_fd;
}

[[noreturn]] void exit_with_line(const char* line, int code)
{
    unmute();
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    guard_exit_now(code);
}

// For the watchdog's thread: the host's thread is inside module code and may hold the streams'
// locks, so the line goes straight to the host's error handle and nothing is flushed (the
// host's output was flushed when the module call began).
[[noreturn]] void exit_from_watchdog(const char* line, int code)
{
    HANDLE h = host_err_handle != INVALID_HANDLE_VALUE ? host_err_handle : GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(h, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    WriteFile(h, "\n", 1, &written, nullptr);
    supervised_child_ending();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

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
        const std::string line = "panelhost: " + watchdog_label + ": aborted outside any module routine";
        exit_with_line(line.c_str(), 3);
    }
    std::snprintf(fault_text, sizeof fault_text, "%s aborted (module code called abort())", slots[d - 1].routine);
    pending = Outcome{Outcome::fault, 3, ""};
    std::longjmp(slots[d - 1].resume, 1);
}

// Module code that ends the process (its runtime's _amsg_exit in a detach path, exit, ExitProcess
// ...) would end panelhost without a word. Its import tables lead here instead; the call ends
// like a fault. `I` picks the routine's name; every replaced routine takes its exit code as its
// first argument except TerminateProcess (second), and none of them returns, so the calling
// convention does not matter.
const char* const exit_routines[] = {"exit", "_exit", "_Exit", "quick_exit", "_amsg_exit", "ExitProcess",
                                     "TerminateProcess", "ExitThread", "TerminateThread", "FatalExit",
                                     "FatalAppExitA", "FatalAppExitW"};
constexpr int exit_routine_count = sizeof exit_routines / sizeof exit_routines[0];

[[noreturn]] void module_ended_process(int which, unsigned long code)
{
    const int d = depth.load();
    std::snprintf(fault_text, sizeof fault_text, "%s called %s(%lu) (module code may not end the process)",
                  d > 0 ? slots[d - 1].routine : "module code", exit_routines[which], code);
    if (d == 0) {
        char line[512];
        std::snprintf(line, sizeof line, "panelhost: %s: %s", watchdog_label.c_str(), fault_text);
        exit_with_line(line, 3);
    }
    pending = Outcome{Outcome::fault, 3, ""};
    std::longjmp(slots[d - 1].resume, 1);
}

template <int I>
void __cdecl exit_replacement(unsigned long first, unsigned long second)
{
    module_ended_process(I, std::strcmp(exit_routines[I], "TerminateProcess") == 0 ? second : first);
}

template <int... I>
std::vector<void*> exit_replacement_table(std::integer_sequence<int, I...>)
{
    return {reinterpret_cast<void*>(&exit_replacement<I>)...};
}

// Samples the activity counter; a guarded call that shows no change for the whole limit is
// taken as hung.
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
                          watchdog_label.c_str(), d > 0 ? slots[d - 1].routine : "module code", limit);
            exit_from_watchdog(line, 4);
        }
    }
}

// Enters the module call one frame below the guard; everything below this frame may be
// overwritten by the fault path.
__attribute__((noinline)) void enter(Slot& slot, void (*fn)(void*), void* context)
{
    slot.resume_stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 256;
    fn(context);
}

// ---- The trampoline into module code ----------------------------------------------------------
// Module code may return normally with the host's callee-saved registers (EBX, ESI, EDI, EBP),
// its stack pointer (a stdcall routine popping the wrong number of bytes) or its data segments
// clobbered; the host's code after the call would then run on garbage. Every call into module
// code goes through this trampoline instead: it keeps those registers in its own frame, records
// the frame's stack pointer and the segment registers in a slot per nesting depth (a needle
// callback runs inside element_list_update inside update), and after the call finds them again
// through that slot alone, as no register can be trusted. The slots are read through CS, which is
// flat and still valid even when DS is not. EAX (a word result) and ST0 (a double result) pass
// through untouched, so one body serves both prototypes.
constexpr int module_call_slots = 2 * max_depth;
extern "C" {
std::uint32_t module_call_word(const void* routine, std::uint32_t has_argument, std::uint32_t argument)
    asm("panelhost_module_call_word");
double module_call_real(const void* routine, std::uint32_t has_argument, std::uint32_t argument)
    asm("panelhost_module_call_real");
}
__attribute__((used)) std::uint32_t module_call_depth asm("panelhost_module_call_depth") = 0;
__attribute__((used)) std::uint32_t module_call_esp[module_call_slots] asm("panelhost_module_call_esp");
__attribute__((used)) std::uint32_t module_call_ds[module_call_slots] asm("panelhost_module_call_ds");
__attribute__((used)) std::uint32_t module_call_es[module_call_slots] asm("panelhost_module_call_es");
__attribute__((used)) std::uint32_t module_call_fs[module_call_slots] asm("panelhost_module_call_fs");
__attribute__((used)) std::uint32_t module_call_ss[module_call_slots] asm("panelhost_module_call_ss");
static_assert(module_call_slots == 32, "the trampoline's bound below");

// cdecl (routine, has_argument, argument); after the four pushes they sit at 20, 24 and 28(%esp).
// Too deep a nesting ends the call with an illegal instruction, which the guard reports.
asm(R"(
    .text
    .globl panelhost_module_call_word
    .globl panelhost_module_call_real
panelhost_module_call_word:
panelhost_module_call_real:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl panelhost_module_call_depth, %eax
    cmpl $32, %eax
    jb 1f
    ud2
1:  movl %esp, panelhost_module_call_esp(,%eax,4)
    movw %ds, panelhost_module_call_ds(,%eax,4)
    movw %es, panelhost_module_call_es(,%eax,4)
    movw %fs, panelhost_module_call_fs(,%eax,4)
    movw %ss, panelhost_module_call_ss(,%eax,4)
    incl panelhost_module_call_depth
    movl 20(%esp), %ecx
    cmpl $0, 24(%esp)
    je 2f
    pushl 28(%esp)
2:  call *%ecx
    movl %cs:panelhost_module_call_depth, %ecx
    decl %ecx
    movw %cs:panelhost_module_call_ss(,%ecx,4), %ss
    movl %cs:panelhost_module_call_esp(,%ecx,4), %esp
    movw %cs:panelhost_module_call_ds(,%ecx,4), %ds
    movw %cs:panelhost_module_call_es(,%ecx,4), %es
    movw %cs:panelhost_module_call_fs(,%ecx,4), %fs
    movl %ecx, panelhost_module_call_depth
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

}  // namespace

void call_module(void (__stdcall* routine)())
{
    module_call_word(reinterpret_cast<const void*>(routine), 0, 0);
}

void call_module(void (__stdcall* routine)(std::uint32_t), std::uint32_t argument)
{
    module_call_word(reinterpret_cast<const void*>(routine), 1, argument);
}

double call_module_real(const void* routine, const void* argument)
{
    return module_call_real(routine, 1, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument)));
}

void guard_start(const std::string& label, double timeout_seconds)
{
    watchdog_label = label;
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
    HANDLE thread = CreateThread(nullptr, 64 * 1024, watchdog, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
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
    slot.module_calls = module_call_depth;
    save_cpu_state(slot);
    mute();
    bump();
    if (setjmp(slot.resume) != 0) {
        restore_cpu_state(slots[d]);
        module_call_depth = slots[d].module_calls;  // the jump skipped the trampolines' returns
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

GuardHostOutput::GuardHostOutput() : was_muted_(muted) { unmute(); }
GuardHostOutput::~GuardHostOutput() { set_muted(was_muted_); }

std::vector<std::pair<const void*, void*>> guard_exit_replacements()
{
    const std::vector<void*> replacements = exit_replacement_table(std::make_integer_sequence<int, exit_routine_count>{});
    std::vector<std::pair<const void*, void*>> out;
    for (const char* dll : {"msvcrt.dll", "kernel32.dll", "kernelbase.dll", "ntdll.dll"}) {
        HMODULE h = GetModuleHandleA(dll);
        if (!h) continue;
        for (int i = 0; i < exit_routine_count; ++i)
            if (FARPROC f = GetProcAddress(h, exit_routines[i]))
                out.emplace_back(reinterpret_cast<const void*>(f), replacements[i]);
    }
    return out;
}

void guard_set_pending(Outcome outcome) { pending = std::move(outcome); }

void guard_jump()
{
    const int d = depth.load();
    if (d == 0) {
        const std::string line = "panelhost: " + watchdog_label + ": " + pending.message;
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
