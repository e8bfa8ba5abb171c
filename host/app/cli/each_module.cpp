// each_module.cpp - one child panelhost per module, their outputs joined.
#include "app/cli/each_module.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace panelhost {

const char* const check_json_head = "{\"format\":\"panelhost-check\",\"version\":1,\"modules\":[";
const char* const check_json_tail = "]}\n";

namespace {

// One argument quoted as the C runtime splits a command line.
std::string quoted(const std::string& a)
{
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

struct TempFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    TempFile()
    {
        char dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (GetTempPathA(sizeof dir, dir) && GetTempFileNameA(dir, "phm", 0, name))
            handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    ~TempFile()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    std::string text() const
    {
        std::string s;
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) s.append(buffer, got);
        return s;
    }
};

// Runs this panelhost on `args`; -1 if it cannot be started.
int run_self(const std::vector<std::string>& args, HANDLE out, HANDLE err)
{
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = quoted(self);
    for (const std::string& a : args) {
        line += ' ';
        line += quoted(a);
    }
    std::vector<char> command(line.begin(), line.end());
    command.push_back(0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::fflush(stdout);
    std::fflush(stderr);
    if (!CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// The last line of `err` that is an error (not a warning), without "panelhost: ".
std::string error_line(const std::string& err)
{
    std::string found;
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("panelhost: ", 0) == 0 && line.rfind("panelhost: warning: ", 0) != 0) found = line.substr(11);
        start = end + 1;
    }
    return found;
}

}  // namespace

const char* const one_module_variable = "PANELHOST_ONE_MODULE";

bool in_one_module_run() { return GetEnvironmentVariableA(one_module_variable, nullptr, 0) > 0; }

int check_each_module(const Options& o)
{
    SetEnvironmentVariableA(one_module_variable, "1");
    int worst = 0;
    std::string document = check_json_head;
    bool first = true;
    for (const std::string& module : o.modules) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), o.option_args.begin(), o.option_args.end());
        args.push_back(module);
        int code;
        if (!o.json) {
            code = run_self(args, GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE));
            if (code != 0 && !o.quiet) std::printf("%s: FAILED (exit %d)\n", file_name(module).c_str(), code);
        } else {
            TempFile out, err;
            if (out.handle == INVALID_HANDLE_VALUE || err.handle == INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "panelhost: %s: cannot create a temporary file for its check\n", module.c_str());
                return 1;
            }
            code = run_self(args, out.handle, err.handle);
            const std::string errors = err.text();
            std::fputs(errors.c_str(), stderr);
            std::string object;
            const std::string text = out.text();
            const std::string head = check_json_head, tail = check_json_tail;
            if (code == 0 && text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
                object = text.substr(head.size(), text.size() - head.size() - tail.size());
            } else {
                if (code == 0) code = 1;
                nlohmann::ordered_json failed = {{"file", file_name(module)}, {"verdict", "FAILED"}, {"exit_code", code},
                                                 {"error", error_line(errors)}};
                object = failed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            document += (first ? "" : ",") + object;
            first = false;
        }
        if (code < 0) {
            std::fprintf(stderr, "panelhost: %s: cannot start a panelhost to check it\n", module.c_str());
            code = 1;
        }
        if (code > worst) worst = code;
    }
    if (o.json) {
        document += check_json_tail;
        std::fputs(document.c_str(), stdout);
    }
    return worst;
}

}  // namespace panelhost
