// supervise.cpp - the child process in which panelhost runs a module; see supervise.h.
#include "child/supervise.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "base/wide.h"
#include "child/child_process.h"

namespace panelhost {

namespace {

constexpr const wchar_t* report_variable = L"PANELHOST_CHILD_REPORT";

// Shared between the supervisor and its child.
struct ChildReport {
    std::atomic<std::uint32_t> heartbeat;
    std::atomic<std::uint32_t> watchdog_thread;   // the child's watchdog's thread id, once it runs
    std::atomic<std::uint32_t> loading_module;    // 1 from just before the child loads the module
    std::uint32_t exit_code;
    std::uint64_t error_bytes;             // the child's error output, in bytes, at its end
    std::int64_t unix_bytes;               // its Unix-side error stream then; -1: not known
    std::atomic<std::uint64_t> complete;   // the supervisor's random number: written last
};

struct ChildSide {
    ChildReport* report = nullptr;
    std::uint64_t nonce = 0;
};

ChildSide& child_side()
{
    static ChildSide side = [] {
        ChildSide s;
        wchar_t value[64] = {};
        const DWORD n = GetEnvironmentVariableW(report_variable, value, 64);
        if (n == 0 || n >= 64) return s;
        // Gone before any module code can read it: from the process's environment and the C
        // runtime's copy of it.
        SetEnvironmentVariableW(report_variable, nullptr);
        _wputenv(L"PANELHOST_CHILD_REPORT=");
        unsigned long long handle = 0, nonce = 0;
        if (swscanf(value, L"%llu %llx", &handle, &nonce) != 2) return s;
        void* view = MapViewOfFile(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)), FILE_MAP_WRITE, 0, 0,
                                   sizeof(ChildReport));
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
        if (!view) return s;
        s.report = static_cast<ChildReport*>(view);
        s.nonce = nonce;
        return s;
    }();
    return side;
}

std::uint64_t random_nonce()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    std::uint64_t x = static_cast<std::uint64_t>(t.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32) ^
                      reinterpret_cast<std::uintptr_t>(&t);
    // splitmix64: the counter's low bits spread over all 64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return (x ^ (x >> 31)) | 1;
}

int fail(std::string& errors, const std::string& module, const std::string& what, int code)
{
    errors += "panelhost: " + escape_text(module) + ": " + what + "\n";
    return code;
}

// Thread `id` of process `process`, to wait on. Null if it cannot be opened, with `gone` set if
// no such thread of the process runs: no thread has that id any more, or it is another
// process's (a thread id is reused once its thread has gone).
HANDLE open_thread_of(DWORD id, HANDLE process, bool& gone)
{
    gone = false;
    HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!thread) {
        gone = GetLastError() == ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (GetProcessIdOfThread(thread) != GetProcessId(process)) {
        CloseHandle(thread);
        gone = true;
        return nullptr;
    }
    return thread;
}

std::string hex_code(DWORD code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(code));
    return text;
}

}  // namespace

bool supervised_child() { return child_side().report != nullptr; }

void supervised_child_alive()
{
    if (ChildReport* r = child_side().report) r->heartbeat.fetch_add(1, std::memory_order_relaxed);
}

void supervised_child_watchdog_running()
{
    if (ChildReport* r = child_side().report) r->watchdog_thread.store(GetCurrentThreadId());
}

void supervised_child_loading_module()
{
    if (ChildReport* r = child_side().report) r->loading_module.store(1);
}

void supervised_child_ending(int exit_code, void* error_output)
{
    ChildSide& side = child_side();
    if (!side.report) return;
    LARGE_INTEGER size{};
    GetFileSizeEx(error_output, &size);
    side.report->exit_code = static_cast<std::uint32_t>(exit_code);
    side.report->error_bytes = static_cast<std::uint64_t>(size.QuadPart);
    side.report->unix_bytes = UnixErrorCapture::written_so_far();
    side.report->complete.store(side.nonce, std::memory_order_release);
}

ChildReportChannel::ChildReportChannel()
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(ChildReport), nullptr);
    if (mapping_) report_ = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(ChildReport));
    nonce_ = random_nonce();
}

