// fault_handler.cpp - the guard's core: a vectored exception handler and setjmp/longjmp around
// each guarded call; see guard.h.
#include "guard/guard.h"

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/text.h"

#include "guard/guard_state.h"
#include "guard/module_call.h"
#include "child/supervise.h"

namespace panelhost {
namespace guard_state {

Slot slots[max_depth];
std::atomic<int> depth{0};
std::atomic<std::uint32_t> activity{0};
Outcome pending;
char fault_text[256];
std::string label = "module";
std::atomic<double> timeout_limit{2.0};
std::atomic<std::uint64_t> call_start_ms{0};
std::atomic<std::uint64_t> host_work_ms{0};
std::atomic<std::uint64_t> host_work_since{0};
unsigned long host_thread = 0;
std::atomic<int> host_busy{0};

namespace {
std::atomic<bool> ending{false};
}

bool claim_ending() { return !ending.exchange(true); }

void exit_from_any_thread(const char* line, int code)
{
    if (!claim_ending()) Sleep(INFINITE);  // another thread is ending the process
    write_error_line_raw(line);
    supervised_child_ending(code, guard_state::host_error_handle());
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

namespace {
std::uintptr_t seh_head()
{
    std::uintptr_t head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void drop_handler_frames(const Slot& slot) { asm volatile("movl %0, %%fs:0" :: "r"(slot.seh_head) : "memory"); }
}  // namespace

void resume_innermost()
{
    const int d = depth.load();
    drop_handler_frames(slots[d - 1]);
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
    drop_handler_frames(slots[d - 1]);
    std::longjmp(slots[d - 1].resume, 1);
}

// "WHO faulted at 0x... (access violation writing 0x...) in the module at RVA 0x...", without
// allocating.
void describe_fault(char* out, std::size_t size, const char* who, const EXCEPTION_RECORD* record)
{
    const DWORD code = record->ExceptionCode;
    const char* name = fault_name(code);
    const auto at = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    if (code == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        const ULONG_PTR kind = record->ExceptionInformation[0];
        const char* verb = kind == 0 ? "reading" : kind == 1 ? "writing" : "executing";
        std::snprintf(out, size, "%s faulted at 0x%08lX (%s %s 0x%08lX)", who, static_cast<unsigned long>(at), name, verb,
                      static_cast<unsigned long>(record->ExceptionInformation[1]));
    } else {
        std::snprintf(out, size, "%s faulted at 0x%08lX (%s, code 0x%08lX)", who, static_cast<unsigned long>(at),
                      name ? name : "exception", static_cast<unsigned long>(code));
    }
    if (image_size && at >= image_base && at - image_base < image_size) {
        const std::size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, " in the module at RVA 0x%lX", static_cast<unsigned long>(at - image_base));
    }
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info)
{
    // Only the host's thread has guards to resume at; a fault on a module thread goes on to the
    // module's own handlers and, unhandled, to on_unhandled.
    if (GetCurrentThreadId() != host_thread) return EXCEPTION_CONTINUE_SEARCH;
    const int d = depth.load();
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (d == 0 || fault_name(code) == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    describe_fault(fault_text, sizeof fault_text, slots[d - 1].routine, info->ExceptionRecord);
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

// An exception no handler took, on any thread: a module thread's fault, or a fault of the host's
// thread outside every guarded call. One line, exit 3, and no debugger.
LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info)
{
    char text[320];
    describe_fault(text, sizeof text, GetCurrentThreadId() == host_thread ? "code outside any module routine" : "a thread of the module",
                   info->ExceptionRecord);
    char line[512];
    std::snprintf(line, sizeof line, "panelhost: %s: %s", label.c_str(), text);
    exit_from_any_thread(line, 3);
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
    drop_handler_frames(slots[d - 1]);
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
    label = escape_text(file_label);
    timeout_limit.store(timeout_seconds);
    if (started) return;
    started = true;
    host_thread = GetCurrentThreadId();
    reserve_memory();
    // No fault report dialog, no debugger: a fault that no guard takes ends the run in one line.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(on_unhandled);
    isolate_standard_streams();
    std::signal(SIGABRT, on_abort);
    // Where the runtime offers it, abort() writes no message and asks for no fault report.
    using AbortBehavior = unsigned (__cdecl*)(unsigned, unsigned);
    if (HMODULE crt = GetModuleHandleA("msvcrt.dll"))
        if (auto set = reinterpret_cast<AbortBehavior>(reinterpret_cast<void*>(GetProcAddress(crt, "_set_abort_behavior"))))
            set(0, 0x1 | 0x2);  // _WRITE_ABORT_MSG | _CALL_REPORTFAULT
    AddVectoredExceptionHandler(1, on_exception);
    end_one_thread_early();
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
    slot.seh_head = seh_head();
    save_cpu_state(slot);
    mute();
    bump();
    if (d == 0) {
        host_work_ms.store(0);
        host_work_since.store(0);
        call_start_ms.store(GetTickCount64());
    }
    if (setjmp(slot.resume) != 0) {
        restore_cpu_state(slots[d]);
        set_module_call_nesting(slots[d].module_calls);  // the jump skipped the trampolines' returns
        depth.store(d);
        if (d == 0) call_start_ms.store(0);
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
    if (d == 0) call_start_ms.store(0);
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
    drop_handler_frames(slots[d - 1]);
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
    if (d == 1) {
        host_work_ms.store(0);
        call_start_ms.store(GetTickCount64());
    }
    bump();
}

void guard_progress() { bump(); }

GuardHostWork::GuardHostWork() : began_(depth.load() > 0 && host_work_since.load() == 0)
{
    ++host_busy;
    if (began_) host_work_since.store(GetTickCount64());
}

GuardHostWork::~GuardHostWork()
{
    --host_busy;
    if (!began_) return;
    const std::uint64_t now = GetTickCount64(), since = host_work_since.load();
    host_work_ms.store(host_work_ms.load() + (now > since ? now - since : 0));
    host_work_since.store(0);
}

void guard_exit_now(int code)
{
    if (!claim_ending()) Sleep(INFINITE);  // another thread is ending the process
    unmute();
    std::fflush(nullptr);
    const unsigned long windows_code = GetLastError();
    const int error = errno;
    // A report that could not be written in full is no success.
    if (std::ferror(stdout) && code == 0) {
        char line[512];
        std::snprintf(line, sizeof line, "panelhost: stdout: cannot write the report: %s",
                      write_failure(error, windows_code).c_str());
        write_error_line_raw(line);
        code = 1;
    }
    supervised_child_ending(code, guard_state::host_error_handle());
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

// ---- The host's own memory --------------------------------------------------------------------
namespace {
void* memory_reserve = nullptr;
thread_local const char* host_task = "running";
}  // namespace

HostTask::HostTask(const char* what) : previous_(host_task), exceptions_(std::uncaught_exceptions()) { host_task = what; }

HostTask::~HostTask()
{
    // Unwound by an exception, the task stays: the handler names what failed.
    if (std::uncaught_exceptions() == exceptions_) host_task = previous_;
}

const char* current_host_task() { return host_task; }

void reserve_memory()
{
    if (!memory_reserve) memory_reserve = std::malloc(1 << 20);
}

void host_out_of_memory()
{
    // The reserve makes room for the message (and whatever the module took stays taken).
    std::free(memory_reserve);
    memory_reserve = nullptr;
    char line[512];
    std::snprintf(line, sizeof line, "panelhost: %s: out of memory while %s", label.c_str(), host_task);
    if (GetCurrentThreadId() == host_thread && depth.load() == 0) exit_with_line(line, 1);
    exit_from_any_thread(line, 1);
}

}  // namespace panelhost
