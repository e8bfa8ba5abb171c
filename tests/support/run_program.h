// run_program.h - runs a Windows program of this build from a test program, as a user would:
// its exit code and everything it wrote to stdout and stderr.
//
//   ProgramRun r = run_program(PANELHOST_PATH, {"render", module, "--out", png});
//   r.exit_code, r.out, r.err
//
// Arguments are UTF-8 and reach the program as the Unicode command line; with `stdout_file`
// the program's standard output goes to that file (a device such as /dev/full too) instead.
// When GAUGE_JSON_DOCUMENTS names a folder, the output of every run given --json is kept there
// (N.json, and N.txt with the arguments and exit code) for the schema check (tests/docs/).
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ends_with_this_program.h"

struct ProgramRun {
    int exit_code = -1;  // -2: did not end within the time limit
    std::string out, err;
};

// Wine maps the Unix root to drive Z:; CreateProcess needs a Windows path for the program.
inline std::string windows_program_path(std::string p)
{
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

inline std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::wstring utf8_to_wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return w;
}

// The time limit only keeps a hung program from holding the suite: it is no check of speed, and a
// loaded machine (a CPU hog of one thread per core beside the suite) must stay well inside it.
inline constexpr DWORD program_time_limit_ms = 600000;

// Keeps the stdout of a run given --json in the folder GAUGE_JSON_DOCUMENTS names, if any.
inline void keep_json_document(const std::vector<std::string>& args, const ProgramRun& run)
{
    bool json = false;
    for (const std::string& a : args) json = json || a == "--json";
    char folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("GAUGE_JSON_DOCUMENTS", folder, MAX_PATH);
    if (!json || n == 0 || n >= MAX_PATH) return;
    CreateDirectoryA(windows_program_path(folder).c_str(), nullptr);  // made by the first run that keeps one
    static LONG documents = 0;
    const std::string base = windows_program_path(folder) + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&documents));
    std::string about = "exit " + std::to_string(run.exit_code) + "\n";
    for (const std::string& a : args) about += a + "\n";
    std::ofstream(base + ".json", std::ios::binary) << run.out;
    std::ofstream(base + ".txt", std::ios::binary) << about;
}

inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              DWORD timeout_ms = program_time_limit_ms,
                              const std::string& stdout_file = "")
{
    // Built by appending: GCC 12 warns falsely about `"literal" + std::string&&`.
    std::string command;
    for (std::size_t i = 0; i <= args.size(); ++i) {
        if (i) command += ' ';
        command += '"';
        command += i == 0 ? windows_program_path(program) : args[i - 1];
        command += '"';
    }

    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    char out_name[MAX_PATH], err_name[MAX_PATH];
    GetTempFileNameA(dir, "rpo", 0, out_name);
    GetTempFileNameA(dir, "rpe", 0, err_name);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = stdout_file.empty()
                     ? CreateFileA(out_name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr)
                     : CreateFileW(utf8_to_wide(stdout_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(err_name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    ProgramRun run;
    std::wstring line = utf8_to_wide(command);
    BOOL started;
    {
        const EndsWithThisProgram parent;  // a test program ended from outside leaves no panelhost behind
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    }
    if (started) {
        if (WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            run.exit_code = static_cast<int>(code);
        } else {
            TerminateProcess(pi.hProcess, 99);
            run.exit_code = -2;
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = read_whole_file(out_name);
    run.err = read_whole_file(err_name);
    DeleteFileA(out_name);
    DeleteFileA(err_name);
    if (stdout_file.empty()) keep_json_document(args, run);
    return run;
}
