// panelhost as a gauge developer runs it: the real panelhost.exe on the fixture modules, each
// case checked for its exit code and for the one line that says what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace {

using Result = ProgramRun;

// Runs panelhost with `args`; "{F}" in an argument stands for the fixtures directory and "{D}"
// for this directory's test data.
Result panelhost(std::vector<std::string> args)
{
    for (std::string& a : args) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{F}", FIXTURE_DIR}, {"{D}", TEST_DATA_DIR}}) {
            const std::size_t at = a.find(key);
            if (at != std::string::npos) a.replace(at, key.size(), value);
        }
    }
    return run_program(PANELHOST_PATH, args);
}

int lines(const std::string& s)
{
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

struct Case {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    const char* message;  // a substring of stderr (or of stdout when the run succeeds)
};

TEST(PanelhostCli, EveryBadInputGivesItsMessageAndExitCode)
{
    const Case cases[] = {
        // Files that are no gauge module at all.
        {"missing file", {"check", "{F}/no_such_module.gau"}, 1, "no_such_module.gau: cannot open"},
        {"text file", {"check", "{F}/not_a_dll.gau"}, 1, "not_a_dll.gau: not a Windows module (no MZ header)"},
        {"executable, not a DLL", {"check", "{F}/bad_not_dll.gau"}, 1, "bad_not_dll.gau: not a DLL (the image is an executable)"},
        {"64-bit machine", {"check", "{F}/bad_machine.gau"}, 1, "not a 32-bit x86 module (machine 0x8664"},
        {"import not exported", {"check", "{F}/bad_import.gau"}, 1,
         "bad_import.gau: imports EnterCriticalSectioX from KERNEL32.dll, which does not export it"},
        // Exports, Linkage, ImportTable, header.
        {"no ImportTable", {"check", "{F}/bad_no_import_table.gau"}, 1, "does not export ImportTable"},
        {"linkage id", {"check", "{F}/bad_linkage_id.gau"}, 1, "Linkage module id 0x14, expected 0x13"},
        {"two headers", {"check", "{F}/bad_two_headers.gau"}, 1, "Linkage lists more than one gauge header"},
        {"header version", {"check", "{F}/bad_header_version.gau"}, 1, "gauge header version 611, expected 610"},
        {"null name", {"check", "{F}/bad_null_name.gau"}, 1, "gauge header name is null"},
        {"routine in data", {"check", "{F}/bad_routine_in_data.gau"}, 1, "gauge header update routine at RVA 0x"},
        // The element tree.
        {"null callback", {"check", "{F}/bad_null_callback.gau"}, 1, "elem1 update_callback is null"},
        {"scale outside", {"check", "{F}/bad_scale_outside.gau"}, 1, "elem1 scale table points outside the module"},
        {"cycle", {"check", "{F}/bad_cycle.gau"}, 1, "element tree has a cycle: elem1 next_element[0] leads back to elem0"},
        {"element twice", {"check", "{F}/bad_shared_element.gau"}, 1, "element tree reaches elem1 twice (again at elem0 next_element[1])"},
        {"deep tree", {"check", "{F}/bad_deep_tree.gau"}, 1, "element tree deeper than 32 levels"},
        {"scale empty", {"check", "{F}/bad_scale_empty.gau"}, 1, "elem1 scale table is empty"},
        {"scale long", {"check", "{F}/bad_scale_long.gau"}, 1, "elem1 scale table has 5000 entries, more than 1024"},
        {"scale not rising", {"check", "{F}/bad_scale_not_rising.gau"}, 1, "not in rising value: entry 2 (40) after 50"},
        {"failures unended", {"check", "{F}/bad_failures_unended.gau"}, 1, "elem1 failure list is not ended within 64 records"},
        {"unknown element type", {"check", "{F}/bad_element_type.gau"}, 1, "elem1 has element type 5, expected 0"},
        {"read-only needle", {"check", "{F}/bad_read_only_needle.gau"}, 1, "elem1 (needle) lies in a read-only section"},
        // Bitmaps.
        {"missing bitmap", {"check", "{F}/bad_missing_bitmap.gau"}, 1, "elem1: bitmap 0x2001: no such RT_BITMAP resource"},
        {"bitmap header size", {"check", "{F}/bad_bitmap_header_size.gau"}, 1, "bitmap 0x2000: header size 108, expected 40"},
        {"bitmap depth", {"check", "{F}/bad_bitmap_depth.gau"}, 1, "bitmap 0x2000: 4 bits per pixel, expected 8"},
        {"bitmap compression", {"check", "{F}/bad_bitmap_compression.gau"}, 1, "bitmap 0x2000: compression 1, expected none"},
        {"bitmap truncated", {"check", "{F}/bad_bitmap_truncated.gau"}, 1, "bitmap 0x2000: data truncated, 1324 bytes"},
        {"bitmap palette 0", {"check", "{F}/bad_bitmap_palette0.gau"}, 1, "palette entry 0 is (255,0,255), not black"},
        // Module code that misbehaves while it runs.
        {"callback faults", {"check", "{F}/bad_callback_fault.gau"}, 3, "update_callback of elem1 faulted at 0x"},
        {"fault names the access", {"trace", "{F}/bad_callback_fault.gau"}, 3, "(access violation writing 0x"},
        {"fault gives the offset", {"trace", "{F}/bad_callback_fault.gau"}, 3, ") in the module at RVA 0x"},
        {"callback hangs", {"check", "{F}/bad_callback_hang.gau", "--timeout", "0.3"}, 4,
         "update_callback of elem1 did not return within 0.3 s (watchdog)"},
        {"unknown service entry", {"check", "{F}/bad_unused_service.gau"}, 1,
         "module called panel service entry 50, which this host does not offer (called from update_callback of elem1)"},
        {"re-entered update", {"check", "{F}/bad_reentrant.gau"}, 1,
         "element_list_update called while element_list_update is running (called from update_callback of elem1)"},
        {"foreign variable", {"check", "{F}/bad_foreign_variable.gau"}, 1, "lookup_var called with foreign 0x00000100"},
        {"lifecycle routine faults", {"check", "{F}/bad_query_fault.gau"}, 3, "query faulted at 0x"},
        {"entry routine faults while loading", {"check", "{F}/bad_dllmain_fault.gau"}, 3, "DllMain (load) faulted at 0x"},
        {"callback overflows the stack", {"check", "{F}/bad_callback_recursion.gau"}, 3,
         "update_callback of elem1 faulted at 0x"},
        {"stack overflow named", {"check", "{F}/bad_callback_recursion.gau"}, 3, "(stack overflow"},
        {"lifecycle routine hangs", {"check", "{F}/bad_kill_hang.gau", "--timeout", "0.3"}, 4,
         "kill did not return within 0.3 s (watchdog)"},
        {"kill leaves the tree installed", {"check", "{F}/bad_kill_forgets.gau"}, 1,
         "after kill the element tree is still installed (element_list_kill was not called)"},
        {"mouse list unended", {"check", "{F}/bad_mouse_unended.gau"}, 1,
         "mouse list is not ended within 64 records (called from install(arg=0))"},
        // Scripts.
        {"script field count", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_fields.csv"}, 1,
         "bad_fields.csv:3: expected 3 fields (update,token,value), found 2"},
        {"script value", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_value.csv"}, 1,
         "bad_value.csv:3: value 'abc' is not a number"},
        {"script order", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/bad_order.csv"}, 1,
         "bad_order.csv:2: update 1 comes after update 3"},
        {"script missing", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/none.csv"}, 1, "none.csv: cannot open"},
        // Usage.
        {"no arguments", {}, 2, "usage: panelhost check|trace|values|bench MODULE"},
        {"help", {"--help"}, 0, "exit codes: 0 success"},
        {"unknown command", {"draw", "{F}/fixture_gauge.gau"}, 2, "unknown command 'draw'"},
        {"unknown option", {"trace", "{F}/fixture_gauge.gau", "--fast"}, 2, "unknown option '--fast'"},
        {"bad updates", {"trace", "{F}/fixture_gauge.gau", "--updates", "-1"}, 2, "bad --updates '-1'"},
        {"bad var", {"trace", "{F}/fixture_gauge.gau", "--var", "7=fast"}, 2, "bad --var '7=fast'"},
        {"bad timeout", {"trace", "{F}/fixture_gauge.gau", "--timeout", "0"}, 2, "bad --timeout '0'"},
        {"option without value", {"trace", "{F}/fixture_gauge.gau", "--phase"}, 2, "--phase needs a value"},
        {"unknown command alone", {"draw"}, 2, "unknown command 'draw' (panelhost help lists the commands)"},
        {"help of an unknown command", {"help", "draw"}, 2, "unknown command 'draw'"},
        {"option of another command", {"check", "{F}/fixture_gauge.gau", "--out", "x.png"}, 2,
         "check: unknown option '--out' (panelhost check --help)"},
        {"command without a module", {"values"}, 2, "values needs a MODULE (panelhost values --help)"},
        {"token the module never reads", {"values", "{F}/fixture_gauge.gau", "--var", "8=1"}, 2,
         "fixture_gauge.gau: --var 8=1: the module never reads token 8 (it reads 7; --allow-unread sets it anyway)"},
        {"script row for a token never read", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/unread_token.csv"}, 2,
         "unread_token.csv:3: token 9: the module never reads it (it reads 7; --allow-unread sets it anyway)"},
        {"token never read, with a needle of its own", {"render", "{F}/fixture_gauge.gau", "--var", "241=8192", "--out", "x.png"}, 2,
         "the module never reads token 241 (it reads 7;"},
        {"value beyond the largest double", {"values", "{F}/fixture_gauge.gau", "--var", "7=1e999"}, 2, "bad --var '7=1e999'"},
        {"bench of a token never read", {"bench", "{F}/fixture_gauge.gau", "--var", "9=1", "--calls", "10"}, 2,
         "fixture_gauge.gau: --var 9=1: the module never reads token 9 (it reads 7;"},
        {"one token twice", {"values", "{F}/fixture_gauge.gau", "--var", "7=1", "--var", "7=2"}, 2,
         "--var 7 given twice (7=1, then 7=2)"},
        {"bad json placement", {"render", "{F}/fixture_gauge.gau", "--json", "--out", "x.png"}, 2, "render: unknown option '--json'"},
        {"bad tolerance", {"bench", "{F}/fixture_gauge.gau", "--compare", "x.json", "--tolerance", "-1"}, 2,
         "bad --tolerance '-1' (expected a fraction from 0 to 100)"},
        {"tolerance without compare", {"bench", "{F}/fixture_gauge.gau", "--tolerance", "0.2"}, 2, "--tolerance belongs to --compare"},
        {"strict outside check", {"values", "{F}/fixture_gauge.gau", "--strict"}, 2, "values: unknown option '--strict'"},
        // Contradictions a module may hold: warnings of check, errors with --strict.
        {"default size against the dial, strict", {"check", "--strict", "{F}/warn_default_size.gau"}, 1,
         "warn_default_size.gau: default_size 250 differs from the width of the background bitmap 0x1000 (64 x 64)"},
        {"pivot off the dial, strict", {"check", "--strict", "{F}/warn_pivot_outside.gau"}, 1,
         "warn_pivot_outside.gau: elem1 needle pivot (80,32) lies outside the dial (64 x 64)"},
        {"scale point off the dial, strict", {"check", "--strict", "{F}/warn_scale_point_outside.gau"}, 1,
         "warn_scale_point_outside.gau: elem1 scale table #2 point (32,90) lies outside the dial (64 x 64)"},
        {"bench baseline unreadable", {"bench", "{F}/fixture_gauge.gau", "--calls", "10", "--compare", "{D}/data/none.json"}, 1,
         "none.json: cannot open"},
        {"bench baseline not JSON", {"bench", "{F}/fixture_gauge.gau", "--calls", "10", "--compare", "{D}/data/replay.csv"}, 1,
         "replay.csv: not a bench JSON document"},
        // Sound modules pass.
        {"fixture gauge", {"check", "{F}/fixture_gauge.gau"}, 0, "\nfixture_gauge: OK\n"},
        {"raw gauge (the raw fixtures' sound form)", {"check", "{F}/raw_ok.gau"}, 0, "\nraw_gauge: OK\n"},
        {"bench baseline", {"check", "{F}/bench_baseline.gau"}, 0, "\nbench_baseline: OK\n"},
        {"token not read, allowed", {"values", "{F}/fixture_gauge.gau", "--var", "8=1", "--allow-unread"}, 0, "update\telem1:0x2000\n0\t0\n"},
        {"smallest subnormal value", {"values", "{F}/fixture_gauge.gau", "--var", "7=5e-324"}, 0, "\n0\t5e-324\n"},
        {"subnormal in a script", {"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/subnormal.csv"}, 0, "\n0\t1e-310\n"},
        {"modules that contradict themselves still pass", {"check", "{F}/warn_pivot_outside.gau"}, 0, "\nwarn_pivot_outside: OK\n"},
        {"help", {"help"}, 0, "exit codes: 0 success"},
        {"version", {"--version"}, 0, "panelhost 1.0.0"},
#if defined(__clang__)  // panelhost is built by the compiler that builds this test
        {"version names the compiler", {"--version"}, 0, "built with clang "},
#else
        {"version names the compiler", {"--version"}, 0, "built with GCC "},
#endif
        // An export by ordinal only is listed after the named ones; empty address slots are none.
        {"export by ordinal only", {"check", "{F}/ordinal_export.gau"}, 0, "\n  (no name)    rva 0x"},
        {"empty export slots skipped", {"check", "{F}/ordinal_export.gau"}, 0, "data (.data), ordinal 9\nimports:\n"},
    };
    for (const Case& c : cases) {
        const Result r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << "\nstderr: " << r.err;
        const std::string& where = c.exit_code == 0 ? r.out : r.err;
        EXPECT_NE(where.find(c.message), std::string::npos)
            << c.label << ": expected \"" << c.message << "\"\nstdout: " << r.out << "\nstderr: " << r.err;
        if (c.exit_code == 2) {
            EXPECT_EQ(lines(r.err), 1) << c.label << ": a usage error is one line, got\n" << r.err;
        }
        if (c.exit_code != 0) {
            EXPECT_LE(lines(r.err), 2) << c.label << ": one line (and the usage line), got\n" << r.err;
            EXPECT_EQ(r.err.rfind("panelhost: ", 0) == 0 || r.err.rfind("usage: ", 0) == 0, true) << c.label << ": " << r.err;
        }
    }
}

// Help: each command's own options and no other command's.
TEST(PanelhostCli, HelpShowsTheOptionsOfTheCommandAsked)
{
    struct HelpCase {
        const char* label;
        std::vector<std::string> args;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"general help", {"help"}, {"panelhost check", "panelhost render", "panelhost help COMMAND", "exit codes:"}, {"--tolerance"}},
        {"general --help", {"--help"}, {"panelhost check", "panelhost sweep", "exit codes:"}, {}},
        {"help check", {"help", "check"}, {"panelhost check MODULE...", "--strict", "--json", "--allow-unread"}, {"--out", "--scale", "--tolerance"}},
        {"check --help", {"check", "--help"}, {"panelhost check MODULE...", "--strict"}, {"--out", "--baseline"}},
        {"values --help", {"values", "--help"}, {"panelhost values MODULE", "--script FILE", "--json"}, {"--strict", "--out", "--calls"}},
        {"trace --help", {"trace", "--help"}, {"panelhost trace MODULE", "--updates N"}, {"--strict", "--out"}},
        {"bench --help", {"bench", "--help"}, {"panelhost bench MODULE...", "--compare BASELINE.json", "--tolerance"}, {"--strict", "--panel"}},
        {"render --help", {"render", "--help"}, {"panelhost render MODULE", "--panel", "--scale K"}, {"--strict", "--json", "--tolerance"}},
        {"help sweep", {"help", "sweep"}, {"panelhost sweep MODULE", "FROM:TO:STEPS", "--progress"}, {"--json", "--strict"}},
        {"--help after a module", {"sheet", "{F}/fixture_gauge.gau", "--help"}, {"panelhost sheet MODULE"}, {"--strict"}},
    };
    for (const HelpCase& c : cases) {
        const Result r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.label;
        for (const char* p : c.present) EXPECT_NE(r.out.find(p), std::string::npos) << c.label << ": expected \"" << p << "\" in\n" << r.out;
        for (const char* a : c.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << c.label << ": no \"" << a << "\" expected in\n" << r.out;
    }
}

// Several modules, --quiet, and the warnings of check: what reaches each stream.
TEST(PanelhostCli, StreamsCarryVerdictsWarningsAndErrorsOnly)
{
    struct StreamCase {
        const char* label;
        std::vector<std::string> args;
        int exit_code;
        const char* out;  // the whole of stdout, or nullptr: not compared
        std::vector<const char*> err_lines;  // stderr, line by line, each a prefix of its line
    } cases[] = {
        {"two sound modules", {"check", "--quiet", "{F}/fixture_gauge.gau", "{F}/raw_ok.gau"}, 0, "", {}},
        {"worst exit code of several", {"check", "--quiet", "{F}/fixture_gauge.gau", "{F}/bad_callback_hang.gau", "--timeout", "0.3",
                                        "{F}/bad_null_callback.gau"}, 4, "",
         {"panelhost: {F}/bad_callback_hang.gau: update_callback of elem1 did not return",
          "panelhost: {F}/bad_null_callback.gau: elem1 update_callback is null"}},
        {"warning on stderr, verdict kept", {"check", "--quiet", "{F}/warn_default_size.gau"}, 0, "",
         {"panelhost: warning: {F}/warn_default_size.gau: default_size 250 differs from the width of the background bitmap"}},
        {"every contradiction its own line", {"check", "--quiet", "{F}/warn_pivot_outside.gau", "{F}/warn_scale_point_outside.gau"}, 0, "",
         {"panelhost: warning: {F}/warn_pivot_outside.gau: elem1 needle pivot (80,32) lies outside the dial",
          "panelhost: warning: {F}/warn_scale_point_outside.gau: elem1 scale table #2 point (32,90) lies outside the dial"}},
        {"quiet values", {"values", "--quiet", "{F}/fixture_gauge.gau"}, 0, "", {}},
        {"quiet render", {"render", "{F}/fixture_gauge.gau", "--quiet", "--out", "quiet.png"}, 0, "", {}},
        {"progress only when asked", {"values", "{F}/fixture_gauge.gau", "--updates", "3"}, 0, nullptr, {}},
    };
    for (const StreamCase& c : cases) {
        std::vector<std::string> args = c.args;
        const Result r = panelhost(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << "\nstderr: " << r.err;
        if (c.out) {
            EXPECT_EQ(r.out, c.out) << c.label;
        }
        std::vector<std::string> seen;
        for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
            seen.push_back(r.err.substr(start, end - start));
        EXPECT_EQ(seen.size(), c.err_lines.size()) << c.label << ": stderr\n" << r.err;
        for (std::size_t i = 0; i < c.err_lines.size() && i < seen.size(); ++i) {
            std::string want = c.err_lines[i];
            want.replace(want.find("{F}"), 3, FIXTURE_DIR);
            EXPECT_EQ(seen[i].rfind(want, 0), 0u) << c.label << ": line " << i << " expected to start\n" << want << "\nseen\n" << seen[i];
        }
    }
    // Without --quiet, one verdict line per module on stdout, in the order given.
    const Result r = panelhost({"check", "{F}/fixture_gauge.gau", "{F}/bad_callback_fault.gau", "{F}/raw_ok.gau"});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    std::vector<std::string> verdicts;
    for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.out.substr(start, end - start);
        if (line.size() > 4 && (line.compare(line.size() - 4, 4, ": OK") == 0 || line.find(": FAILED") != std::string::npos))
            verdicts.push_back(line);
    }
    const std::vector<std::string> expected = {"fixture_gauge: OK", "bad_callback_fault.gau: FAILED (exit 3)", "raw_gauge: OK"};
    EXPECT_EQ(verdicts, expected) << r.out;
}

// A long sweep tells how far it is, at most once a second; the frames are what it writes.
TEST(PanelhostCli, LongWorkShowsProgressWhenAsked)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    const std::string out = std::string(dir) + "panelhost_progress_sweep";
    const Result r = panelhost({"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:100:2999", "--progress", "--out", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int progress = 0;
    for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.err.substr(start, end - start);
        EXPECT_EQ(line.rfind("sweep: ", 0), 0u) << line;
        EXPECT_NE(line.find(" of 3000 frames, "), std::string::npos) << line;
        ++progress;
    }
    EXPECT_GE(progress, 1) << "no progress line from a sweep of 3000 frames";
    const Result quiet = panelhost({"sweep", "{F}/fixture_gauge.gau", "--var", "7=0:100:2", "--out", out});
    EXPECT_EQ(quiet.err, "") << "progress without --progress, stderr not a terminal";
}

TEST(PanelhostCli, CheckReportsTheFixtureGauge)
{
    const Result r = panelhost({"check", "{F}/fixture_gauge.gau"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const char* expected[] = {
        "ImportTable  rva 0x",  // exports, named and typed, with their ordinals
        "data (.data), ordinal 1",
        "data (.data), ordinal 2",
        "\nimports:\n  KERNEL32.dll (",  // each imported DLL with what the module takes from it
        " VirtualProtect ",
        "\n  msvcrt.dll (",
        "linkage (rva 0x",
        "module id 0x13",
        "version 610, name \"fixture_gauge\", default_size 64",
        "elem0 (rva 0x",
        "static image, resource 0x1000, position (0,0), image offset (0,0), flags 1",
        "elem1 (rva 0x",
        "needle, resource 0x2000, position (32,32), image offset (4,4), flags 3",
        "failure list: null",
        "): empty",
        "source_var token 7",
        "#1 point (60,32)    value 50       angle   90.00 distance   28.00",
        "#2 point (32,60)    value 100      angle  180.00 distance   28.00",
        "ProductName = \"Fixture gauge\"",
        "translation 0x0409 0x04B0",
        "0x2000 (elem1): 40 x 9, stride 40, 8 bits",
        "palette entry 0 (0,0,0)",
        "#0 type 1, box (0,0,0,0), cursor -1, help id 0xF1F1",
        "\ntokens read: 7\n",
    };
    for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
    // Stable from run to run: no absolute addresses of this load.
    EXPECT_EQ(panelhost({"check", "{F}/fixture_gauge.gau"}).out, r.out);
}

TEST(PanelhostCli, ValuesReplayAScriptAtFullPrecision)
{
    // The script also sets token 99, which the fixture never reads.
    const Result r = panelhost({"values", "{F}/fixture_gauge.gau", "--script", "{D}/data/replay.csv", "--allow-unread"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each row applies before its update; the fixture's needle shows variable 7 unchanged.
    EXPECT_EQ(r.out,
              "update\telem1:0x2000\n"
              "0\t25\n"
              "1\tnan\n"
              "2\t1e+300\n"
              "3\t-inf\n"
              "4\t75.5\n");
    const Result more = panelhost({"values", "{F}/fixture_gauge.gau", "--var", "7=0.1", "--updates", "2"});
    EXPECT_EQ(more.out, "update\telem1:0x2000\n0\t0.1\n1\t0.1\n") << more.err;
}

TEST(PanelhostCli, TraceOfTheFixtureMatchesTheGoldenTrace)
{
    const Result r = panelhost({"trace", "{F}/fixture_gauge.gau", "--script", "{D}/data/replay.csv", "--updates", "3",
                             "--install-arg", "7", "--phase", "2", "--allow-unread"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string golden = read_whole_file(TEST_DATA_DIR "/golden/fixture_gauge.trace");
    EXPECT_EQ(r.out, golden) << "to accept a new trace, copy the output above into tests/host/golden/fixture_gauge.trace";
}

TEST(PanelhostCli, BenchPrintsEachCallbackAndTheUpdateBesideTheBaselines)
{
    const Result r = panelhost({"bench", "{F}/fixture_gauge.gau", "--baseline", "{F}/bench_baseline.gau", "--calls", "1000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* e : {"bench fixture_gauge: file ", "bitmap payload ", "baselines: lookup_var callback ",
                          "elem1 update_callback: ", "over 1000 calls, 0 lookup_var per call; ", "x the plain baseline",
                          "x the baseline update"})
        EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
}

}  // namespace