ChildReportChannel::~ChildReportChannel()
{
    if (report_) UnmapViewOfFile(report_);
    if (mapping_) CloseHandle(mapping_);
}

bool ChildReportChannel::offer()
{
    if (!report_) return false;
    wchar_t value[64];
    swprintf(value, 64, L"%llu %llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mapping_)),
             static_cast<unsigned long long>(nonce_));
    return SetEnvironmentVariableW(report_variable, value) != 0;
}

void ChildReportChannel::withdraw() { SetEnvironmentVariableW(report_variable, nullptr); }

std::uint32_t ChildReportChannel::heartbeat() const
{
    return report_ ? static_cast<const ChildReport*>(report_)->heartbeat.load() : 0;
}

bool ChildReportChannel::complete() const
{
    const auto* report = static_cast<const ChildReport*>(report_);
    return report && report->complete.load(std::memory_order_acquire) == nonce_;
}

std::uint32_t ChildReportChannel::watchdog_thread() const
{
    return report_ ? static_cast<const ChildReport*>(report_)->watchdog_thread.load() : 0;
}

long long ChildReportChannel::unix_bytes_at_report() const
{
    const auto* report = static_cast<const ChildReport*>(report_);
    if (!report || report->complete.load(std::memory_order_acquire) != nonce_) return -1;
    return report->unix_bytes;
}

std::string ChildReportChannel::verdict(unsigned long code, long long error_bytes, const std::string& unix_text) const
{
    const auto* report = static_cast<const ChildReport*>(report_);
    if (!report || report->complete.load(std::memory_order_acquire) != nonce_) {
        // Text on the Unix side of a child without its report comes from Wine or the C library
        // as the process went down (a wrecked stack: "*** stack smashing detected ***").
        const std::string said = unix_text.empty() ? "" : "; on the Unix side: " + unix_text;
        // Before the module was loaded no module code had run: the child did not get that far
        // (Wine could not start it, or it was ended from outside).
        if (!report || report->loading_module.load() == 0)
            return "the module's child process ended before it loaded the module (" +
                   (code >= 0xC0000000u ? "exception " + hex_code(code) : "exit code " + std::to_string(code)) + said + ")";
        if (code >= 0xC0000000u)
            return "the module's code brought down the process it ran in (exception " + hex_code(code) + said + ")";
        return "the module's code brought down the process it ran in before its report was complete (exit code " +
               std::to_string(code) + said + ")";
    }
    if (report->exit_code != code || (error_bytes >= 0 && report->error_bytes != static_cast<std::uint64_t>(error_bytes)))
        return "the module's code changed the process's end after its report (exit code " + std::to_string(code) +
               ", reported " + std::to_string(report->exit_code) + (unix_text.empty() ? "" : "; on the Unix side: " + unix_text) +
               ")";
    return "";
}

