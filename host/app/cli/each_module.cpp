// each_module.cpp - one child panelhost per module, their outputs joined.
#include "app/cli/each_module.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/gauge_job.h"
#include "app/report/report_json.h"
#include "base/text.h"
#include "child/child_process.h"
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

// Runs this panelhost on `args` (the one child launcher: wide calls, in a job) with its standard
// output to `out` and its error output captured; code -1 if it cannot be started. A child that
// failed without a line of its own (Wine could not start it, or it was ended from outside) gets
// one, about `file`, at the end of its error output: no failure passes on in silence.
CapturedRun run_self(const std::vector<std::string>& args, HANDLE out, const std::string& file)
{
    CapturedRun run;
    TempFile err;
    if (err.handle == INVALID_HANDLE_VALUE) return run;
    ChildProcess child;
    if (!child.start(ChildProcess::command_line(args), {GetStdHandle(STD_INPUT_HANDLE), out, err.handle}, nullptr).empty())
        return run;
    child.wait(INFINITE);
    run.code = static_cast<int>(child.exit_code());
    run.err = err.text();
    if (const std::string why = child.unexplained_end("its panelhost", run.err); !why.empty())
        run.err += "panelhost: " + escape_text(file) + ": " + why + "\n";
    return run;
}

}  // namespace

CapturedRun run_panelhost_captured(const std::vector<std::string>& args, const std::string& file)
{
    TempFile out;
    if (out.handle == INVALID_HANDLE_VALUE) return CapturedRun{};
    CapturedRun run = run_self(args, out.handle, file);
    run.out = out.text();
    return run;
}


CapturedRun run_panelhost_to_stdout(const std::vector<std::string>& args, const std::string& file)
{
    return run_self(args, GetStdHandle(STD_OUTPUT_HANDLE), file);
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
        // The module's own check, asked as data: the run's options for that one module.
        Options job = gauge_job(o, module, "check");
        job.json = o.json;
        job.allow_unread = o.allow_unread;
        job.settings = o.settings;
        job.script = o.script;
        int code;
        if (!o.json) {
            const CapturedRun run = run_gauge_job(job, true);
            std::fflush(stdout);
            std::fputs(run.err.c_str(), stderr);
            code = run.code;
            if (code > 0 && !o.quiet) std::printf("%s: FAILED (exit %d)\n", file_name(module).c_str(), code);
        } else {
            CapturedRun run = run_gauge_job(job);
            code = run.code;
            std::string object;
            const std::string& text = run.out;
            const std::string head = check_json_head, tail = check_json_tail;
            if (code == 0 && text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
                object = text.substr(head.size(), text.size() - head.size() - tail.size());
            } else {
                // A check that ended well but printed no whole document failed too, in a line.
                if (code == 0) {
                    code = 1;
                    run.err += "panelhost: " + escape_text(module) + ": its check gave no complete report\n";
                }
                nlohmann::ordered_json failed = {{"file", file_name(module)}, {"verdict", "FAILED"}, {"exit_code", code < 0 ? 1 : code},
                                                 {"error", code < 0 ? module + ": cannot start a panelhost to check it"
                                                                    : last_error_line(run.err)}};
                object = failed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            std::fputs(run.err.c_str(), stderr);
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
