// panelhost's --json outputs, read back with a real JSON parser (Debian's nlohmann JSON): each is
// one document of the documented schema, and every number in it is the double panelhost had.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <iterator>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelhost_runner.h"
#include "table_shard.h"

namespace {

using nlohmann::json;

ProgramRun panelhost(std::vector<std::string> args)
{
    return run_panelhost(std::move(args), {{"{F}", FIXTURE_DIR}, {"{D}", TEST_DATA_DIR}});
}

// The whole of stdout as one JSON document; a test failure (and null) if it is not one.
json parse_document(const ProgramRun& r, const char* what)
{
    try {
        return json::parse(r.out);
    } catch (const json::exception& e) {
        ADD_FAILURE() << what << ": stdout is not one JSON document (" << e.what() << "):\n" << r.out << "\nstderr: " << r.err;
        return nullptr;
    }
}

void expect_schema(const json& doc, const char* format)
{
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.value("format", ""), format);
    EXPECT_EQ(doc.value("version", 0), 1);
}

// A value of the values document: a number, or "nan", "inf", "-inf".
double number(const json& v)
{
    if (v.is_number()) return v.get<double>();
    const std::string s = v.get<std::string>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return HUGE_VAL;
    if (s == "-inf") return -HUGE_VAL;
    ADD_FAILURE() << "not a number nor nan/inf/-inf: " << v.dump();
    return 0;
}

std::string temp_file(const char* prefix)
{
    char dir[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, prefix, 0, name);
    return name;
}

