// panelhost_runner.h - the real panelhost.exe run from a test, with the test's own placeholders
// in its arguments ("{R3}" for a module path, "{O}" for the output folder ...), and the small
// files the test hands it.
//
//   const Placeholders paths = {{"{R3}", RPM3_PATH}, {"{O}", OUT_DIR}};
//   ProgramRun r = run_panelhost({"render", "{R3}", "--out", "{O}/a.png"}, paths);
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

// Each key is replaced where it first stands in an argument.
using Placeholders = std::vector<std::pair<std::string, std::string>>;

inline std::string expand_placeholders(std::string arg, const Placeholders& table)
{
    for (const auto& [key, value] : table) {
        const std::size_t at = arg.find(key);
        if (at != std::string::npos) arg.replace(at, key.size(), value);
    }
    return arg;
}

#ifdef PANELHOST_PATH
inline ProgramRun run_panelhost(std::vector<std::string> args, const Placeholders& table = {},
                                DWORD timeout_ms = program_time_limit_ms)
{
    for (std::string& a : args) a = expand_placeholders(a, table);
    return run_program(PANELHOST_PATH, args, timeout_ms);
}
#endif

// Writes `text` to a file under a UTF-8 path (any script); false when it cannot.
inline bool write_text_file(const std::string& path, const std::string& text)
{
    HANDLE f = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    return CloseHandle(f) && ok;
}

// The number of lines in a program's output.
inline int count_lines(const std::string& s)
{
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}
