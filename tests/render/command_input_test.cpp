// Every command on every kind of input, through the real panelhost.exe: a module alone, a panel
// file of that one module, the sample panel (with its variables) and a panel with a faulting
// gauge, in each output form (--out FILE, --out DIR, --out DIR/, --animate, --json). A panel
// gives, gauge by gauge, what its module alone gives: the same lines, exit codes and pixels; no
// line names an option the user did not give; a run that fails leaves no file or folder behind.
// A panel file whose gauge is itself a panel file is refused with its FILE:LINE at once, before
// any child starts; a panel of 64 gauges runs them a gauge at a time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "files_written.h"
#include "panelhost_runner.h"
#include "png_reader.h"
#include "table_shard.h"

namespace {

const std::string out_dir = case_output_dir(OUT_DIR);
const std::string fault_module = FIXTURE_DIR "/bad_callback_fault.gau";
// Sound until its token 7 passes 1000: it passes check and faults once a command drives it.
const std::string driven_fault_module = FIXTURE_DIR "/bad_callback_fault_high.gau";
const std::string twin_panel = SOURCE_DIR "/docs/panel/twin.json";

bool exists(const std::string& path) { return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

void remove_tree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(utf8_to_wide(path), ignored);
}

std::string quoted(const std::string& path)
{
    std::string s = "\"";
    for (char c : path) s += c == '\\' ? std::string("/") : std::string(1, c);
    return s + "\"";
}

// A panel file in out_dir of `gauges` (module path and its [x, y, width]), on the default ground.
std::string write_panel(const std::string& name, int width, int height, const std::vector<std::string>& gauges,
                        const std::string& extra = "")
{
    std::string s = "{\n  \"format\": \"panelhost-panel\",\n  \"version\": 1,\n  \"size\": [" + std::to_string(width) + ", " +
                    std::to_string(height) + "],\n" + extra + "  \"gauges\": [\n";
    for (std::size_t i = 0; i < gauges.size(); ++i) s += "    " + gauges[i] + (i + 1 < gauges.size() ? ",\n" : "\n");
    s += "  ]\n}\n";
    const std::string path = out_dir + "/" + name;
    EXPECT_TRUE(write_text_file(path, s)) << path;
    return path;
}

std::string gauge(const std::string& module, int x, int y, int width)
{
    return "{\"module\": " + quoted(module) + ", \"position\": [" + std::to_string(x) + ", " + std::to_string(y) +
           "], \"width\": " + std::to_string(width) + "}";
}

ProgramRun panelhost(const std::vector<std::string>& args) { return run_panelhost(args, {}, 300000); }

// A run of panelhost in a job of the test's own, whose messages tell each process of the run as
// it starts and ends (panelhost's own, its children and theirs): how many there were, and the
// most alive at once.
struct CountedRun {
    ProgramRun run;
    int processes = 0;
    int most_at_once = 0;
};

CountedRun run_counted(const std::vector<std::string>& args)
{
    CountedRun c;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{job, port};
    EXPECT_TRUE(job && port && SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &link, sizeof link));
    CapturedStreams streams("cio", "cie");
    {
        StartedProgram p(program_command_line(PANELHOST_PATH, args), GetStdHandle(STD_INPUT_HANDLE), streams.out(), streams.err(),
                         CREATE_SUSPENDED);
        EXPECT_TRUE(p.started() && AssignProcessToJobObject(job, p.process()));
        ResumeThread(p.thread());
        int alive = 0;
        for (;;) {
            DWORD message = 0;
            ULONG_PTR key = 0;
            LPOVERLAPPED detail = nullptr;
            // The limit only keeps a run that never ends from holding the suite.
            if (!GetQueuedCompletionStatus(port, &message, &key, &detail, 600000)) {
                ADD_FAILURE() << "no end of the run's processes";
                break;
            }
            if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
                ++c.processes;
                c.most_at_once = std::max(c.most_at_once, ++alive);
            } else if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
                --alive;
            } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
                break;
            }
        }
        c.run.exit_code = p.wait(program_time_limit_ms);
    }
    streams.read(c.run);
    CloseHandle(port);
    CloseHandle(job);
    return c;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The options ("--word") in `text` that are not among `args`.