TEST(PanelhostJson, CheckDescribesEachModuleAndItsVerdict)
{
    const ProgramRun r = panelhost({"check", "--json", "{F}/fixture_gauge.gau", "{F}/bad_null_callback.gau"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const json doc = parse_document(r, "check --json");
    expect_schema(doc, "panelhost-check");
    ASSERT_TRUE(doc["modules"].is_array());
    ASSERT_EQ(doc["modules"].size(), 2u) << doc.dump(2);

    const json& ok = doc["modules"][0];
    EXPECT_EQ(ok["file"], "fixture_gauge.gau");
    EXPECT_EQ(ok["verdict"], "OK");
    EXPECT_EQ(ok["exit_code"], 0);
    EXPECT_EQ(ok["gauge"]["name"], "fixture_gauge");
    EXPECT_EQ(ok["gauge"]["header_version"], 610);
    EXPECT_EQ(ok["gauge"]["default_size"], 64);
    EXPECT_EQ(ok["tokens_read"], json::array({7}));
    EXPECT_EQ(ok["warnings"], json::array());
    ASSERT_EQ(ok["elements"].size(), 2u);
    const json& needle = ok["elements"][1];
    EXPECT_EQ(needle["name"], "elem1");
    EXPECT_EQ(needle["type"], "needle");
    EXPECT_EQ(needle["resource"], 0x2000);
    EXPECT_EQ(needle["position"], json::array({32, 32}));
    EXPECT_EQ(needle["source_var"], 7);
    ASSERT_EQ(needle["scale"].size(), 3u);
    EXPECT_EQ(needle["scale"][2]["point"], json::array({32, 60}));
    EXPECT_EQ(needle["scale"][2]["value"].get<double>(), 100.0);
    EXPECT_EQ(needle["scale"][2]["angle"].get<double>(), 180.0);
    EXPECT_EQ(needle["scale"][2]["distance"].get<double>(), 28.0);
    ASSERT_EQ(ok["bitmaps"].size(), 2u);
    EXPECT_EQ(ok["bitmaps"][1]["resource"], 0x2000);
    EXPECT_EQ(ok["bitmaps"][1]["width"], 40);
    EXPECT_EQ(ok["bitmaps"][1]["height"], 9);
    EXPECT_EQ(ok["after_one_update"]["needles"][0]["element"], "elem1");
    EXPECT_EQ(ok["after_one_update"]["needles"][0]["value"].get<double>(), 0.0);

    const json& bad = doc["modules"][1];
    EXPECT_EQ(bad["file"], "bad_null_callback.gau");
    EXPECT_EQ(bad["verdict"], "FAILED");
    EXPECT_EQ(bad["exit_code"], 1);
    EXPECT_NE(bad.value("error", "").find("elem1 update_callback is null"), std::string::npos) << bad.dump();
}

// A --json run that fails prints one document too, whatever the command and wherever it failed
// (usage, the module, the module's code): its verdict, exit code and the error line.
TEST(PanelhostJson, EveryFailureIsOneDocumentToo)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* format;
        int exit_code;
        const char* error;  // a substring of the document's error line
    } cases[] = {
        {"values of a missing module", {"values", "--json", "{F}/none.gau"}, "panelhost-values", 1, "none.gau: cannot open"},
        {"trace of a faulting module", {"trace", "--json", "{F}/bad_callback_fault.gau"}, "panelhost-trace", 3,
         "update_callback of elem1 faulted at 0x"},
        {"values of a token never read", {"values", "--json", "{F}/fixture_gauge.gau", "--var", "8=1"}, "panelhost-values", 2,
         "the module never reads token 8"},
        {"values with a bad option", {"values", "--json", "{F}/fixture_gauge.gau", "--fast"}, "panelhost-values", 2,
         "values: unknown option '--fast'"},
        {"values with a bad script", {"values", "--json", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_value.csv"},
         "panelhost-values", 1, "bad_value.csv:3: value 'abc' is not a number"},
        {"bench of a missing module", {"bench", "--json", "{F}/none.gau", "--calls", "10"}, "panelhost-bench", 1, "none.gau: cannot open"},
        {"bench against an unreadable baseline", {"bench", "--json", "{F}/fixture_gauge.gau", "--calls", "10", "--compare", "{D}/data/none.json"},
         "panelhost-bench", 1, "none.json: cannot open"},
        {"check with a bad option", {"check", "--json", "{F}/fixture_gauge.gau", "--fast"}, "panelhost-check", 2,
         "check: unknown option '--fast'"},
        {"check of a damaged version record", {"check", "--json", "{F}/bad_pe_version.gau"}, "panelhost-check", 1,
         "version resource fixed info has a wrong signature"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << "\nstderr: " << r.err;
        const json doc = parse_document(r, c.label);
        if (!doc.is_object()) continue;
        EXPECT_EQ(doc.value("format", ""), c.format) << c.label;
        // check's document lists each module; a usage error has none to list.
        const json& verdict = doc.contains("modules") ? doc["modules"][0] : doc;
        EXPECT_EQ(verdict.value("verdict", ""), "FAILED") << c.label << ": " << doc.dump();
        EXPECT_EQ(verdict.value("exit_code", -1), c.exit_code) << c.label << ": " << doc.dump();
        EXPECT_NE(verdict.value("error", "").find(c.error), std::string::npos) << c.label << ": expected \"" << c.error << "\" in " << doc.dump();
    }
}

TEST(PanelhostJson, CheckWarningsAreInTheDocumentToo)
{
    const ProgramRun r = panelhost({"check", "--json", "{F}/warn_pivot_outside.gau"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const json doc = parse_document(r, "check --json of a module with a warning");
    expect_schema(doc, "panelhost-check");
    const json& warnings = doc["modules"][0]["warnings"];
    ASSERT_EQ(warnings.size(), 1u) << doc.dump(2);
    EXPECT_NE(warnings[0].get<std::string>().find("pivot"), std::string::npos) << warnings.dump();
}

TEST(PanelhostJson, ValuesRoundTripEveryDouble)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::vector<double> expected;  // elem1's value per update
    } cases[] = {
        {"decimal fraction", {"--var", "7=0.1", "--updates", "2"}, {0.1, 0.1}},
        {"smallest subnormal", {"--var", "7=5e-324"}, {5e-324}},
        {"largest double", {"--var", "7=1.7976931348623157e308"}, {1.7976931348623157e308}},
        {"seventeen digits", {"--var", "7=0.30000000000000004"}, {0.30000000000000004}},
        {"script with nan and infinities", {"--script", "{D}/data/replay.csv", "--allow-unread"}, {25, NAN, 1e300, -HUGE_VAL, 75.5}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"values", "{F}/fixture_gauge.gau", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = panelhost(args);
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        const json doc = parse_document(r, c.label);
        expect_schema(doc, "panelhost-values");
        EXPECT_EQ(doc["module"], "fixture_gauge.gau") << c.label;
        ASSERT_EQ(doc["needles"].size(), 1u) << c.label;
        EXPECT_EQ(doc["needles"][0]["element"], "elem1") << c.label;
        EXPECT_EQ(doc["needles"][0]["resource"], 0x2000) << c.label;
        EXPECT_EQ(doc["needles"][0]["source_var"], 7) << c.label;
        ASSERT_EQ(doc["updates"].size(), c.expected.size()) << c.label << ": " << doc.dump();
        for (std::size_t u = 0; u < c.expected.size(); ++u) {
            const json& row = doc["updates"][u];
            EXPECT_EQ(row["update"], u) << c.label;
            const double seen = number(row["values"][0]);
            if (std::isnan(c.expected[u]))
                EXPECT_TRUE(std::isnan(seen)) << c.label << " update " << u << ": expected nan, saw " << row.dump();
            else
                EXPECT_EQ(seen, c.expected[u]) << c.label << " update " << u << ": " << row.dump();
        }
    }
}

// A run long enough to show progress shows none with --json: stderr stays empty, the document whole.
TEST(PanelhostJson, NoProgressLinesWithJson)
{
    // Each update sleeps 4 ms in the module's callback: the run lasts 1.6 s at least on any
    // machine, past the second after which progress shows its first line.
    const std::vector<std::string> run = {"values", "{F}/sleepy_callback.gau", "--updates", "400", "--progress"};
    const ProgramRun text = panelhost(run);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.err.find("values: "), std::string::npos) << "the run is too short to show progress at all";
    std::vector<std::string> args = run;
    args.push_back("--json");
    const ProgramRun r = panelhost(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json doc = parse_document(r, "values --json --progress");
    expect_schema(doc, "panelhost-values");
    EXPECT_EQ(doc["updates"].size(), 400u);
}

TEST(PanelhostJson, TraceHasOneEventPerLineOfTheTextTrace)
{
    const std::vector<std::string> args = {"trace", "{F}/fixture_gauge.gau", "--script", "{D}/data/replay.csv", "--updates", "3",
                                           "--install-arg", "7", "--phase", "2", "--allow-unread"};
    const ProgramRun text = panelhost(args);
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const ProgramRun r = panelhost(json_args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = parse_document(r, "trace --json");
    expect_schema(doc, "panelhost-trace");
    EXPECT_EQ(doc["module"], "fixture_gauge.gau");
    const json& events = doc["events"];
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.out.substr(start, end - start));
    ASSERT_EQ(events.size(), lines.size()) << doc.dump(1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json& e = events[i];
        // routine (with its update and argument) " -> " call, as in the text trace
        std::string rebuilt = e["routine"].get<std::string>();
        if (e.contains("update")) rebuilt.append("#").append(std::to_string(e["update"].get<int>()));
        if (e.contains("argument")) rebuilt.append("(").append(e["argument"].get<std::string>()).append(")");
        rebuilt += e["call"].is_null() ? " (no service calls)" : " -> " + e["call"].get<std::string>();
        EXPECT_EQ(rebuilt, lines[i]) << "event " << i << ": " << e.dump();
    }
    EXPECT_EQ(events.front()["routine"], "module_init");
    EXPECT_TRUE(events.front()["call"].is_null());
}

TEST(PanelhostJson, BenchGivesEveryFigureAndCompareGatesOnThem)
{
    // Rounds of a few milliseconds at most (frames of the fixture take ~10 us): each bench run is
    // ~66 rounds of each figure, and every CTest case of the table runs two or three of them.
    const int calls = 500;
    const std::vector<std::string> bench = {"bench", "{F}/fixture_gauge.gau", "--baseline", "{F}/bench_baseline.gau",
                                            "--calls", std::to_string(calls)};
    std::vector<std::string> args = bench;
    args.push_back("--json");
    const ProgramRun r = panelhost(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json doc = parse_document(r, "bench --json");
    expect_schema(doc, "panelhost-bench");
    ASSERT_EQ(doc["modules"].size(), 1u);
    const json& m = doc["modules"][0];
    EXPECT_EQ(m["file"], "fixture_gauge.gau");
    EXPECT_EQ(m["gauge"], "fixture_gauge");
    EXPECT_GT(m["file_bytes"].get<double>(), 0);
    for (const char* k : {"lookup_var_callback_ns", "plain_callback_ns", "update_ns"})
        EXPECT_GT(m["baselines"][k].get<double>(), 0) << k;
    ASSERT_EQ(m["callbacks"].size(), 1u);
    EXPECT_EQ(m["callbacks"][0]["element"], "elem1");
    EXPECT_EQ(m["callbacks"][0]["calls"], calls);
    EXPECT_GT(m["callbacks"][0]["ns_per_call"].get<double>(), 0);
    EXPECT_EQ(m["update"]["calls"], calls);
    ASSERT_EQ(m["frames"].size(), 2u);
    EXPECT_EQ(m["frames"][0]["sampling"], "smooth");
    EXPECT_EQ(m["frames"][1]["sampling"], "nearest");
    EXPECT_EQ(m["frames"][0]["frames"], calls);

    // Each figure carries its ratio to the baseline module's figure, timed in turn with it.
    for (const json& c : m["callbacks"]) EXPECT_GT(c.value("baseline_ratio", 0.0), 0) << c.dump();
    EXPECT_GT(m["update"].value("baseline_ratio", 0.0), 0) << m["update"].dump();
    for (const json& f : m["frames"]) EXPECT_GT(f.value("baseline_ratio", 0.0), 0) << f.dump();

    // The same run against baselines of its own figures, made much slower or much faster, and
    // with the baseline module's figures (timed beside them) made so too: each figure is judged
    // against the baseline module of its own run, so a machine that ran everything at another
    // speed fails nothing, and a figure that got worse than that by more than the tolerance fails.
    // Each of the update and the two frame rates has a line of its own when it got worse. elem1's
    // callback costs a few nanoseconds, so the difference it is judged by may lie under the
    // comparison's floor of 2 ns: its line may be there or not. A baseline without the paired
    // ratios (an older panelhost's) is judged on its figures over its baseline module's.
    const std::vector<std::string> every_figure = {": update: ", ": frames (smooth): ", ": frames (nearest): "};
    struct Case {
        const char* label;
        double factor;    // baseline figure = this run's * factor (figures are costs: lower is better)
        double machine;   // the baseline module's figures in the baseline = this run's * machine
        bool paired;      // the baseline keeps its ratios (else they are taken out)
        int exit_code;
        bool worse;       // every figure above got worse (else none did)
        // > 0: the baseline's paired ratios = this run's * ratio, whatever its costs over its
        // yardsticks say (a document where the two disagree: the paired ratio decides)
        double ratio = -1;
    } cases[] = {
        {"baseline ten times slower: nothing got worse", 10.0, 1.0, true, 0, false},
        {"baseline a thousand times faster: every figure got worse", 0.001, 1.0, true, 1, true},
        {"the baseline's machine ran everything a thousand times faster: nothing got worse", 0.001, 0.001, true, 0, false},
        {"the baseline's machine as fast, the module a thousand times faster then: every figure got worse", 0.001, 0.5, true,
         1, true},
        {"an older baseline, ten times slower: nothing got worse", 10.0, 1.0, false, 0, false},
        {"an older baseline, its machine a thousand times faster: nothing got worse", 0.001, 0.001, false, 0, false},
        {"an older baseline, the module a thousand times faster then: every figure got worse", 0.001, 1.0, false, 1, true},
        {"costs over their yardsticks a thousand times lower then, the paired ratios the same: nothing got worse", 0.001, 1.0,
         true, 0, false, 1.0},
        {"costs over their yardsticks the same then, the paired ratios a thousand times lower: every figure got worse", 1.0,
         1.0, true, 1, true, 0.001},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (!row_in_shard(i)) continue;
        const Case& c = cases[i];
        json baseline = doc;
        json& b = baseline["modules"][0];
        const auto scale = [&c](json& figure, const char* cost) {
            figure[cost] = figure[cost].get<double>() * c.factor;
            if (!c.paired) figure.erase("baseline_ratio");
            else figure["baseline_ratio"] = figure["baseline_ratio"].get<double>() * (c.ratio > 0 ? c.ratio : c.factor / c.machine);
        };
        for (json& cb : b["callbacks"]) scale(cb, "ns_per_call");
        scale(b["update"], "ns_per_call");
        for (json& f : b["frames"]) scale(f, "us_per_frame");
        for (auto& [key, value] : b["baselines"].items()) value = value.get<double>() * c.machine;
        const std::string file = temp_file("bjs");
        std::ofstream(file, std::ios::binary) << baseline.dump();
        std::vector<std::string> compare = bench;
        compare.insert(compare.end(), {"--compare", file, "--tolerance", "0.5"});
        const ProgramRun cr = panelhost(compare);
        DeleteFileA(file.c_str());
        EXPECT_EQ(cr.exit_code, c.exit_code) << c.label << "\nstdout: " << cr.out << "\nstderr: " << cr.err;
        std::size_t worse = 0;
        for (std::size_t at = 0; (at = cr.err.find("panelhost: ", at)) != std::string::npos; ++at) ++worse;
        if (!c.worse) {
            EXPECT_EQ(worse, 0u) << c.label << ": no figure got worse, got\n" << cr.err;
            // A comparison that passed ends with its verdict.
            const std::string verdict = " figures within 50 % of " + file.substr(file.find_last_of("/\\") + 1) + "\n";
            EXPECT_TRUE(cr.out.size() >= verdict.size() && cr.out.compare(cr.out.size() - verdict.size(), verdict.size(), verdict) == 0)
                << c.label << ": expected stdout to end with \"N" << verdict << "\", saw\n" << cr.out;
            continue;
        }
        for (const std::string& figure : every_figure)
            EXPECT_NE(cr.err.find("panelhost: fixture_gauge.gau" + figure), std::string::npos)
                << c.label << ": expected a line for \"" << figure << "\", got\n" << cr.err;
        const std::size_t callback = cr.err.find("panelhost: fixture_gauge.gau: elem1 update_callback: ") != std::string::npos;
        EXPECT_EQ(worse, every_figure.size() + callback) << c.label << ": one line per figure that got worse, got\n" << cr.err;
    }
}

}  // namespace
