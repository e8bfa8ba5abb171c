// One verdict however panelhost is asked: every fixture module in the fixtures directory (and
// its sub-folders), through the real panelhost.exe.
//
//   check and check --quiet of the module give one exit code; check --json of the module
//   between sound ones gives check's exit code and line in the module's entry of the report;
//   values, trace, render and view refuse whatever check refuses, with check's exit code and
//   check's error line.
//
// A new fixture module is covered as soon as it is built: the list is the directory's.
#include <gtest/gtest.h>

#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "panelhost_runner.h"
#include "table_shard.h"

namespace {

std::string wide_to_utf8(const std::wstring& w)
{
    std::string s(w.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), static_cast<int>(s.size()),
                                      nullptr, nullptr);
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
}

// The .gau files of `dir` and of its sub-folders, sorted.
std::vector<std::string> modules_under(const std::string& dir)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(utf8_to_wide(dir + "/*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const std::string name = wide_to_utf8(found.cFileName);
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& m : modules_under(path)) out.push_back(m);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gau") == 0) {
            out.push_back(path);
        }
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

// The last error line on stderr (warnings come ahead of it), or "".
std::string error_line(const std::string& err)
{
    std::string found;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("panelhost: ", 0) == 0 && line.rfind("panelhost: warning: ", 0) != 0) found = line;
        start = end + 1;
    }
    return found;
}

// Two runs of one faulting module may differ where the fault is timing: the address a thread of
// the module faulted at, and where in the module the watchdog found a routine that hung. Those
// are written alike; everything else of the line must be the same (what Wine's side of the
// process writes as it goes down after the run's report is no part of the line).
std::string comparable(std::string line)
{
    for (std::size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
        std::size_t end = at + 2;
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
        line.replace(at, end - at, "0x?");
    }
    const std::size_t watchdog = line.find("(watchdog");
    if (watchdog != std::string::npos) line = line.substr(0, watchdog) + "(watchdog)";
    return line;
}

struct Asked {
    const char* label;
    std::vector<std::string> args;
};

// What one module gave: check's run, and each other way of asking.
struct Verdicts {
    std::string module;
    ProgramRun check;
    // A module that hangs is asked every other way under a short limit: each way waits out the
    // whole limit with the module's loop spinning a core, nine times over. The other ways are
    // held to `check` under that limit (short_check), and short_check to check but for the limit.
    bool hangs = false;
    ProgramRun short_check;
    std::vector<std::pair<std::string, ProgramRun>> same_code;    // must end as check did
    std::vector<std::pair<std::string, ProgramRun>> same_line;    // ... and with check's line
};

// The short limit of a hanging module's other ways, as panelhost writes it in its line.
const char* const short_limit = "0.5";

std::string sound_module() { return std::string(FIXTURE_DIR) + "/fixture_gauge.gau"; }