std::vector<std::string> options_not_given(const std::string& text, const std::vector<std::string>& args)
{
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
        std::size_t end = at + 2;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) ++end;
        const std::string option = text.substr(at, end - at);
        if (option.size() > 2 && std::find(args.begin(), args.end(), option) == args.end()) found.push_back(option);
        at = end;
    }
    return found;
}

// What a run wrote under `path` (a file or a folder): each file's name below it and its content,
// a PNG as its size, its decoded first frame and its count of frames, any other file as bytes.
std::string written(const std::string& path)
{
    std::string s;
    for (const WrittenFile& f : files_written(path)) {
        if (f.folder) {
            s += "folder " + f.name + "\n";
            continue;
        }
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".png") == 0) {
            const PngImage p = decode_png(f.bytes, 4);
            std::size_t frames = 0;
            for (std::size_t at = 0; (at = f.bytes.find("fcTL", at)) != std::string::npos; ++at) ++frames;
            s += "png " + f.name + " " + std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
                 std::to_string(frames) + " animation frames, pixels " +
                 std::string(reinterpret_cast<const char*>(p.pixels.data()), p.pixels.size()) + "\n";
        } else {
            s += "file " + f.name + " " + f.bytes + "\n";
        }
    }
    return s;
}

// A command's run on one input: {IN} stands for the input, {OUT} for where its files go.
struct Form {
    const char* label;
    std::vector<std::string> args;
    const char* out;  // what {OUT} is below the row's folder ("" for no files)
    enum class Compare { text, values, trace, check_text, json_gauge, check_json, exit_code } compare;
};

std::vector<Form> forms(const std::string& token)
{
    using C = Form::Compare;
    const std::string sweep = token + "=0:16384:3";
    return {
        {"check", {"check", "{IN}"}, "", C::check_text},
        {"check --json", {"check", "{IN}", "--json"}, "", C::check_json},
        {"values", {"values", "{IN}", "--var", token + "=9000", "--updates", "5"}, "", C::values},
        {"values --json", {"values", "{IN}", "--var", token + "=9000", "--updates", "5", "--json"}, "", C::json_gauge},
        {"trace", {"trace", "{IN}", "--updates", "2"}, "", C::trace},
        {"trace --json", {"trace", "{IN}", "--updates", "2", "--json"}, "", C::json_gauge},
        {"render --out FILE", {"render", "{IN}", "--var", token + "=12000", "--updates", "6", "--out", "{OUT}"}, "frame.png", C::text},
        {"render --animate", {"render", "{IN}", "--var", token + "=12000", "--updates", "4", "--animate", "{OUT}"}, "anim.png", C::text},
        {"sheet", {"sheet", "{IN}", "--var", token + "=0,8000,16000", "--out", "{OUT}"}, "sheet.png", C::text},
        {"sweep --out DIR", {"sweep", "{IN}", "--var", sweep, "--out", "{OUT}"}, "frames", C::text},
        {"sweep --out DIR/", {"sweep", "{IN}", "--var", sweep, "--out", "{OUT}"}, "frames/", C::text},
        {"sweep --animate", {"sweep", "{IN}", "--var", sweep, "--animate", "{OUT}"}, "sweep.png", C::text},
        {"calibrate", {"calibrate", "{IN}", "--out", "{OUT}"}, "calibration", C::text},
        {"calibrate --json", {"calibrate", "{IN}", "--json", "--out", "{OUT}"}, "calibration", C::json_gauge},
        // Its figures are timings: only how it ends is compared.
        {"bench", {"bench", "{IN}", "--baseline", FIXTURE_DIR "/bench_baseline.gau", "--calls", "10"}, "", C::exit_code},
        {"bench --json", {"bench", "{IN}", "--baseline", FIXTURE_DIR "/bench_baseline.gau", "--calls", "10", "--json"}, "", C::exit_code},
    };
}

struct Seen {
    ProgramRun run;
    std::vector<std::string> args;
    std::string out;    // the output path, "" for none
    std::string files;  // written(out)
};

