// run_program.h - runs a Windows program of this build from a test program, as a user would:
// its exit code and everything it wrote to stdout and stderr.
//
//   ProgramRun r = run_program(PANELHOST_PATH, {"render", module, "--out", png});
//   r.exit_code, r.out, r.err
//
// Arguments are UTF-8 and reach the program as the Unicode command line; with `stdout_file`
// the program's standard output goes to that file (a device such as /dev/full too) instead.
//
// A test that watches the program while it runs (its children, a pipe it writes) starts it
// itself, the one way every test program starts one:
//   CapturedStreams streams("sto", "ste");
//   StartedProgram p(program_command_line(PANELHOST_PATH, args), GetStdHandle(STD_INPUT_HANDLE), streams.out(), streams.err());
//   ... p.id(), p.process() ...
//   ProgramRun r;  r.exit_code = p.wait(program_time_limit_ms);  streams.read(r);
//
// When GAUGE_JSON_DOCUMENTS names a folder, the output of every run given --json is kept there
// (N.json, and N.txt with the arguments and exit code) for the schema check (tests/docs/):
// run_program keeps it, a test that starts a program itself calls keep_json_document.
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

// `program` (a Unix or Windows path) and `args`, each in double quotes.
inline std::string program_command_line(const std::string& program, const std::vector<std::string>& args)
{
    // Built by appending: GCC 12 warns falsely about `"literal" + std::string&&`.
    std::string command;
    for (std::size_t i = 0; i <= args.size(); ++i) {
        if (i) command += ' ';
        command += '"';
        command += i == 0 ? windows_program_path(program) : args[i - 1];
        command += '"';
    }
    return command;
}

// A program started from a UTF-8 command line with the given standard handles (inherited), as a
// process that ends when this test program ends (ends_with_this_program.h). `flags` are
// CreateProcess's (CREATE_SUSPENDED ...). Its handles are closed with it; the process runs on.
class StartedProgram {
public:
    StartedProgram(const std::string& command_line, HANDLE in, HANDLE out, HANDLE err, DWORD flags = 0)
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        std::wstring line = utf8_to_wide(command_line);
        const EndsWithThisProgram parent;  // a test program ended from outside leaves nothing it started behind
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi_);
        error_ = started_ ? 0 : GetLastError();
    }
    ~StartedProgram()
    {
        if (!started_) return;
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return started_; }
    DWORD start_error() const { return error_; }  // GetLastError() of a start that failed
    HANDLE process() const { return pi_.hProcess; }
    HANDLE thread() const { return pi_.hThread; }
    DWORD id() const { return pi_.dwProcessId; }

    // Its exit code once it has ended, waited for up to `timeout_ms`; a program still running
    // then is ended (exit code 99) and gives -2; one never started gives -1.
    int wait(DWORD timeout_ms)
    {
        if (!started_) return -1;
        if (WaitForSingleObject(pi_.hProcess, timeout_ms) != WAIT_OBJECT_0) {
            TerminateProcess(pi_.hProcess, 99);
            return -2;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION pi_{};
    BOOL started_ = FALSE;
    DWORD error_ = 0;
};

// A program's standard output and error, each into a temporary file (named from `out_prefix`,
// `err_prefix`), or its output into `stdout_file`; read back and removed by read().
class CapturedStreams {
public:
    CapturedStreams(const char* out_prefix, const char* err_prefix, const std::string& stdout_file = "")
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        GetTempFileNameA(dir, out_prefix, 0, out_name_);
        GetTempFileNameA(dir, err_prefix, 0, err_name_);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        out_ = stdout_file.empty()
                   ? CreateFileA(out_name_, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr)
                   : CreateFileW(utf8_to_wide(stdout_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_ALWAYS, 0, nullptr);
        err_ = CreateFileA(err_name_, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    }
    ~CapturedStreams() { close(); }
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;

    HANDLE out() const { return out_; }
    HANDLE err() const { return err_; }

    // Once the program has ended: what it wrote, into run.out and run.err.
    void read(ProgramRun& run)
    {
        close();
        run.out = read_whole_file(out_name_);
        run.err = read_whole_file(err_name_);
        DeleteFileA(out_name_);
        DeleteFileA(err_name_);
    }

private:
    void close()
    {
        for (HANDLE* h : {&out_, &err_})
            if (*h != INVALID_HANDLE_VALUE) {
                CloseHandle(*h);
                *h = INVALID_HANDLE_VALUE;
            }
    }

    char out_name_[MAX_PATH] = {}, err_name_[MAX_PATH] = {};
    HANDLE out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
};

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
    CapturedStreams streams("rpo", "rpe", stdout_file);
    ProgramRun run;
    {
        StartedProgram p(program_command_line(program, args), GetStdHandle(STD_INPUT_HANDLE), streams.out(), streams.err());
        run.exit_code = p.wait(timeout_ms);
    }
    streams.read(run);
    if (stdout_file.empty()) keep_json_document(args, run);
    return run;
}
