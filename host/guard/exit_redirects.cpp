// exit_redirects.cpp - replacements for the routines that end the process; see exit_redirects.h.
//
// Module code that ends the process (its runtime's _amsg_exit in a detach path, exit,
// ExitProcess ...) would end panelhost without a word. Its import tables lead here instead; the
// call ends like a fault. `I` picks the routine's name; every replaced routine takes its exit
// code as its first argument except TerminateProcess (second), and none of them returns, so the
// calling convention does not matter.
#include "guard/exit_redirects.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "guard/guard_state.h"

namespace panelhost {

namespace {

using namespace guard_state;

const char* const exit_routines[] = {"exit", "_exit", "_Exit", "quick_exit", "_amsg_exit", "ExitProcess",
                                     "TerminateProcess", "ExitThread", "TerminateThread", "FatalExit",
                                     "FatalAppExitA", "FatalAppExitW"};
constexpr int exit_routine_count = sizeof exit_routines / sizeof exit_routines[0];

// The real ExitThread: a module's own thread may end itself.
[[noreturn]] void end_this_thread(unsigned long code)
{
    using ExitThreadRoutine = void(WINAPI*)(DWORD);
    auto real = reinterpret_cast<ExitThreadRoutine>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitThread")));
    if (real) real(code);
    for (;;) Sleep(INFINITE);
}

[[noreturn]] void module_ended_process(int which, unsigned long code)
{
    if (GetCurrentThreadId() != host_thread) {
        // A module thread: it may end itself, but not the process.
        if (std::strcmp(exit_routines[which], "ExitThread") == 0) end_this_thread(code);
        char line[512];
        std::snprintf(line, sizeof line, "panelhost: %s: a thread of the module called %s(%lu) (module code may not end the process)",
                      label.c_str(), exit_routines[which], code);
        exit_from_any_thread(line, 3);
    }
    const int d = depth.load();
    std::snprintf(fault_text, sizeof fault_text, "%s called %s(%lu) (module code may not end the process)",
                  d > 0 ? slots[d - 1].routine : "module code", exit_routines[which], code);
    if (d == 0) {
        char line[512];
        std::snprintf(line, sizeof line, "panelhost: %s: %s", label.c_str(), fault_text);
        exit_with_line(line, 3);
    }
    pending = Outcome{Outcome::fault, 3, ""};
    resume_innermost();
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

}  // namespace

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

}  // namespace panelhost