Seen run_form(const Form& f, const std::string& input, const std::string& folder)
{
    Seen s;
    remove_tree(folder);
    CreateDirectoryW(utf8_to_wide(folder).c_str(), nullptr);
    if (*f.out) s.out = folder + "/" + f.out;
    for (std::string a : f.args) {
        if (a == "{IN}") a = input;
        if (a == "{OUT}") a = s.out;
        s.args.push_back(a);
    }
    s.run = panelhost(s.args);
    // The run's folder, which a calibration names, as one word for both inputs.
    for (std::size_t at; (at = s.run.out.find(folder)) != std::string::npos;) s.run.out.replace(at, folder.size(), "{FOLDER}");
    if (!s.out.empty()) {
        std::string out = s.out;
        if (out.back() == '/') out.pop_back();
        s.files = written(out);
    }
    return s;
}

// The panel's stdout of one gauge (`g`, from 1), with the panel's own marks taken off: values'
// "gN." before each column name, trace's "gN<TAB>" before each line.
std::string gauge_text(const std::string& out, Form::Compare compare, int g)
{
    const std::string tag = "g" + std::to_string(g);
    std::string s;
    if (compare == Form::Compare::trace) {
        for (const std::string& line : lines_of(out))
            if (line.rfind(tag + "\t", 0) == 0) s += line.substr(tag.size() + 1) + "\n";
        return s;
    }
    return out;
}

void expect_no_option_not_given(const Seen& s, const std::string& label)
{
    for (const std::string& o : options_not_given(s.run.err, s.args))
        ADD_FAILURE() << label << ": a line names " << o << ", which was not given\n" << s.run.err;
}

// The panel of one gauge against its module alone.
void expect_panel_of_one(const Form& f, const Seen& module, const Seen& panel, const std::string& label)
{
    EXPECT_EQ(panel.run.exit_code, module.run.exit_code) << label << "\npanel stderr: " << panel.run.err << "\nmodule stderr: "
                                                         << module.run.err;
    expect_no_option_not_given(panel, label);
    using C = Form::Compare;
    switch (f.compare) {
    case C::text:
        EXPECT_EQ(panel.run.out, module.run.out) << label;
        break;
    case C::values: {
        std::vector<std::string> p = lines_of(panel.run.out);
        if (!p.empty()) {
            for (std::size_t at; (at = p[0].find("\tg1.")) != std::string::npos;) p[0].erase(at + 1, 3);
        }
        EXPECT_EQ(p, lines_of(module.run.out)) << label << "\npanel:\n" << panel.run.out << "module:\n" << module.run.out;
        break;
    }
    case C::trace:
        EXPECT_EQ(gauge_text(panel.run.out, f.compare, 1), module.run.out) << label;
        break;
    case C::check_text: {
        // The module's verdict on the gauge, the panel's on itself; "1 gauge", not "1 gauges".
        EXPECT_NE(panel.run.out.find(", 1 gauge\n"), std::string::npos) << label << "\n" << panel.run.out;
        EXPECT_NE(panel.run.out.find(": OK\n"), std::string::npos) << label << "\n" << panel.run.out;
        break;
    }
    case C::json_gauge: {
        const nlohmann::json p = nlohmann::json::parse(panel.run.out, nullptr, false);
        const nlohmann::json m = nlohmann::json::parse(module.run.out, nullptr, false);
        ASSERT_FALSE(p.is_discarded() || m.is_discarded()) << label << "\n" << panel.run.out << "\n" << module.run.out;
        EXPECT_EQ(p["gauges"][0][f.args[0]], m) << label;
        break;
    }
    case C::exit_code:
        break;
    case C::check_json: {
        const nlohmann::json p = nlohmann::json::parse(panel.run.out, nullptr, false);
        const nlohmann::json m = nlohmann::json::parse(module.run.out, nullptr, false);
        ASSERT_FALSE(p.is_discarded() || m.is_discarded()) << label;
        EXPECT_EQ(p["modules"][0], m["modules"][0]) << label;
        break;
    }
    }
    if (!module.out.empty()) {
        EXPECT_FALSE(module.files.empty()) << label << ": the module alone wrote nothing";
        EXPECT_TRUE(panel.files == module.files) << label << ": the panel's files differ from the module's";
    }
}

class CommandByInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateDirectoryA(out_dir.c_str(), nullptr); }
};

// A panel of one RPM gauge at its dial's size on the default ground: every command, every form.
TEST_F(CommandByInput, APanelOfOneGaugeGivesWhatItsModuleGives)
{
    const std::string panel = write_panel("one.json", 283, 284, {gauge(RPM3_PATH, 0, 0, 283)});
    const std::vector<Form> table = forms("206");
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!row_in_shard(i)) continue;
        const Form& f = table[i];
        const std::string folder = out_dir + "/one_" + std::to_string(i);
        const Seen module = run_form(f, RPM3_PATH, folder + "_module");
        const Seen one = run_form(f, panel, folder + "_panel");
        expect_panel_of_one(f, module, one, std::string(f.label) + ", a panel of one gauge");
    }
}

// The values table's columns of gauge `g` (from 1), without their "gN." marks.
std::string gauge_columns(const std::string& out, int g)
{
    const std::vector<std::string> lines = lines_of(out);
    if (lines.empty()) return "";
    std::string tag = "g";
    tag += std::to_string(g);
    tag += '.';
    std::vector<std::size_t> mine;
    std::vector<std::string> header;
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = lines[0].find('\t', start);
        header.push_back(lines[0].substr(start, end == std::string::npos ? end : end - start));
    }
    for (std::size_t c = 1; c < header.size(); ++c)
        if (header[c].rfind(tag, 0) == 0) mine.push_back(c);
    std::string s;
    for (const std::string& line : lines) {
        std::vector<std::string> cells;
        for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = line.find('\t', start);
            cells.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        }
        s += cells[0];
        for (std::size_t c : mine) {
            s += '\t';  // appended: GCC 12 warns falsely about "literal" + std::string&&
            s += c >= cells.size() ? std::string("?") : &line == &lines[0] ? cells[c].substr(tag.size()) : cells[c];
        }
        s += '\n';
    }
    return s;
}

// The sample panel, its variables set for every gauge: each command runs and names only what
// was given; values and trace give each gauge what its module alone gives on the panel's
// variables (a --var of the command line over them).
TEST_F(CommandByInput, TheSamplePanelRunsEveryCommand)
{
    const nlohmann::json twin = nlohmann::json::parse(read_whole_file(twin_panel), nullptr, false);
    ASSERT_FALSE(twin.is_discarded()) << twin_panel;
    const std::vector<Form> table = forms("206");
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!row_in_shard(i)) continue;
        const Form& f = table[i];
        const std::string label = std::string(f.label) + ", the sample panel";
        const Seen s = run_form(f, twin_panel, out_dir + "/twin_" + std::to_string(i));
        EXPECT_EQ(s.run.exit_code, 0) << label << "\nstderr: " << s.run.err;
        expect_no_option_not_given(s, label);
        if (!s.out.empty()) {
            EXPECT_FALSE(s.files.empty()) << label << ": nothing written";
        }
        using C = Form::Compare;
        if (f.compare != C::values && f.compare != C::trace && f.compare != C::json_gauge) continue;
        for (std::size_t g = 0; g < twin["gauges"].size(); ++g) {
            Form alone = f;
            for (const auto& [token, value] : twin["variables"].items())
                if (std::find(f.args.begin(), f.args.end(), token + "=9000") == f.args.end())
                    alone.args.insert(alone.args.end(), {"--var", token + "=" + value.dump()});
            alone.args.push_back("--allow-unread");
            const std::string module = SOURCE_DIR "/docs/panel/" + twin["gauges"][g]["module"].get<std::string>();
            const Seen m = run_form(alone, module, out_dir + "/twin_" + std::to_string(i) + "_gauge");
            ASSERT_EQ(m.run.exit_code, 0) << label << ", gauge " << g + 1 << " alone: " << m.run.err;
            const std::string gauge_label = label + ", gauge " + std::to_string(g + 1);
            if (f.compare == C::values) {
                EXPECT_EQ(gauge_columns(s.run.out, static_cast<int>(g) + 1), m.run.out) << gauge_label;
            } else if (f.compare == C::trace) {
                EXPECT_EQ(gauge_text(s.run.out, C::trace, static_cast<int>(g) + 1), m.run.out) << gauge_label;
            } else {
                const nlohmann::json p = nlohmann::json::parse(s.run.out, nullptr, false);
                const nlohmann::json one = nlohmann::json::parse(m.run.out, nullptr, false);
                ASSERT_FALSE(p.is_discarded() || one.is_discarded()) << gauge_label;
                EXPECT_EQ(p["gauges"][g][f.args[0]], one) << gauge_label;
            }
        }
    }
}