// check --json and check of several modules start a panelhost per module through the ANSI
// calls, which cannot spell a path beyond the code page (計器/速度計.gau): those two are asked of
// such a path once their children start through the wide calls as every other child does.
bool in_one_report(const std::string& module)
{
    return std::all_of(module.begin(), module.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// check's line says the watchdog ended the run.
bool watchdog_verdict(const ProgramRun& check)
{
    return check.exit_code == 4 && error_line(check.err).find("(watchdog") != std::string::npos;
}

Verdicts ask_every_way(const std::string& module, const std::string& png)
{
    Verdicts v;
    v.module = module;
    v.check = run_panelhost({"check", module});
    v.hangs = watchdog_verdict(v.check);
    if (v.hangs) v.short_check = run_panelhost({"check", module, "--timeout", short_limit});
    const auto panelhost = [&v](std::vector<std::string> args) {
        if (v.hangs) args.insert(args.end(), {"--timeout", short_limit});
        return run_panelhost(args);
    };
    v.same_code.push_back({"check --quiet", panelhost({"check", "--quiet", module})});
    // A module that hangs has check --json of its own, under the short limit (the others of the
    // case share one run: expect_one_report_of_all).
    if (v.hangs && in_one_report(module))
        v.same_code.push_back({"check --json between two sound modules", panelhost({"check", "--json", sound_module(), module, sound_module()})});
    if (v.check.exit_code == 0) return v;
    std::vector<Asked> refusing = {{"values", {"values", module}},
                                   {"trace", {"trace", module}},
                                   {"render", {"render", module, "--out", png}}};
    // A module refused before its report (stdout empty) is refused before the view's window
    // opens; one that fails later is the window's to show (tests/view).
    if (v.check.out.empty()) refusing.push_back({"view", {"view", module}});
    for (const Asked& a : refusing) {
        DeleteFileW(utf8_to_wide(png).c_str());
        ProgramRun r = panelhost(a.args);
        if (GetFileAttributesW(utf8_to_wide(png).c_str()) != INVALID_FILE_ATTRIBUTES)
            r.err += "\n(a refused module left its frame behind)";
        v.same_line.push_back({a.label, r});
    }
    return v;
}

// check --json and check of several modules are one path: a panelhost per module, and the report
// of them all. The case's modules that do not hang are asked in one run, sound modules first and
// last: each module's entry must give check's exit code and check's line, whatever its
// neighbours did, and the run the worst of the exit codes.
void expect_one_report_of_all(const std::vector<Verdicts>& verdicts)
{
    std::vector<const Verdicts*> asked;
    std::vector<std::string> args = {"check", "--json", sound_module()};
    int worst = 0;
    for (const Verdicts& v : verdicts) {
        if (v.hangs || !in_one_report(v.module)) continue;
        asked.push_back(&v);
        args.push_back(v.module);
        worst = std::max(worst, v.check.exit_code);
    }
    if (asked.empty()) return;
    args.push_back(sound_module());
    const ProgramRun r = run_panelhost(args);
    std::string modules;
    for (const Verdicts* v : asked) modules += " " + v->module;
    SCOPED_TRACE("check --json between two sound modules of" + modules);
    EXPECT_EQ(r.exit_code, worst) << "expected the worst of the modules' exit codes\nstderr: " << r.err;
    nlohmann::json report;
    try {
        report = nlohmann::json::parse(r.out).at("modules");
    } catch (const nlohmann::json::exception& e) {
        FAIL() << "expected a report of every module on stdout (" << e.what() << "), saw:\n" << r.out << "\nstderr: " << r.err;
    }
    ASSERT_TRUE(report.is_array() && report.size() == asked.size() + 2)
        << "expected " << asked.size() + 2 << " modules in the report, saw:\n" << r.out;
    for (std::size_t at : {std::size_t{0}, report.size() - 1})
        EXPECT_EQ(report[at].value("exit_code", -1), 0) << "the sound module at " << at << ": " << report[at].dump();
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Verdicts& v = *asked[i];
        const nlohmann::json& entry = report[i + 1];
        const std::string line = error_line(v.check.err);
        EXPECT_EQ(entry.value("exit_code", -1), v.check.exit_code) << v.module << ": expected check's exit code\n" << entry.dump();
        const std::string error = entry.value("error", "");
        EXPECT_EQ(comparable(error.empty() ? "" : "panelhost: " + error), comparable(line))
            << v.module << ": expected check's line\n" << entry.dump();
    }
}

TEST(PanelhostInvariant, EveryWayOfAskingGivesCheckVerdict)
{
    const std::vector<std::string> all = modules_under(FIXTURE_DIR);
    ASSERT_FALSE(all.empty()) << "no fixture modules under " << FIXTURE_DIR;
    // The modules of this CTest case (every module when the table is not split).
    std::vector<std::string> modules;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (row_in_shard(i)) modules.push_back(all[i]);
    // Modules are asked one at a time (a CTest case of the split table is one slot of ctest -j);
    // the output file is this process's own, apart from the other cases'.
    const std::string png = std::string(TEST_OUTPUT_DIR) + "/invariant" + std::to_string(GetCurrentProcessId()) + ".png";
    std::vector<Verdicts> verdicts;
    for (const std::string& module : modules) verdicts.push_back(ask_every_way(module, png));
    expect_one_report_of_all(verdicts);

    for (const Verdicts& v : verdicts) {
        const std::string line = error_line(v.check.err);
        SCOPED_TRACE(v.module + ": check exits " + std::to_string(v.check.exit_code) + " with \"" + line + "\"");
        ASSERT_GE(v.check.exit_code, 0) << "check did not end";
        EXPECT_TRUE(v.check.exit_code == 0 || !line.empty()) << "check failed without an error line";
        const ProgramRun& reference = v.hangs ? v.short_check : v.check;
        const std::string reference_line = error_line(reference.err);
        if (v.hangs) {
            std::string expected = line;
            const std::string limit = "within 2 s";
            if (const std::size_t at = expected.find(limit); at != std::string::npos)
                expected.replace(at, limit.size(), std::string("within ") + short_limit + " s");
            EXPECT_EQ(reference.exit_code, v.check.exit_code) << "check --timeout " << short_limit << "\nstderr: " << reference.err;
            EXPECT_EQ(comparable(reference_line), comparable(expected)) << "check --timeout " << short_limit << "\nstderr: " << reference.err;
        }
        for (const auto& [label, r] : v.same_code)
            EXPECT_EQ(r.exit_code, reference.exit_code) << label << ": expected check's exit code\nstderr: " << r.err;
        for (const auto& [label, r] : v.same_line) {
            EXPECT_EQ(r.exit_code, reference.exit_code) << label << ": expected check's exit code\nstderr: " << r.err;
            EXPECT_EQ(comparable(error_line(r.err)), comparable(reference_line)) << label << ": expected check's line\nstderr: " << r.err;
            EXPECT_EQ(r.err.find("(a refused module left its frame behind)"), std::string::npos) << label;
        }
    }
}

}  // namespace
