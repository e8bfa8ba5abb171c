// The bench gate through the real panelhost.exe: `bench --compare` against a baseline of the
// fixture gauge, with the module of that name as it is and with a callback tens of times as
// costly in its place (the fixture slow_callback, copied under the fixture gauge's file name),
// alone and beside a module the baseline does not have (nothing of it is compared).
// The slowed figure is judged by its ratio to the baseline module timed in turn with it, so the
// slowdown (about 15 to 20 x the plain baseline callback against a tolerance of 20 %) cannot be
// hidden by the machine's load, nor made up by it: no row leans on a timing margin.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

ProgramRun panelhost(const std::vector<std::string>& args) { return run_program(PANELHOST_PATH, args); }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(BenchGate, ASlowedCallbackFailsItsComparisonByName)
{
    const std::string fixtures = FIXTURE_DIR, work = TEST_OUTPUT_DIR;
    const std::string baseline_module = fixtures + "/bench_baseline.gau";
    const std::string document = work + "/bench_gate_baseline.json";
    // Rounds of 500 calls, not as many as take 10 ms: each figure is still the fastest of 33
    // rounds and judged by its ratio, and the runs take a quarter of the time.
    const ProgramRun made =
        panelhost({"bench", fixtures + "/fixture_gauge.gau", "--baseline", baseline_module, "--calls", "500", "--json"});
    ASSERT_EQ(made.exit_code, 0) << "bench --json of the fixture gauge: " << made.err;
    std::ofstream(document, std::ios::binary) << made.out;

    struct Row {
        const char* label;
        const char* module;     // copied to fixture_gauge.gau in a folder of its own
        const char* tolerance;  // "": the default (20 %)
        const char* beside;     // a second module benched in the same run, not in the baseline ("": none)
        int exit_code;
        std::vector<std::string> named;  // in a line of stderr each
    } rows[] = {
        {"the slowed callback, at the default tolerance", "slow_callback.gau", "", "", 1,
         {"panelhost: fixture_gauge.gau: elem1 update_callback: "}},
        {"the callback as it was, against a tolerance no load reaches", "fixture_gauge.gau", "4", "", 0, {}},
        {"the slowed callback beside a module new since the baseline: only its own line", "slow_callback.gau", "",
         "lookup_only.gau", 1, {"panelhost: fixture_gauge.gau: elem1 update_callback: "}},
        {"the callback as it was beside a module new since the baseline", "fixture_gauge.gau", "4", "lookup_only.gau", 0, {}},
    };
    for (const Row& row : rows) {
        const std::string folder = work + "/bench_gate_" + std::string(row.module).substr(0, std::string(row.module).size() - 4);
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string copy = folder + "/fixture_gauge.gau";
        ASSERT_TRUE(CopyFileA((fixtures + "/" + row.module).c_str(), copy.c_str(), FALSE)) << row.label << ": cannot copy";
        std::vector<std::string> args = {"bench", copy, "--baseline", baseline_module, "--calls", "500", "--compare", document};
        if (*row.beside) args.insert(args.begin() + 2, fixtures + "/" + row.beside);
        if (*row.tolerance) args.insert(args.end(), {"--tolerance", row.tolerance});
        const ProgramRun r = panelhost(args);
        EXPECT_EQ(r.exit_code, row.exit_code) << row.label << ": expected exit code " << row.exit_code << ", saw "
                                              << r.exit_code << "\nstderr:\n" << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("panelhost: fixture_gauge.gau: ", 0), 0u)
                << row.label << ": expected every line on stderr to be one figure of fixture_gauge.gau, saw: " << line;
        for (const std::string& name : row.named) {
            bool found = false;
            for (const std::string& line : lines) found = found || line.rfind(name, 0) == 0;
            EXPECT_TRUE(found) << row.label << ": expected a line starting '" << name << "', saw:\n" << r.err;
        }
        if (row.named.empty()) {
            EXPECT_TRUE(lines.empty()) << row.label << ": expected no line on stderr, saw:\n" << r.err;
        }
    }
}

}  // namespace