// A panel with a faulting gauge: the exit code and the line of that module alone, and nothing
// left behind; a gauge that faults from its first update, and one that faults only once the
// command drives it (after a sweep's folder is made, say).
TEST_F(CommandByInput, APanelWithAFaultingGaugeFailsAsItsModuleAndLeavesNothing)
{
    struct Faulting {
        const char* label;
        std::string module;
        std::string panel;
    } faulting[] = {
        {"a panel with a faulting gauge", fault_module,
         write_panel("fault.json", 400, 300, {gauge(RPM3_PATH, 0, 0, 200), gauge(fault_module, 210, 0, 64)})},
        {"a panel with a gauge that faults once driven", driven_fault_module,
         write_panel("driven.json", 400, 300, {gauge(RPM3_PATH, 0, 0, 200), gauge(driven_fault_module, 210, 0, 64)})},
    };
    const std::vector<Form> table = forms("7");
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!row_in_shard(i)) continue;
        const Form& f = table[i];
        for (const Faulting& fault : faulting) {
            const std::string label = std::string(f.label) + ", " + fault.label;
            const std::string folder = out_dir + "/fault_" + std::to_string(i) + "_" + std::to_string(&fault - faulting);
            const Seen module = run_form(f, fault.module, folder + "_module");
            const Seen s = run_form(f, fault.panel, folder + "_panel");
            EXPECT_EQ(s.run.exit_code, module.run.exit_code) << label << "\nstderr: " << s.run.err;
            if (fault.module == fault_module) {
                EXPECT_EQ(s.run.exit_code, 3) << label;
            }
            if (module.run.exit_code == 0) continue;  // the command did not drive the gauge
            const std::vector<std::string> mine = lines_of(s.run.err), alone = lines_of(module.run.err);
            ASSERT_FALSE(mine.empty() || alone.empty()) << label;
            EXPECT_EQ(mine.back(), alone.back()) << label;
            expect_no_option_not_given(s, label);
            for (const std::string& made : {s.out, module.out}) {
                if (made.empty()) continue;
                std::string out = made;
                if (out.back() == '/') out.pop_back();
                EXPECT_FALSE(exists(out)) << label << ": " << out << " was left behind";
            }
        }
    }
}

// A gauge of a panel file must be a gauge module: a panel file there, the panel itself or
// another, is refused with FILE:LINE before any child starts; as are other faults of the file.
TEST_F(CommandByInput, APanelFileIsRefusedWithItsLine)
{
    const std::string inner = write_panel("inner.json", 300, 300, {gauge(RPM3_PATH, 0, 0, 200)});
    const std::string self_path = out_dir + "/self.json";
    write_panel("self.json", 64, 64, {"{\"module\": \"self.json\", \"position\": [0, 0]}"});
    const std::string nested = write_panel("nested.json", 400, 300, {gauge(RPM3_PATH, 0, 0, 100), gauge(inner, 100, 0, 100)});
    const std::string twice = write_panel("twice.json", 300, 300, {gauge(RPM3_PATH, 0, 0, 200)},
                                          "  \"variables\": {\"7\": 1,\n                \"07\": 2},\n");
    struct Case {
        const char* label;
        std::string panel;
        std::string message;
    } cases[] = {
        {"a panel naming itself", self_path, self_path + ":6: gauge 1's module 'self.json' is a panel file, not a gauge module"},
        {"a panel naming another panel", nested, nested + ":7: gauge 2's module '" + inner + "' is a panel file, not a gauge module"},
        {"a token spelled twice in the variables", twice, twice + ":6: variable '07' is token 7 again (given as '7' on line 5)"},
    };
    for (const Case& c : cases)
        for (const char* command : {"check", "render", "values", "sweep"}) {
            std::vector<std::string> args = {command, c.panel};
            if (std::string(command) == "render") args.insert(args.end(), {"--out", out_dir + "/refused.png"});
            if (std::string(command) == "sweep") args.insert(args.end(), {"--var", "206=0:1:1", "--out", out_dir + "/refused"});
            const std::string label = std::string(c.label) + ", " + command;
            const CountedRun counted = run_counted(args);
            const ProgramRun& r = counted.run;
            EXPECT_EQ(counted.processes, 1) << label << ": refused only after starting children";
            EXPECT_EQ(r.exit_code, 2) << label << "\nstderr: " << r.err;
            const std::vector<std::string> lines = lines_of(r.err);
            ASSERT_EQ(lines.size(), 1u) << label << ": one line\n" << r.err;
            EXPECT_EQ(lines[0], "panelhost: " + c.message) << label;
            EXPECT_FALSE(exists(out_dir + "/refused.png") || exists(out_dir + "/refused")) << label << ": output left behind";
        }
}

