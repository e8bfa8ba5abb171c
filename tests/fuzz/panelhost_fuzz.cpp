// panelhost_fuzz - runs panelhost on hostile variants of gauge modules.
//
//   panelhost_fuzz --panelhost PATH [--count N] [--from F] [--seed S] [--out DIR] [--jobs J] [--limit SECONDS] [--progress]
//                  [--command TEMPLATE]... [--optional-command TEMPLATE]... [--runner TEXT] [--only INDEX] [--list] [--minimize INDEX]
//                  [--replay FILE]... [--no-baseline] MODULE.gau...
//
// Mutant i is made from input i mod (number of inputs) by a random stream seeded with (S, i),
// so a batch splits into ranges run apart: --from F runs (and lists) mutants F to N-1 only.
// written under DIR with the input's own file name, and given to each command in turn as a
// child process. A command template is panelhost's arguments with {mutant} for the mutant's
// path and {png} for an output file; the default commands are "check {mutant}" and
// "render {mutant} --out {png}". An optional command is used only if every unmutated input
// passes it (so a panelhost without `render` can still be fuzzed). Before anything else every
// command runs on every unmutated input, which must pass (--no-baseline skips that, for the
// ranges of a batch after the one range that runs it). --only rebuilds and runs one mutant and keeps it; --list prints
// the mutants (index, input, hash of the bytes, mutation) without running anything; --minimize
// shrinks a finding to the fewest changed bytes and writes them as a patch; --replay runs
// regression files (whole modules, or such patches of the inputs) instead of mutants.
//
// J workers run mutants (and replays) side by side; without --jobs, J is the environment's JOBS
// (which `make` sets), else the machine's cores. A batch shows its progress on stderr, at most
// once a second, when stderr is a terminal or --progress is given.
//
// Every run must end in one of two ways: exit 0, or exit 1, 3 or 4 with exactly one line on
// stderr that starts "panelhost: " (after check's "panelhost: warning: " lines, if any). Anything else - a crash code, a hang past the limit, a usage
// error, a message that is not one line, anything on the terminal outside the run's own streams
// (under Wine: Wine's own messages, such as "starting debugger" or "unimplemented function") -
// is a finding: the mutant is kept under DIR/findings
// and the command that reproduces it is printed. Exit status: 0 no finding, 1 findings (or an
// input that cannot be used), 2 bad options.
#include "gauge_map.h"
#include "mutator.h"
#include "pe_file.h"
#include "prng.h"
#include "run_program.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const program = "panelhost_fuzz";

struct Options {
    std::uint64_t count = 150;
    std::uint64_t seed = 1;
    std::string out = "fuzz-out";
    std::string panelhost;
    unsigned jobs = 0;  // 0: JOBS from the environment, else the machine's cores
    bool progress = false;
    unsigned limit_seconds = 60;
    std::vector<std::string> commands;
    std::vector<std::string> optional_commands;  // used only if the unmutated inputs pass them
    std::string runner;  // printed in front of reproduce commands (e.g. the Wine runner)
    std::optional<std::uint64_t> only;
    std::uint64_t from = 0;  // the batch and the listing start at this mutant
    std::optional<std::uint64_t> minimize;
    std::vector<std::string> replay;  // regression files to run instead of mutants
    bool list = false;  // print the mutants (index, kind, hash, mutation) without running them
    bool no_baseline = false;  // skip the unmutated inputs' runs (another range of the batch has them)
    std::vector<std::string> inputs;
};

// "panelhost_fuzz: 1200 of 10000 mutants, 19 s" on stderr, at most once a second, from any worker.
class Progress {
public:
    Progress(bool enabled, const char* what) : enabled_(enabled), what_(what), start_(GetTickCount64()) {}
    void tick(std::uint64_t done, std::uint64_t total)
    {
        if (!enabled_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const ULONGLONG now = GetTickCount64();
        if (now - last_ < 1000 && done != total) return;
        last_ = now;
        std::fprintf(stderr, "%s: %llu of %llu %s, %llu s\n", program, static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total), what_, static_cast<unsigned long long>((now - start_) / 1000));
        std::fflush(stderr);
    }

private:
    bool enabled_;
    const char* what_;
    ULONGLONG start_, last_ = 0;
    std::mutex mutex_;
};

struct Input {
    std::string path;
    std::string file_name;
    PeFile pe;
    GaugeMap map;
};

enum Outcome { accepted, rejected, faulted, timed_out, finding, outcome_count };
const char* const outcome_names[] = {"exit 0 (accepted)", "exit 1 (rejected)", "exit 3 (fault caught)",
                                     "exit 4 (watchdog)", "finding"};

struct RunResult {
    Outcome outcome = accepted;
    std::string problem;  // for findings: what was wrong
    std::string command;  // the command line as run
    std::uint32_t exit_code = 0;
    std::string stderr_text;
};

struct MutantResult {
    std::string input;
    std::string kind;
    std::string detail;
    std::vector<RunResult> runs;
    std::string kept;  // path of the kept mutant, for findings
    bool is_finding() const
    {
        return std::any_of(runs.begin(), runs.end(), [](const RunResult& r) { return r.outcome == finding; });
    }
};

