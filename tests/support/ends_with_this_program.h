// ends_with_this_program.h - a panelhost that a test program starts ends when the test program
// ends, however it ends (CTest's timeout included), as panelhost's own children end with their
// parent: while this is in scope, the next process started inherits a handle of the test
// program, named in PANELHOST_PARENT, which panelhost's guard thread waits on.
//
//   { EndsWithThisProgram parent;  CreateProcessW(..., TRUE /* inherit */, ...); }
#pragma once

#include <windows.h>

#include <cstdio>

class EndsWithThisProgram {
public:
    EndsWithThisProgram()
    {
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &handle_, SYNCHRONIZE, TRUE, 0)) {
            handle_ = nullptr;
            return;
        }
        char value[32];
        std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle_)));
        SetEnvironmentVariableA("PANELHOST_PARENT", value);
    }
    ~EndsWithThisProgram()
    {
        if (!handle_) return;
        SetEnvironmentVariableA("PANELHOST_PARENT", nullptr);
        CloseHandle(handle_);
    }
    EndsWithThisProgram(const EndsWithThisProgram&) = delete;
    EndsWithThisProgram& operator=(const EndsWithThisProgram&) = delete;

private:
    HANDLE handle_ = nullptr;
};
