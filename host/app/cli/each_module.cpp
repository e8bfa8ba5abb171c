// each_module.cpp - one child panelhost per module, their outputs joined.
#include "app/cli/each_module.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/report/report_json.h"
#include "base/text.h"
#include "guard/child_process.h"
#include "base/wide.h"

namespace panelhost {

const char* const check_json_head = "{\"format\":\"panelhost-check\",\"version\":1,\"modules\":[";
const char* const check_json_tail = "]}\n";

namespace {

struct TempFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    TempFile()
    {
        wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (GetTempPathW(MAX_PATH, dir) && GetTempFileNameW(dir, L"phm", 0, name))
            handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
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

// Runs this panelhost on `args` (the one child launcher: wide calls, in a job); -1 if it cannot
// be started.
int run_self(const std::vector<std::string>& args, HANDLE out, HANDLE err)
{
    ChildProcess child;
    if (!child.start(ChildProcess::command_line(args), {GetStdHandle(STD_INPUT_HANDLE), out, err}, nullptr).empty()) return -1;
    child.wait(INFINITE);
    return static_cast<int>(child.exit_code());
}

}  // namespace

CapturedRun run_panelhost_captured(const std::vector<std::string>& args)
{
    CapturedRun run;
    TempFile out, err;
    if (out.handle == INVALID_HANDLE_VALUE || err.handle == INVALID_HANDLE_VALUE) return run;
    run.code = run_self(args, out.handle, err.handle);
    run.out = out.text();
    run.err = err.text();
    return run;
}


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
                                                 {"error", last_error_line(errors)}};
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