int supervise_child_run(const std::string& module, double timeout_seconds, const SupervisedStart& start,
                        std::string& error_output, const SupervisedConversation* conversation)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    ChildReportChannel report;
    // The child's error output is held back until it has ended: a child that ends abnormally is
    // reported in one line of the supervisor's own, not after lines of its own.
    wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"phe", 0, name))
        return fail(error_output, module, "cannot create a temporary file for the module's child process", 3);
    HANDLE errors = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (errors == INVALID_HANDLE_VALUE) return fail(error_output, module, "cannot set up the module's child process", 3);
    // Closed (and so removed) however the run ends: a parent supervises a child per gauge.
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } close_errors{errors};

    ChildProcess child;
    const std::string start_error = child.start(start.command_line, {GetStdHandle(STD_INPUT_HANDLE), start.output, errors}, &report,
                                                start.environment);
    if (!start_error.empty()) return fail(error_output, module, start_error, 3);
    // The child has its copy: no child started later (a parent may run several at once) holds
    // this one's error output open.
    SetHandleInformation(errors, HANDLE_FLAG_INHERIT, 0);
    if (conversation && conversation->started) conversation->started();

    // The supervisor's own deadline: a child that shows no progress for this long (no module
    // call begun or ended, none running under its watchdog, no bounded work of the host's) is
    // ended.
    const double idle_limit = std::max(20.0, 2 * timeout_seconds + 10.0);
    std::uint32_t seen = report.heartbeat();
    ULONGLONG since = GetTickCount64();
    bool stalled = false;
    // The child's watchdog thread, once it runs. It ends only with the process: an orderly end
    // completes the report first, and a process that ends otherwise (module code calling
    // ExitProcess, a crash) follows its threads within moments. A watchdog gone from a child
    // without its report that lives on was ended by the module's code (or with the memory it
    // ran on): nothing watches that child's calls any more, and it is ended.
    HANDLE watchdog = nullptr;
    const auto watchdog_ended = [&] {
        if (!watchdog) {
            const DWORD id = report.watchdog_thread();
            if (id == 0) return false;  // not running yet
            bool gone = false;
            watchdog = open_thread_of(id, child.process(), gone);
            if (!watchdog) return gone;  // gone before it was looked at, or not to be opened
        }
        return WaitForSingleObject(watchdog, 0) == WAIT_OBJECT_0;
    };
    constexpr DWORD end_follows_ms = 2000;
    bool watchdog_gone = false;
    while (!child.wait(250)) {
        if (watchdog_ended() && !report.complete()) {
            if (!child.wait(end_follows_ms)) {
                watchdog_gone = true;
                child.terminate(3);
                child.wait(10000);
            }
            break;
        }
        const std::uint32_t now_beat = report.heartbeat();
        const ULONGLONG now = GetTickCount64();
        if (conversation && conversation->awaited && !conversation->awaited->load()) {
            seen = now_beat;  // waiting for its parent: no progress is owed
            since = now;
        } else if (now_beat != seen) {
            seen = now_beat;
            since = now;
        } else if (static_cast<double>(now - since) >= idle_limit * 1000.0) {
            stalled = true;
            child.terminate(4);
            child.wait(10000);
            break;
        }
    }
    const DWORD code = child.exit_code();
    if (watchdog) CloseHandle(watchdog);

    if (watchdog_gone)
        return fail(error_output, module, "the module's code ended panelhost's watchdog thread in the process it ran in (supervisor)", 3);
    if (stalled)
        return fail(error_output, module, "the module's child process made no progress for " + format_double(idle_limit) +
                                " s and was ended (supervisor)", 4);
    LARGE_INTEGER error_size{};
    GetFileSizeEx(errors, &error_size);
    if (const std::string problem = report.verdict(code, error_size.QuadPart, child.unix_text()); !problem.empty())
        return fail(error_output, module, problem, 3);
    // The run's Unix-side text is what came before its report; what came after is the
    // process's end (supervise.h), no part of the verdict.
    const std::string unix_text = child.unix_text(report.unix_bytes_at_report());
    // Pass the child's error output on as it was; what its run wrote on the Unix side (a
    // complete report: Wine's messages, not a crash) is folded into its last line, the error
    // line of a failed run, or given in a note of its own after a run that succeeded.
    SetFilePointer(errors, 0, nullptr, FILE_BEGIN);
    std::string held;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(errors, buffer, sizeof buffer, &got, nullptr) && got > 0) held.append(buffer, got);
    auto pass_on = [&error_output](const std::string& text) { error_output += text; };
    // A child that failed in order but said nothing (its line lost) still fails in a line.
    if (const std::string why = child.unexplained_end("the module's child process", held); !why.empty())
        held += "panelhost: " + escape_text(module) + ": " + why + "\n";
    if (unix_text.empty()) {
        pass_on(held);
    } else {
        const std::string unix_note = "on the Unix side: " + unix_text;
        while (!held.empty() && (held.back() == '\n' || held.back() == '\r')) held.pop_back();
        if (code != 0 && !held.empty()) {
            pass_on(held + " (" + unix_note + ")\n");
        } else {
            if (!held.empty()) pass_on(held + "\n");
            pass_on("panelhost: note: " + escape_text(module) + ": " + unix_note + "\n");
        }
    }
    return static_cast<int>(code);
}

}  // namespace panelhost