[[noreturn]] void usage_error(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    std::exit(2);
}

std::uint64_t parse_count(const std::string& option, const std::string& text, std::uint64_t max)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || errno || *end || v > max)
        usage_error(option + ": '" + text + "' is not a whole number from 0 to " + std::to_string(max));
    return v;
}

const char* const help_text = R"(usage: panelhost_fuzz --panelhost PATH [options] MODULE.gau...

Runs panelhost on hostile variants (mutants) of the given gauge modules and reports every run
that does not end in a documented way (a finding).

What a batch runs
  Mutant i is made from input i mod (number of inputs) with a random stream seeded by (seed, i):
  the same seed and index always give the same bytes. Each mutant is run with every command.
  A run must end with exit 0, or exit 1, 3 or 4 with one line on stderr starting "panelhost: "
  (after check's warning lines); a crash code, a hang past --limit, a usage error, more lines,
  or anything written to the terminal outside the run's streams is a finding.

Options
  --panelhost PATH        the panelhost to run (required, except with --list)
  --count N               the batch's end: mutants up to N-1 (default 150)
  --from F                run (or list) mutants F to N-1 only: a batch split into ranges runs the
                          same mutants as the whole batch (default 0)
  --seed S                the batch's seed (default 1)
  --out DIR               where results land (default fuzz-out): DIR/findings/INDEX/ keeps each
                          finding's mutant and mutant.txt; ranges may share DIR, each replaces
                          only its own findings; run folders (DIR/work/...) are removed
  --jobs J                workers side by side (default: JOBS from the environment, else cores)
  --limit SECONDS         a run taking longer is a finding (default 60)
  --command TEMPLATE      panelhost's arguments with {mutant} and {png}; repeatable (default
                          "check {mutant}" and "render {mutant} --out {png}")
  --optional-command T    a command used only if every unmutated input passes it
  --runner TEXT           put in front of printed reproduce commands (the Wine runner)
  --progress              progress lines on stderr (shown anyway when stderr is a terminal)
  --list                  print the mutants (index, input, hash, mutation); run nothing
  --only INDEX            rebuild and run mutant INDEX of the seed alone; keep it in
                          DIR/mutant-INDEX/ (replaying a finding: --seed S --only INDEX)
  --minimize INDEX        shrink a finding to the fewest changed bytes, as DIR/minimized-INDEX.patch
  --replay FILE           run a regression file (a whole module, or a patch of an input) instead
                          of mutants; repeatable
  --no-baseline           skip running every command on the unmutated inputs first (they must
                          pass, or the batch means nothing): for the ranges of a batch after the
                          one range that runs them; takes no --optional-command
  --help                  this text

Exit status: 0 no finding, 1 findings (or an input that cannot be used), 2 bad options.
)";

Options parse_options(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(help_text, stdout);
            std::exit(0);
        }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + ": needs a value");
            return argv[++i];
        };
        if (a == "--count") o.count = parse_count(a, value(), 100000000);
        else if (a == "--seed") o.seed = parse_count(a, value(), ~0ull);
        else if (a == "--out") o.out = value();
        else if (a == "--panelhost") o.panelhost = value();
        else if (a == "--jobs") o.jobs = static_cast<unsigned>(parse_count(a, value(), 64));
        else if (a == "--limit") o.limit_seconds = static_cast<unsigned>(parse_count(a, value(), 3600));
        else if (a == "--command") o.commands.push_back(value());
        else if (a == "--optional-command") o.optional_commands.push_back(value());
        else if (a == "--runner") o.runner = value();
        else if (a == "--only") o.only = parse_count(a, value(), ~0ull);
        else if (a == "--from") o.from = parse_count(a, value(), 100000000);
        else if (a == "--list") o.list = true;
        else if (a == "--no-baseline") o.no_baseline = true;
        else if (a == "--progress") o.progress = true;
        else if (a == "--minimize") o.minimize = parse_count(a, value(), ~0ull);
        else if (a == "--replay") o.replay.push_back(value());
        else if (a.size() > 1 && a[0] == '-') usage_error(a + ": unknown option");
        else o.inputs.push_back(a);
    }
    if (o.panelhost.empty() && !o.list) usage_error("--panelhost PATH is required");
    if (o.inputs.empty()) usage_error("no input modules given");
    if (o.jobs == 0) {
        const char* env = std::getenv("JOBS");
        if (env && *env) o.jobs = static_cast<unsigned>(parse_count("JOBS", env, 64));
        else o.jobs = std::thread::hardware_concurrency();
        if (o.jobs == 0) o.jobs = 1;
    }
    if (!o.progress) o.progress = _isatty(_fileno(stderr));
    if (o.limit_seconds == 0) usage_error("--limit: must be at least 1 second");
    if (o.from >= o.count) usage_error("--from " + std::to_string(o.from) + ": not below --count " + std::to_string(o.count));
    // Only the unmutated inputs' runs decide whether an optional command joins the batch.
    if (o.no_baseline && !o.optional_commands.empty()) usage_error("--no-baseline: an --optional-command needs the unmutated inputs' runs");
    if (o.commands.empty() && o.optional_commands.empty()) o.commands = {"check {mutant}", "render {mutant} --out {png}"};
    for (const std::string& c : o.optional_commands)
        if (c.find("{mutant}") == std::string::npos) usage_error("--optional-command '" + c + "': has no {mutant}");
    for (const std::string& c : o.commands)
        if (c.find("{mutant}") == std::string::npos) usage_error("--command '" + c + "': has no {mutant}");
    return o;
}

