// The outputs of the three shipped modules and of the sample panel, held byte for byte: check,
// values, trace, render (on the ground and transparent), sheet, sweep and calibrate, as text and
// as --json, each run's exit code, its first error line and every file it writes (a PNG by its
// decoded pixels, any other file by its bytes); and every fixture module's check, its exit code
// and its first lines.
//
// Each row's golden file is tests/host/golden/LABEL.golden. Paths of this tree and of this build
// are written as {SRC}, {BUILD}, {F} (the fixtures) and {T} (the row's output folder), so the
// files hold in any checkout. A row whose output changes on purpose is accepted by running the
// test with GOLDEN_ACCEPT=1 in the environment, which writes the seen text over the golden file
// (and the diff then shows what changed).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files_written.h"
#include "panelhost_runner.h"
#include "png_reader.h"
#include "table_shard.h"

namespace {

const std::string out_root = case_output_dir(TEST_OUTPUT_DIR);

struct Row {
    std::string label;              // also the golden file's name
    std::vector<std::string> args;  // {M} the module or panel, {T} the row's output folder
};

// FNV-1a, 64 bits: enough to tell two outputs apart.
std::uint64_t fnv(const void* data, std::size_t size)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string hex64(std::uint64_t v)
{
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

// Every occurrence of `from` in `s` as `to`.
void replace_all(std::string& s, const std::string& from, const std::string& to)
{
    if (from.empty()) return;
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// A path as panelhost may print it: as given (a Unix path under Wine), or with backslashes.
void replace_path(std::string& s, const std::string& path, const std::string& to)
{
    replace_all(s, path, to);
    std::string back = path;
    std::replace(back.begin(), back.end(), '/', '\\');
    replace_all(s, back, to);
}

std::string normalised(std::string s, const std::string& out)
{
    replace_path(s, out, "{T}");  // first: it lies under the build folder
    replace_path(s, FIXTURE_DIR, "{F}");
    replace_path(s, BUILD_DIR, "{BUILD}");
    replace_path(s, SOURCE_DIR, "{SRC}");
    return s;
}

// The first line, up to what falls as the moment falls: a watchdog's line up to "(watchdog" (a
// module that loops through a service may be stopped inside its callback or between two calls),
// a module thread's fault up to "faulted" (where the thread is when its module goes).
std::string first_line(const std::string& s)
{
    std::string line = s.substr(0, s.find('\n'));
    for (const std::string cut : {"(watchdog", "a thread of the module faulted"}) {
        const std::size_t at = line.find(cut);
        if (at != std::string::npos) return line.substr(0, at + cut.size()) + "...";
    }
    return line;
}

// What a run wrote into its folder, file by file in name order, folders walked into.
std::string written_digest(const std::string& out)
{
    std::string s;
    for (const WrittenFile& f : files_written(out)) {
        if (f.folder) {
            s += "folder " + f.name + "\n";
            continue;
        }
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".png") == 0) {
            const PngImage p = decode_png(f.bytes, 4);
            s += "file " + f.name + ": " +
                 (p.ok ? std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels " +
                             hex64(fnv(p.pixels.data(), p.pixels.size()))
                       : "not a PNG (" + p.error + ")") +
                 "\n";
        } else {
            s += "file " + f.name + ": " + std::to_string(f.bytes.size()) + " bytes " + hex64(fnv(f.bytes.data(), f.bytes.size())) + "\n";
        }
    }
    return s;
}

// The text a row is held to.
std::string seen_text(const Row& row)
{
    const std::string out = out_root + "/" + row.label;
    std::error_code ignored;
    std::filesystem::remove_all(utf8_to_wide(out), ignored);
    CreateDirectoryW(utf8_to_wide(out).c_str(), nullptr);
    std::vector<std::string> args = row.args;
    for (std::string& a : args) replace_all(a, "{T}", out);
    const ProgramRun r = run_program(PANELHOST_PATH, args);
    std::string s = "exit " + std::to_string(r.exit_code) + "\n";
    s += "stderr, first line: " + first_line(r.err) + "\n";
    s += "stdout:\n" + r.out;
    if (!r.out.empty() && r.out.back() != '\n') s += "\n(no line end)\n";
    s += "files:\n" + written_digest(out);
    return normalised(s, out);
}

std::vector<Row> rows()
{
    struct Input {
        const char* name;
        std::string path;
        const char* token;  // the token it reads first
    };
    const Input inputs[] = {
        {"rpm3", RPM3_PATH, "206"},
        {"rpm4", RPM4_PATH, "241"},
        {"fuel_press", FUEL_PATH, "150"},
        {"twin", SOURCE_DIR "/docs/panel/twin.json", "206"},
    };
    std::vector<Row> r;
    for (const Input& in : inputs) {
        const std::string n = in.name, m = in.path, t = in.token;
        r.push_back({n + "_check", {"check", m}});
        r.push_back({n + "_check_json", {"check", m, "--json"}});
        r.push_back({n + "_values", {"values", m, "--var", t + "=12000", "--updates", "6"}});
        r.push_back({n + "_values_json", {"values", m, "--var", t + "=12000", "--updates", "6", "--json"}});
        r.push_back({n + "_trace", {"trace", m, "--var", t + "=8192", "--updates", "2"}});
        r.push_back({n + "_trace_json", {"trace", m, "--var", t + "=8192", "--updates", "2", "--json"}});
        r.push_back({n + "_render", {"render", m, "--var", t + "=9000", "--updates", "8", "--out", "{T}/frame.png"}});
        r.push_back({n + "_render_transparent",
                     {"render", m, "--var", t + "=9000", "--panel", "transparent", "--width", "240", "--out", "{T}/frame.png"}});
        r.push_back({n + "_sheet", {"sheet", m, "--var", t + "=0,8192,16384", "--out", "{T}/sheet.png"}});
        r.push_back({n + "_sweep", {"sweep", m, "--var", t + "=0:16384:4", "--out", "{T}/frames"}});
        r.push_back({n + "_calibrate", {"calibrate", m, "--out", "{T}"}});
        r.push_back({n + "_calibrate_json", {"calibrate", m, "--json", "--out", "{T}"}});
    }
    return r;
}

// Each fixture module's check: its exit code, first error line and last line on stdout.
std::vector<std::string> fixture_modules()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(utf8_to_wide(FIXTURE_DIR), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".gau") names.push_back(utf8_path(it->path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string golden_path(const std::string& label) { return SOURCE_DIR "/tests/host/golden/" + label + ".golden"; }

void expect_golden(const std::string& label, const std::string& seen)
{
    const std::string path = golden_path(label);
    if (std::getenv("GOLDEN_ACCEPT")) {
        ASSERT_TRUE(write_text_file(path, seen)) << path;
        return;
    }
    const std::string golden = read_whole_file(path);
    EXPECT_EQ(seen, golden) << label << ": the output above differs from " << path
                            << " (GOLDEN_ACCEPT=1 writes it there, when the change is meant)";
}

TEST(PanelhostGolden, ShippedModulesAndTheSamplePanelGiveTheirGoldenOutputs)
{
    const std::vector<Row> table = rows();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (row_in_shard(i)) expect_golden(table[i].label, seen_text(table[i]));
}

TEST(PanelhostGolden, EveryFixtureChecksAsBefore)
{
    const std::vector<std::string> names = fixture_modules();
    ASSERT_FALSE(names.empty()) << "no fixture module in " FIXTURE_DIR;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!row_in_shard(i)) continue;
        const ProgramRun r = run_program(PANELHOST_PATH, {"check", "--timeout", "0.5", FIXTURE_DIR "/" + names[i]});
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        const std::string seen = "exit " + std::to_string(r.exit_code) + "\nstderr, first line: " + first_line(r.err) +
                                 "\nstdout, last line: " + out.substr(out.find_last_of('\n') + 1) + "\n";
        const std::string stem = names[i].substr(0, names[i].size() - 4);
        expect_golden("fixture_" + stem, normalised(seen, out_root));
    }
}

}  // namespace
