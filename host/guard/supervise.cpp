// supervise.cpp - the child process in which panelhost runs a module; see supervise.h.
#include "guard/supervise.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace panelhost {

namespace {

// Runs the program's own command line again as a child process and judges from an event whether
// that child ended in order. The supervisor creates the event, passes its handle value through the
// environment and waits; the child reads the value back and sets the event just before its orderly
// end. The child's error output goes to a temporary file meanwhile, and reaches the real stderr
// after an orderly end; otherwise one line and exit code 3 replace it.
constexpr const char* marker_variable = "PANELHOST_CHILD_END_EVENT";

HANDLE child_marker()
{
    // Evaluated on the first call and then kept, so later changes to the environment do not alter
    // the answer.
    static HANDLE marker = [] {
        const char* value = std::getenv(marker_variable);
        if (!value || !*value) return static_cast<HANDLE>(nullptr);
        // An inherited handle has the same numeric value in the child as in its parent, so decimal
        // text is enough to carry it.
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 10)));
    }();
    return marker;
}

int fail(const std::string& module, const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s: %s\n", module.c_str(), what.c_str());
    return 3;
}

}  // namespace

bool supervised_child() { return child_marker() != nullptr; }

void supervised_child_ending()
{
    if (HANDLE marker = child_marker()) SetEvent(marker);
}

int supervise_child_run(const std::string& module)
{
    // Text still buffered here would otherwise appear after what the child writes to the same
    // stdout.
    std::fflush(stdout);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Manual reset and initially unset: once the child sets it, it stays set until it is looked at
    // after the child's end.
    HANDLE marker = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    // The child's error output is held back until it has ended: a child that ends abnormally is
    // reported in one line of the supervisor's own, not after lines of its own.
    char dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "phe", 0, name))
        return fail(module, "cannot create a temporary file for the module's child process");
    HANDLE errors = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (!marker || errors == INVALID_HANDLE_VALUE)
        return fail(module, "cannot set up the module's child process");
    // Has to come before CreateProcessA, which gives the child a copy of this environment as it is
    // then.
    SetEnvironmentVariableA(marker_variable, std::to_string(reinterpret_cast<std::uintptr_t>(marker)).c_str());

    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<char> command_line(GetCommandLineA(), GetCommandLineA() + std::strlen(GetCommandLineA()) + 1);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = errors;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(self, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return fail(module, "cannot start the module's child process (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);

    // The child has ended, so a zero wait is enough. The exit code alone proves nothing: a module
    // that calls ExitProcess(0) yields code 0 with the event unset, and the run ends with 3.
    const bool orderly = WaitForSingleObject(marker, 0) == WAIT_OBJECT_0;
    if (!orderly) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(code));
        return fail(module, std::string("the module's code brought down the process it ran in (no orderly exit; "
                                        "exit code ") + hex + ")");
    }
    // Pass the child's error output on as it was.
    SetFilePointer(errors, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    while (ReadFile(errors, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD written = 0;
        WriteFile(out, buffer, got, &written, nullptr);
    }
    CloseHandle(errors);
    CloseHandle(marker);
    return static_cast<int>(code);
}

}  // namespace panelhost