std::string slashes(std::string p)
{
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A patch: "base NAME" (an input's file name), an optional "size N" (the file cut to N bytes),
// then lines "OFFSET OLD NEW" in hex, one changed byte each; '#' starts a comment.
std::string apply_patch(std::istream& in, const std::vector<Input>& inputs, std::vector<std::uint8_t>& bytes, std::string& name)
{
    std::string line;
    const Input* base = nullptr;
    std::optional<std::size_t> size;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        char word[256] = {};
        unsigned long long offset = 0;
        unsigned old_byte = 0, new_byte = 0;
        if (std::sscanf(line.c_str(), " base %255s", word) == 1) {
            for (const Input& i : inputs)
                if (i.file_name == word) base = &i;
            if (!base) return std::string("line ") + std::to_string(number) + ": base " + word + " is not among the inputs";
            bytes = base->pe.bytes;
            name = base->file_name;
        } else if (std::sscanf(line.c_str(), " size %llu", &offset) == 1) {
            size = offset;
        } else if (std::sscanf(line.c_str(), " %llx %x %x", &offset, &old_byte, &new_byte) == 3) {
            if (!base) return "line " + std::to_string(number) + ": a change before the base line";
            if (offset >= bytes.size() || bytes[offset] != old_byte)
                return "line " + std::to_string(number) + ": the base module has changed (byte at that offset differs); make the patch anew";
            bytes[offset] = static_cast<std::uint8_t>(new_byte);
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            return "line " + std::to_string(number) + ": not a patch line";
        }
    }
    if (!base) return "no base line";
    if (size && *size <= bytes.size()) bytes.resize(*size);
    return "";
}

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// The panelhost arguments of one template, with the placeholders filled in.
std::string expand(const std::string& tmpl, const std::string& mutant, const std::string& png)
{
    std::string out;
    for (std::size_t i = 0; i < tmpl.size();) {
        if (tmpl.compare(i, 8, "{mutant}") == 0) out += quote(mutant), i += 8;
        else if (tmpl.compare(i, 5, "{png}") == 0) out += quote(png), i += 5;
        else out += tmpl[i++];
    }
    return out;
}

// Handles are made inheritable only inside this lock, so that a child started by one worker
// never inherits another worker's output files.
std::mutex spawn_lock;

struct ChildRun {
    bool started = false;
    bool hung = false;
    std::uint32_t exit_code = 0;
    std::string stderr_text;
    std::string unix_stderr_text;  // what reached the terminal outside the Windows streams
    std::string error;
};

// ---- Wine's own messages -------------------------------------------------------------------
// Wine writes its own messages (an unhandled fault and the debugger it starts, a call of an
// unimplemented function) to the Unix standard error the process inherited, not to the Windows
// handle a parent gave it, so they would reach the terminal past every captured stream. Under
// Wine the fuzzer therefore points its own Unix descriptor 2 at a file of the run's while it
// starts the child (under spawn_lock, so no other child starts meanwhile) and puts it back
// afterwards: the child and its own children keep that file as their Unix standard error. The
// descriptors are changed with Linux system calls, which a 32-bit Wine process can make
// directly.
class UnixStderr {
public:
    // Whether this runs under Wine on Linux; the calls below are no-ops otherwise.
    static bool available()
    {
        static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr &&
                                 unix_name_of() != nullptr;
        return wine;
    }

    // Descriptor 2 to `windows_path` (created or emptied); false if that is not possible.
    bool redirect(const std::string& windows_path)
    {
        if (!available()) return false;
        std::wstring wide(windows_path.begin(), windows_path.end());
        char* unix_path = unix_name_of()(wide.c_str());
        if (!unix_path) return false;
        const long fd = syscall3(5 /* open */, reinterpret_cast<long>(unix_path), 01 | 0100 | 01000 | 02000000 /* O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC */, 0644);
        HeapFree(GetProcessHeap(), 0, unix_path);
        if (fd < 0) return false;
        saved_ = syscall3(55 /* fcntl */, 2, 1030 /* F_DUPFD_CLOEXEC */, 3);
        if (saved_ < 0 || syscall3(63 /* dup2 */, fd, 2, 0) < 0) {
            syscall3(6 /* close */, fd, 0, 0);
            if (saved_ >= 0) syscall3(6, saved_, 0, 0);
            saved_ = -1;
            return false;
        }
        syscall3(6, fd, 0, 0);
        return true;
    }

    // Descriptor 2 as it was.
    void restore()
    {
        if (saved_ < 0) return;
        syscall3(63 /* dup2 */, saved_, 2, 0);
        syscall3(6 /* close */, saved_, 0, 0);
        saved_ = -1;
    }

private:
    using UnixName = char*(CDECL*)(const wchar_t*);
    static UnixName unix_name_of()
    {
        return reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    }

    static long syscall3(long number, long a, long b, long c)
    {
        long result;
        asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
        return result;
    }

    long saved_ = -1;
};

// A job that holds one run's processes. Once the run's own process has ended, whatever it left
// running (the supervised child on its way out, a debugger) is ended and waited for.
class RunJob {
public:
    explicit RunJob(HANDLE process) : job_(CreateJobObjectA(nullptr, nullptr))
    {
        if (job_ && !AssignProcessToJobObject(job_, process)) {
            CloseHandle(job_);
            job_ = nullptr;
        }
    }
    ~RunJob()
    {
        if (job_) CloseHandle(job_);
    }
    RunJob(const RunJob&) = delete;
    RunJob& operator=(const RunJob&) = delete;

    void end_the_rest()
    {
        if (!job_) return;
        TerminateJobObject(job_, 0xDEAD);
        // Ends in a moment once terminated; the bound only keeps a broken job query from hanging
        // the batch.
        for (int i = 0; i < 600 && active() > 0; ++i) Sleep(50);
    }

private:
    DWORD active() const
    {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) return 0;
        return info.ActiveProcesses;
    }

    HANDLE job_;
};