// The largest panel runs, a gauge at a time: its panelhost and the child that one supervises,
// for the module's check and then for the gauge's render, never more processes than that at
// once, and no more than those in all. Its sweep and its sheet drive every gauge at once through
// the one run: one child per gauge, started once for the whole run, never more at once than that.
TEST_F(CommandByInput, APanelOfSixtyFourGaugesRunsAGaugeAtATime)
{
    constexpr int gauges = 64;
    std::vector<std::string> entries;
    for (int i = 0; i < gauges; ++i)  // widths of their own: 64 renders, not one shared
        entries.push_back(gauge(FIXTURE_DIR "/fixture_gauge.gau", (i % 8) * 128, (i / 8) * 128, 33 + i));
    const std::string panel = write_panel("sixty_four.json", 1024, 1024, entries);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* out;   // on stdout
        int most_at_once;  // processes alive at once, at most
        int processes;     // in all: exactly (> 0) or at most (< 0)
    } cases[] = {
        {"check", {"check", panel}, "1024 x 1024, 64 gauges\n", 3, -(1 + 4 * gauges)},
        {"render", {"render", panel, "--var", "7=50", "--out", out_dir + "/sixty_four.png"}, "", 3, -(1 + 4 * gauges)},
        // panelhost, the module's check, and a child per gauge for the 4 frames of the sweep.
        {"sweep", {"sweep", panel, "--var", "7=0:60:3", "--out", out_dir + "/sixty_four_frames"}, "", 1 + gauges, 1 + 1 + gauges},
        // A sheet loads every gauge's module afresh for each value, in the gauge's one child.
        {"sheet", {"sheet", panel, "--var", "7=0,50", "--out", out_dir + "/sixty_four_sheet.png"}, "", 1 + gauges, 1 + 1 + gauges},
    };
    for (const Case& c : cases) {
        const CountedRun r = run_counted(c.args);
        EXPECT_EQ(r.run.exit_code, 0) << c.label << ": " << r.run.err;
        EXPECT_NE(r.run.out.find(c.out), std::string::npos) << c.label << ": expected \"" << c.out << "\" in\n" << r.run.out;
        EXPECT_LE(r.most_at_once, c.most_at_once) << c.label << ": expected at most " << c.most_at_once << " processes at once";
        if (c.processes > 0)
            EXPECT_EQ(r.processes, c.processes) << c.label << ": expected panelhost, the module's check and a child per gauge";
        else
            EXPECT_LE(r.processes, -c.processes) << c.label << ": panelhost, and for each gauge its check and its command";
    }
    for (int k = 0; k < 4; ++k) {
        const PngImage f = read_png_file(out_dir + "/sixty_four_frames/frame_000" + std::to_string(k) + ".png", 4);
        EXPECT_TRUE(f.ok && f.width == 1024 && f.height == 1024) << "sweep frame " << k << ": " << f.error;
    }
    const PngImage p = read_png_file(out_dir + "/sixty_four.png", 4);
    EXPECT_TRUE(p.ok && p.width == 1024 && p.height == 1024) << p.error;
}