// Removes a run's folder. A file of it may still be open for a moment after the processes
// that held it ended (the loader's mapping of the mutant); the removal is tried again until it
// succeeds, for up to a minute.
void remove_run_folder(const std::string& dir)
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec && !fs::exists(dir, ec)) return;
        Sleep(100);
    }
    std::fprintf(stderr, "%s: note: %s: could not be removed (a file in it stays open)\n", program, slashes(dir).c_str());
}

// A run folder DIR/work/NAME removed, and DIR/work with it once no range has a folder there. A
// range beside this one may be making its folder in DIR/work at this moment: the removal only
// takes an empty folder, and make_run_folder makes the path again if it vanished under it.
void remove_work_folder(const std::string& dir)
{
    remove_run_folder(dir);
    std::error_code ec;
    fs::remove(fs::path(dir).parent_path(), ec);  // fails, as it should, while another range works there
}

// Makes `dir` and the folders above it; a folder above removed meanwhile by another range's
// remove_work_folder is made again.
bool make_run_folder(const std::string& dir)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (fs::is_directory(dir, ec)) return true;
    }
    return false;
}

ChildRun run_child(const std::string& exe, const std::string& args, const std::string& dir, unsigned limit_seconds)
{
    ChildRun r;
    const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt", unix_path = dir + "/unix-stderr.txt";
    const std::string command_line = quote(exe) + " " + args;
    std::optional<StartedProgram> run;
    {
        std::lock_guard<std::mutex> lock(spawn_lock);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
            r.error = "cannot create " + err_path;
        } else {
            UnixStderr unix_stderr;
            // The run shares this program's console, as panelhost's own child shares the run's:
            // its streams are the files above. A console of its own (CREATE_NO_WINDOW), or none
            // (DETACHED_PROCESS, and then panelhost's child gets one), is a console host process
            // more for Wine to start at every run. A fuzz run ended from outside leaves no
            // panelhost behind (StartedProgram).
            if (UnixStderr::available() && !unix_stderr.redirect(unix_path)) {
                r.error = "cannot redirect the Unix standard error to " + unix_path;
            } else {
                run.emplace(command_line, in, out, err, CREATE_SUSPENDED);
                r.started = run->started();
            }
            unix_stderr.restore();
            if (!r.started && r.error.empty()) r.error = "cannot start " + exe + " (error " + std::to_string(run->start_error()) + ")";
        }
        for (HANDLE h : {out, err, in})
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!r.started) return r;
    // The run and every process it starts (the supervised child, a debugger) in one job: the
    // run's files are read, and its folder removed, only once all of them have ended and closed
    // them.
    RunJob job(run->process());
    ResumeThread(run->thread());
    if (WaitForSingleObject(run->process(), limit_seconds * 1000u) == WAIT_TIMEOUT) {
        r.hung = true;
        TerminateProcess(run->process(), 0xDEAD);
        WaitForSingleObject(run->process(), 10000);
    }
    DWORD code = 0;
    GetExitCodeProcess(run->process(), &code);
    r.exit_code = code;
    job.end_the_rest();
    run.reset();
    if (auto text = read_file(err_path)) r.stderr_text.assign(text->begin(), text->end());
    if (auto text = read_file(unix_path)) r.unix_stderr_text.assign(text->begin(), text->end());
    return r;
}

std::string hex32(std::uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

// The verdict on one run: an outcome the host documents, or a finding with what was wrong.
RunResult judge(const ChildRun& c, bool wants_png, const std::string& png, unsigned limit)
{
    RunResult r;
    r.exit_code = c.exit_code;
    r.stderr_text = c.stderr_text;
    auto bad = [&](const std::string& why) {
        r.outcome = finding;
        r.problem = why;
        return r;
    };
    if (c.hung) return bad("no exit within " + std::to_string(limit) + " s (killed)");
    // Checked once the run has passed everything else, so that a crash is reported as one.
    auto terminal_clean = [&] {
        if (c.unix_stderr_text.empty()) return true;
        bad("wrote to the terminal outside its streams: " + c.unix_stderr_text.substr(0, c.unix_stderr_text.find('\n')));
        return false;
    };
    if (c.exit_code == 0) {
        if (wants_png) {
            std::error_code ec;
            if (!fs::exists(png, ec) || fs::file_size(png, ec) == 0) return bad("exit 0 but no output file");
        }
        if (!terminal_clean()) return r;
        r.outcome = accepted;
        return r;
    }
    if (c.exit_code == 2) return bad("exit 2 (usage error) for a valid command line");
    if (c.exit_code != 1 && c.exit_code != 3 && c.exit_code != 4)
        return bad(c.exit_code >= 0xC0000000 ? "crashed, exit " + hex32(c.exit_code) : "undocumented exit code " + std::to_string(c.exit_code));
    std::string line = c.stderr_text;
    if (line.size() >= 1 && line.back() == '\n') line.pop_back();
    if (line.size() >= 1 && line.back() == '\r') line.pop_back();
    if (c.stderr_text.empty()) return bad("exit " + std::to_string(c.exit_code) + " with nothing on stderr");
    // check's warnings come before the lifecycle runs, so a run that then fails has them ahead
    // of its one error line. Each is a line of its own; the error is the last line.
    const std::string warning = "panelhost: warning: ";
    while (line.rfind(warning, 0) == 0 && line.find('\n') != std::string::npos) line.erase(0, line.find('\n') + 1);
    if (line.rfind(warning, 0) == 0) return bad("exit " + std::to_string(c.exit_code) + " with warnings but no error line");
    if (line.find('\n') != std::string::npos) return bad("exit " + std::to_string(c.exit_code) + " with more than one line on stderr");
    if (line.rfind("panelhost: ", 0) != 0 || line.size() <= 11) return bad("stderr line does not start 'panelhost: '");
    if (!terminal_clean()) return r;
    r.outcome = c.exit_code == 1 ? rejected : c.exit_code == 3 ? faulted : timed_out;
    return r;
}

std::string input_name(const Input& in) { return in.file_name; }

class Fuzzer {
public:
    Fuzzer(Options o, std::vector<Input>& inputs) : o_(std::move(o)), inputs_(inputs) {}

    // Runs every command on an unmutated input; each must succeed, or the batch means nothing.
    bool baseline()
    {
        // Of this range alone: batches of other ranges may share the output folder, each in a
        // Wine prefix of its own, where the first processes get the same ids.
        const std::string dir = o_.out + "/work/baseline-" + range_name();
        const bool ok = baseline_in(dir);
        remove_work_folder(dir);
        return ok;
    }

    bool baseline_in(const std::string& dir)
    {
        bool ok = true;
        for (const Input& in : inputs_) {
            for (const RunResult& r : run_bytes(in.pe.bytes, in.file_name, dir)) {
                if (r.outcome == accepted) continue;
                const std::string first_line = r.stderr_text.substr(0, r.stderr_text.find('\n'));
                std::fprintf(stderr, "%s: %s: unmutated module fails '%s': %s%s%s\n", program, in.path.c_str(), slashes(r.command).c_str(),
                             r.outcome == finding ? r.problem.c_str() : outcome_names[r.outcome], first_line.empty() ? "" : ": ",
                             first_line.c_str());
                ok = false;
            }
        }
        // An optional command joins the batch only if every unmutated input passes it (a
        // panelhost without that command answers with a usage error).
        const std::vector<std::string> required = o_.commands;
        for (const std::string& t : o_.optional_commands) {
            o_.commands = {t};
            std::string refused;
            for (const Input& in : inputs_)
                for (const RunResult& r : run_bytes(in.pe.bytes, in.file_name, dir))
                    if (r.outcome != accepted && refused.empty())
                        refused = in.file_name + " gives exit " + std::to_string(r.exit_code);
            o_.commands = required;
            if (refused.empty()) {
                o_.commands.push_back(t);
                continue;
            }
            // A batch that tests less says so, here and in its summary line.
            left_out_.push_back("'" + t + "' (the unmutated " + refused + ")");
            std::fprintf(stderr, "%s: note: optional command '%s' left out: the unmutated %s\n", program, t.c_str(), refused.c_str());
        }
        if (o_.commands.empty()) {
            std::fprintf(stderr, "%s: no command to run\n", program);
            return false;
        }
        return ok;
    }

    // The folder name of this run's range: "0-149", "only-7", "minimize-7".
    std::string range_name() const
    {
        if (o_.only) return "only-" + std::to_string(*o_.only);
        if (o_.minimize) return "minimize-" + std::to_string(*o_.minimize);
        return std::to_string(o_.from) + "-" + std::to_string(o_.count ? o_.count - 1 : 0);
    }

    Mutant make(std::uint64_t index) const
    {
        const Input& in = inputs_[index % inputs_.size()];
        Prng rng(o_.seed, index);
        return Mutator(in.pe, in.map).make(rng);
    }

    // Every command on one file's bytes, named `file_name`, in a fresh directory under `dir`:
    // a crashed child's debugger may hold its files open for a while after it has exited.
    std::vector<RunResult> run_bytes(const std::vector<std::uint8_t>& bytes, const std::string& file_name, const std::string& dir,
                                     bool keep = false)
    {
        std::error_code ec;
        std::vector<RunResult> runs;
        const std::string run_dir = dir + "/" + std::to_string(run_number_++);
        if (!make_run_folder(run_dir)) {
            runs.push_back(RunResult{finding, "cannot make the folder " + run_dir});
            return runs;
        }
        const std::string mutant = run_dir + "/" + file_name;
        if (!write_file(mutant, bytes)) {
            runs.push_back(RunResult{finding, "cannot write " + mutant});
            return runs;
        }
        for (const std::string& t : o_.commands) {
            const std::string png = run_dir + "/out.png";
            fs::remove(png, ec);
            const std::string args = expand(t, mutant, png);
            ChildRun c = run_child(o_.panelhost, args, run_dir, o_.limit_seconds);
            RunResult r = c.started ? judge(c, t.find("{png}") != std::string::npos, png, o_.limit_seconds) : RunResult{finding, c.error};
            r.command = args;
            runs.push_back(r);
        }
        if (!keep) remove_run_folder(run_dir);
        return runs;
    }

    MutantResult run_one(std::uint64_t index, const std::string& dir, bool keep_always)
    {
        const Input& in = inputs_[index % inputs_.size()];
        Mutant m = make(index);
        MutantResult res;
        res.input = input_name(in);
        res.kind = m.kind;
        res.detail = m.detail;
        res.runs = run_bytes(m.bytes, in.file_name, dir);
        if (res.is_finding() || keep_always) {
            const std::string keep_dir = keep_always ? dir : o_.out + "/findings/" + std::to_string(index);
            fs::create_directories(keep_dir);
            res.kept = keep_dir + "/" + in.file_name;
            write_file(res.kept, m.bytes);
            // Every run's command, redone against the kept copy.
            for (RunResult& r : res.runs) r.command = expand(o_.commands[&r - res.runs.data()], res.kept, keep_dir + "/out.png");
            std::ofstream info(keep_dir + "/mutant.txt");
            info << "input " << in.path << "\nseed " << o_.seed << " index " << index << "\n" << m.detail << "\n";
        }
        return res;
    }

    std::string read_patch(const std::string& file, std::vector<std::uint8_t>& bytes, std::string& name) const
    {
        std::ifstream in(file);
        if (!in) return "cannot read the file";
        return apply_patch(in, inputs_, bytes, name);
    }

    // Regression files: a whole module, or a patch of a module given as input (see read_patch).
    int replay()
    {
        struct Replayed {
            std::string error;
            std::vector<RunResult> runs;
        };
        std::vector<Replayed> replayed(o_.replay.size());
        std::atomic<std::size_t> next{0};
        auto worker = [&] {
            for (std::size_t k; (k = next++) < o_.replay.size();) {
                const std::string& file = o_.replay[k];
                std::string name;
                std::vector<std::uint8_t> bytes;
                if (file.size() > 6 && file.compare(file.size() - 6, 6, ".patch") == 0) {
                    replayed[k].error = read_patch(file, bytes, name);
                } else if (auto b = read_file(file)) {
                    bytes = std::move(*b);
                    name = fs::path(file).filename().string();
                } else {
                    replayed[k].error = "cannot read the file";
                }
                if (replayed[k].error.empty())
                    replayed[k].runs = run_bytes(bytes, name, o_.out + "/replay/" + fs::path(file).stem().string(), true);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned s = 0; s < std::min<std::size_t>(o_.jobs, o_.replay.size()); ++s) threads.emplace_back(worker);
        for (auto& t : threads) t.join();

        int findings = 0;
        for (std::size_t k = 0; k < o_.replay.size(); ++k) {
            const std::string& file = o_.replay[k];
            if (!replayed[k].error.empty()) {
                std::fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), replayed[k].error.c_str());
                return 1;
            }
            bool bad = false;
            for (const RunResult& r : replayed[k].runs) {
                std::printf("%s: %s -> %s%s\n", file.c_str(), r.command.c_str(), r.outcome == finding ? "FINDING: " : outcome_names[r.outcome],
                            r.problem.c_str());
                if (r.outcome == finding) {
                    bad = true;
                    if (!r.stderr_text.empty()) std::printf("  stderr: %s\n", first_lines(r.stderr_text).c_str());
                    std::printf("  reproduce: %s\n", reproduce(r.command).c_str());
                }
            }
            findings += bad;
        }
        std::printf("replayed %zu file(s): %d finding(s)\n", o_.replay.size(), findings);
        return findings ? 1 : 0;
    }

    // Shrinks mutant INDEX to the fewest changed bytes that still give the same finding, and
    // writes them as a patch of its input: OUT/minimized-INDEX.patch.
    int minimize(std::uint64_t index)
    {
        const Input& in = inputs_[index % inputs_.size()];
        const Mutant m = make(index);
        const std::string dir = o_.out + "/minimize-" + std::to_string(index);
        auto problem_of = [&](const std::vector<std::uint8_t>& bytes) {
            for (const RunResult& r : run_bytes(bytes, in.file_name, dir))
                if (r.outcome == finding) return r.problem;
            return std::string();
        };
        const std::string wanted = problem_of(m.bytes);
        if (wanted.empty()) {
            std::fprintf(stderr, "%s: mutant %llu of seed %llu is not a finding\n", program, static_cast<unsigned long long>(index),
                         static_cast<unsigned long long>(o_.seed));
            return 1;
        }
        std::vector<std::uint8_t> cur = m.bytes;
        // A cut file stays cut; among equal lengths, bytes are put back while the finding stays.
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < cur.size() && i < in.pe.bytes.size(); ++i)
            if (cur[i] != in.pe.bytes[i]) changed.push_back(i);
        for (std::size_t chunk = changed.size(); chunk >= 1; chunk /= 2) {
            for (std::size_t start = 0; start < changed.size(); start += chunk) {
                std::vector<std::uint8_t> trial = cur;
                bool any = false;
                for (std::size_t k = start; k < start + chunk && k < changed.size(); ++k)
                    if (trial[changed[k]] != in.pe.bytes[changed[k]]) trial[changed[k]] = in.pe.bytes[changed[k]], any = true;
                if (any && problem_of(trial) == wanted) cur = trial;
            }
            if (chunk == 1) break;
        }
        const std::string patch = o_.out + "/minimized-" + std::to_string(index) + ".patch";
        std::ofstream out(patch);
        out << "# " << wanted << "\n# from mutant " << index << " of seed " << o_.seed << ": " << m.detail << "\n";
        out << "base " << in.file_name << "\n";
        if (cur.size() != in.pe.bytes.size()) out << "size " << cur.size() << "\n";
        std::size_t n = 0;
        for (std::size_t i = 0; i < cur.size() && i < in.pe.bytes.size(); ++i)
            if (cur[i] != in.pe.bytes[i]) {
                char line[48];
                std::snprintf(line, sizeof line, "0x%06zX %02X %02X\n", i, in.pe.bytes[i], cur[i]);
                out << line;
                ++n;
            }
        std::printf("%s: %zu changed byte(s) still give: %s\n", slashes(patch).c_str(), n, wanted.c_str());
        return 0;
    }

    int batch()
    {
        std::vector<MutantResult> results(o_.count);
        std::atomic<std::uint64_t> next{o_.from}, done{0};
        std::error_code ec;
        // The findings of an earlier run of this range go; those of other ranges that share
        // the output folder stay, and so do their work folders.
        for (std::uint64_t i = o_.from; i < o_.count; ++i)
            if (fs::exists(o_.out + "/findings/" + std::to_string(i), ec)) fs::remove_all(o_.out + "/findings/" + std::to_string(i), ec);
        const std::string work = o_.out + "/work/mutants-" + std::to_string(o_.from) + "-" + std::to_string(o_.count - 1);
        Progress progress(o_.progress, "mutants");
        auto worker = [&](unsigned slot) {
            const std::string dir = work + "/slot" + std::to_string(slot);
            for (std::uint64_t i; (i = next++) < o_.count;) {
                results[i] = run_one(i, dir, false);
                progress.tick(++done, o_.count - o_.from);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned s = 0; s < o_.jobs; ++s) threads.emplace_back(worker, s);
        for (auto& t : threads) t.join();
        remove_work_folder(work);
        return report(results);
    }

    // The mutants alone, one line each: the same seed must give the same lines.
    int list()
    {
        for (std::uint64_t i = o_.from; i < o_.count; ++i) {
            const Input& in = inputs_[i % inputs_.size()];
            Prng rng(o_.seed, i);
            Mutant m = Mutator(in.pe, in.map).make(rng);
            std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the mutant's bytes
            for (std::uint8_t b : m.bytes) hash = (hash ^ b) * 0x100000001B3ull;
            std::printf("%llu %s %016llx %s\n", static_cast<unsigned long long>(i), in.file_name.c_str(),
                        static_cast<unsigned long long>(hash), m.detail.c_str());
        }
        return 0;
    }

    int only(std::uint64_t index)
    {
        MutantResult r = run_one(index, o_.out + "/mutant-" + std::to_string(index), true);
        std::printf("mutant %llu of seed %llu (%s): %s\n", static_cast<unsigned long long>(index),
                    static_cast<unsigned long long>(o_.seed), r.input.c_str(), r.detail.c_str());
        for (const RunResult& run : r.runs)
            std::printf("  %s -> %s%s%s\n", run.command.c_str(), run.outcome == finding ? "FINDING: " : outcome_names[run.outcome],
                        run.problem.c_str(), run.stderr_text.empty() ? "" : ("\n    stderr: " + first_lines(run.stderr_text)).c_str());
        std::printf("kept: %s\n", slashes(r.kept).c_str());
        return r.is_finding() ? 1 : 0;
    }

private:
    std::vector<std::string> left_out_;  // the optional commands the unmutated inputs refused, with why
    Options o_;
    std::vector<Input>& inputs_;
    std::atomic<std::uint64_t> run_number_{0};

    static std::string first_lines(const std::string& text)
    {
        std::string s = text.substr(0, 300);
        for (char& ch : s)
            if (ch == '\r') ch = ' ';
        std::string out;
        for (char ch : s) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        return out + (text.size() > 300 ? "..." : "");
    }

    std::string reproduce(const std::string& args) const
    {
        return (o_.runner.empty() ? "" : o_.runner + " ") + slashes(o_.panelhost) + " " + slashes(args);
    }

    int report(const std::vector<MutantResult>& results)
    {
        std::uint64_t by_outcome[outcome_count] = {};
        std::map<std::string, std::array<std::uint64_t, outcome_count>> by_kind;
        std::uint64_t runs = 0, findings = 0;
        for (const MutantResult& m : results) {
            if (m.runs.empty()) continue;  // before --from
            auto& row = by_kind[m.kind];
            for (const RunResult& r : m.runs) {
                ++by_outcome[r.outcome];
                ++row[r.outcome];
                ++runs;
            }
            if (m.is_finding()) ++findings;
        }
        std::string commands;
        for (const std::string& c : o_.commands) commands += (commands.empty() ? "'" : ", '") + c + "'";
        for (std::size_t i = 0; i < left_out_.size(); ++i) commands += (i ? ", " : "; left out: ") + left_out_[i];
        const std::string range = o_.from ? " (mutants " + std::to_string(o_.from) + " to " + std::to_string(o_.count - 1) + ")" : "";
        std::printf("%s: seed %llu, %llu mutants%s of %zu module(s), %llu runs of %s, %u worker(s)\n", program,
                    static_cast<unsigned long long>(o_.seed), static_cast<unsigned long long>(results.size() - o_.from),
                    range.c_str(), inputs_.size(), static_cast<unsigned long long>(runs), commands.c_str(), o_.jobs);
        for (int k = 0; k < outcome_count; ++k)
            std::printf("  %-24s %8llu runs\n", outcome_names[k], static_cast<unsigned long long>(by_outcome[k]));
        std::printf("  %-18s %8s %8s %8s %8s %8s   (runs)\n", "mutation", "exit 0", "exit 1", "exit 3", "exit 4", "finding");
        for (const auto& [kind, row] : by_kind)
            std::printf("  %-18s %8llu %8llu %8llu %8llu %8llu\n", kind.c_str(), static_cast<unsigned long long>(row[0]),
                        static_cast<unsigned long long>(row[1]), static_cast<unsigned long long>(row[2]),
                        static_cast<unsigned long long>(row[3]), static_cast<unsigned long long>(row[4]));
        std::printf("findings: %llu mutant(s)\n", static_cast<unsigned long long>(findings));
        for (std::size_t i = 0; i < results.size(); ++i) {
            const MutantResult& m = results[i];
            if (!m.is_finding()) continue;
            std::printf("\nfinding: mutant %zu (%s): %s\n", i, m.input.c_str(), m.detail.c_str());
            for (const RunResult& r : m.runs) {
                if (r.outcome != finding) continue;
                std::printf("  %s\n", r.problem.c_str());
                if (!r.stderr_text.empty()) std::printf("  stderr: %s\n", first_lines(r.stderr_text).c_str());
                std::printf("  reproduce: %s\n", reproduce(r.command).c_str());
            }
            std::printf("  kept: %s\n", slashes(m.kept).c_str());
        }
        return findings ? 1 : 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // A child that crashes must end with its exception code, not wait for a debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    Options o = parse_options(argc, argv);
    std::vector<Input> inputs(o.inputs.size());
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
        Input& in = inputs[i];
        in.path = o.inputs[i];
        in.file_name = fs::path(in.path).filename().string();
        auto bytes = read_file(in.path);
        std::string error = !bytes ? "cannot read the file" : in.pe.parse(std::move(*bytes));
        if (error.empty()) error = in.map.build(in.pe);
        if (error.empty() && in.pe.bitmaps.empty()) error = "has no bitmap resources";
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", program, in.path.c_str(), error.c_str());
            return 1;
        }
    }
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s: cannot create the output directory\n", program, o.out.c_str());
        return 1;
    }
    Fuzzer fuzzer(o, inputs);
    if (o.list) return fuzzer.list();
    if (!o.no_baseline && !fuzzer.baseline()) return 1;
    if (o.only) return fuzzer.only(*o.only);
    if (o.minimize) return fuzzer.minimize(*o.minimize);
    if (!o.replay.empty()) return fuzzer.replay();
    return fuzzer.batch();
}