// A bench's text with every number (a run of digits and points) as '#': its measured times differ
// from run to run, its words and lines do not.
std::string masked(const std::string& text)
{
    std::string s;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            s += text[i++];
            continue;
        }
        while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
        s += '#';
    }
    return s;
}

// A JSON document with every fractional number (a measured time or ratio) as 0.0: its keys in
// their order, its strings and whole numbers as they are.
nlohmann::ordered_json shape(nlohmann::ordered_json j)
{
    if (j.is_number_float()) return 0.0;
    if (j.is_structured())
        for (auto& v : j) v = shape(v);
    return j;
}

nlohmann::ordered_json parsed(const std::string& text) { return nlohmann::ordered_json::parse(text, nullptr, false); }

// bench of modules is a panel of them: each module is timed in a child of its own (beside the
// baseline module, in that one process), their text and documents are joined in order into what
// the run of the modules in one process gave, and --compare judges the joined document, a figure
// found worse measured again by a child of its module alone. A baseline document that cannot be
// compared with, and --compare of a panel file, are refused before any child starts.
TEST_F(CommandByInput, BenchOfModulesTimesEachInAChildOfItsOwnAndJoinsThem)
{
    // Two small modules, one whose callback calls lookup_var and one whose callback does not.
    const std::string fixture = FIXTURE_DIR "/fixture_gauge.gau", other = FIXTURE_DIR "/lookup_only.gau";
    // Rounds of 500 calls: each figure the fastest of 33 rounds, judged by its ratio.
    const std::vector<std::string> timing = {"--baseline", FIXTURE_DIR "/bench_baseline.gau", "--calls", "500"};
    const auto bench = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "bench");
        args.insert(args.end(), timing.begin(), timing.end());
        return args;
    };
    const std::string folder = out_dir + "/bench_modules";
    remove_tree(folder);
    CreateDirectoryW(utf8_to_wide(folder).c_str(), nullptr);
    // Each module alone, and the document the comparisons are made against.
    const ProgramRun fixture_text = panelhost(bench({fixture})), other_text = panelhost(bench({other}));
    const ProgramRun fixture_json = panelhost(bench({fixture, "--json"})), other_json = panelhost(bench({other, "--json"}));
    const ProgramRun fault_alone = panelhost(bench({fault_module}));
    for (const ProgramRun* r : {&fixture_text, &other_text, &fixture_json, &other_json})
        ASSERT_EQ(r->exit_code, 0) << "a module's bench alone: " << r->err;
    const nlohmann::ordered_json one = parsed(fixture_json.out), other_doc = parsed(other_json.out);
    ASSERT_FALSE(one.is_discarded() || other_doc.is_discarded()) << fixture_json.out << other_json.out;
    nlohmann::ordered_json joined = one;
    joined["modules"].push_back(other_doc["modules"][0]);
    const std::string document = folder + "/bench_two.json", not_bench = folder + "/not_bench.json";
    ASSERT_TRUE(write_text_file(document, joined.dump()) && write_text_file(not_bench, "figures, not JSON\n"));
    // The slowed callback under the fixture gauge's name: its figure is found worse each time, by
    // about 15 to 20 times; a tolerance of 4 (400 %) lets no load of the machine fail another.
    const std::string slowed = folder + "/slowed/fixture_gauge.gau";
    CreateDirectoryW(utf8_to_wide(folder + "/slowed").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(utf8_to_wide(FIXTURE_DIR "/slow_callback.gau").c_str(), utf8_to_wide(slowed).c_str(), FALSE));

    const std::string within = "# figures within # % of bench_two.json\n";
    struct Row {
        const char* label;
        std::vector<std::string> args;
        int exit_code;
        const char* out_kind;   // "text": `out` masked; "json": `json` shaped; "failure": a failure document; "": not looked at
        std::string out;        // the expected stdout, masked
        nlohmann::ordered_json json;
        std::string err_start;  // the start of stderr's last line ("": stderr empty)
        int processes;          // panelhost and a child each module, or at least as many with `more`
        bool more;              // a figure found worse is measured again, in a child of its own
    } rows[] = {
        {"a module alone", bench({fixture}), 0, "text", masked(fixture_text.out), {}, "", 2, false},
        {"two modules: each one's text in turn", bench({fixture, other}), 0, "text", masked(fixture_text.out + other_text.out),
         {}, "", 3, false},
        {"two modules --json: one document of their figures", bench({fixture, other, "--json"}), 0, "json", "", shape(joined),
         "", 3, false},
        {"--compare within its tolerance", bench({fixture, other, "--compare", document, "--tolerance", "4"}), 0, "text",
         masked(fixture_text.out + other_text.out) + within, {}, "", 3, true},
        {"--compare --json within its tolerance", bench({fixture, other, "--compare", document, "--tolerance", "4", "--json"}), 0,
         "json", "", shape(joined), "", 3, true},
        {"--compare of a slowed callback: its line", bench({slowed, other, "--compare", document, "--tolerance", "4"}), 1, "", "", {},
         "panelhost: fixture_gauge.gau: elem1 update_callback: ", 5, true},
        {"--compare --json of a slowed callback: the failure's document",
         bench({slowed, other, "--compare", document, "--tolerance", "4", "--json"}),
         1, "failure", "", {}, "panelhost: fixture_gauge.gau: elem1 update_callback: ", 5, true},
        {"a baseline that is no bench document: refused before any module runs", bench({fixture, other, "--compare", not_bench}),
         1, "text", "", {}, "panelhost: " + not_bench + ": not JSON, so not a bench JSON document (panelhost bench --json)", 1, false},
        {"the second module faults: the first's text, then the fault's line", bench({fixture, fault_module}), 3, "text",
         masked(fixture_text.out), {}, lines_of(fault_alone.err).empty() ? "?" : lines_of(fault_alone.err).back(), 3, false},
        {"--compare of a panel file: refused before any child starts", bench({twin_panel, "--compare", document}), 2, "text", "", {},
         "panelhost: --compare: a panel's frame time is not timed in turn with the baseline module", 1, false},
    };
    for (const Row& row : rows) {
        const CountedRun c = run_counted(row.args);
        const ProgramRun& r = c.run;
        EXPECT_EQ(r.exit_code, row.exit_code) << row.label << ": expected exit " << row.exit_code << ", saw " << r.exit_code
                                              << "\nstderr:\n" << r.err;
        if (row.more) {
            EXPECT_GE(c.processes, row.processes) << row.label << ": expected at least " << row.processes
                                                  << " processes (panelhost, a child for each module's bench), saw " << c.processes;
        } else {
            EXPECT_EQ(c.processes, row.processes) << row.label << ": expected " << row.processes
                                                  << " processes (panelhost, a child for each module's bench), saw " << c.processes;
        }
        const int at_once = row.processes == 1 ? 1 : 2;
        EXPECT_LE(c.most_at_once, at_once) << row.label << ": expected at most " << at_once
                                           << " processes at once (one module's child at a time), saw " << c.most_at_once;
        const std::vector<std::string> err = lines_of(r.err);
        const std::string kind = row.out_kind;
        if (kind == "text") {
            EXPECT_EQ(masked(r.out), row.out) << row.label << ": stdout with its numbers as '#'";
        } else if (kind == "json") {
            const nlohmann::ordered_json seen = parsed(r.out);
            EXPECT_EQ(seen.is_discarded() ? nlohmann::ordered_json() : shape(seen), row.json)
                << row.label << ": expected one document of the modules' figures in turn, saw:\n" << r.out;
        } else if (kind == "failure") {
            const nlohmann::ordered_json seen = parsed(r.out);
            EXPECT_TRUE(!seen.is_discarded() && seen.value("verdict", "") == "FAILED" && seen.value("exit_code", 0) == row.exit_code &&
                        !err.empty() && "panelhost: " + seen.value("error", "") == err.back())
                << row.label << ": expected the failure's document of its last line, saw:\n" << r.out;
        }
        if (row.err_start.empty()) {
            EXPECT_TRUE(err.empty()) << row.label << ": expected nothing on stderr, saw:\n" << r.err;
        } else {
            EXPECT_TRUE(!err.empty() && err.back().rfind(row.err_start, 0) == 0)
                << row.label << ": expected stderr's last line to start '" << row.err_start << "', saw:\n" << r.err;
        }
    }
}

}  // namespace
