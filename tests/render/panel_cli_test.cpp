// Panel files through the real panelhost.exe: a bad panel is one line with its exit code; a
// panel's render is, pixel for pixel, each gauge's own render at its width laid on the
// background; a faulting gauge among good ones is named and gives its exit code; check reports
// the layout; values and trace give each gauge's own output, grouped by gauge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelhost_runner.h"
#include "png_reader.h"
#include "table_shard.h"

namespace {

// Every path the tests write is built from this string, and several tests write fixed names such
// as compose.json again and again, so two cases running at once must not share the folder.
const std::string out_dir = case_output_dir(OUT_DIR);  // one of its own for each CTest case
const std::string fault_module = FIXTURE_DIR "/bad_callback_fault.gau";
const std::string fixture_module = FIXTURE_DIR "/fixture_gauge.gau";
// A copy of rpm.3 under a path beyond any ANSI code page, named relative to the panels.
const std::string non_ascii_dir = "計器";
const std::string non_ascii_module = "計器/速度計 3.gau";

class PanelCli : public ::testing::Test {
protected:
    // Runs once, before the first PanelCli test of the process. The results of the directory calls
    // are ignored because the directories may be left from an earlier run, and FALSE in CopyFileW
    // lets the copy replace an old one. Only the copy is asserted, which also fails if the
    // directories are not there. The wide calls are needed for the non-ASCII name, which the ANSI
    // ones could not carry in each code page.
    static void SetUpTestSuite()
    {
        CreateDirectoryA(out_dir.c_str(), nullptr);
        CreateDirectoryW(utf8_to_wide(out_dir + "/" + non_ascii_dir).c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(utf8_to_wide(RPM3_PATH).c_str(), utf8_to_wide(out_dir + "/" + non_ascii_module).c_str(), FALSE));
    }
};

// A panel file in out_dir; returns its path.
std::string panel(const std::string& name, const std::string& text)
{
    const std::string path = out_dir + "/" + name;
    // EXPECT, not ASSERT: an ASSERT macro returns without a value, so it does not compile in a
    // function that returns a string.
    EXPECT_TRUE(write_text_file(path, text)) << path;
    return path;
}

// One entry of the panel's gauges array. A width of 0 leaves the key out, so the panel file then
// gives no width at all. The module goes in without JSON escaping, so it must hold no backslash or
// quote.
std::string gauge(const std::string& module, int x, int y, int width = 0)
{
    return "{\"module\": \"" + module + "\", \"position\": [" + std::to_string(x) + ", " + std::to_string(y) + "]" +
           (width ? ", \"width\": " + std::to_string(width) : "") + "}";
}

std::string panel_text(int width, int height, const std::vector<std::string>& gauges, const std::string& extra = "")
{
    std::string s = "{\n  \"format\": \"panelhost-panel\",\n  \"version\": 1,\n  \"size\": [" + std::to_string(width) + ", " +
                    std::to_string(height) + "],\n" + extra + "  \"gauges\": [\n";
    // A comma follows each entry but the last, as JSON allows no trailing comma.
    for (std::size_t i = 0; i < gauges.size(); ++i) s += "    " + gauges[i] + (i + 1 < gauges.size() ? ",\n" : "\n");
    return s + "  ]\n}\n";
}

ProgramRun panelhost(const std::vector<std::string>& args) { return run_panelhost(args, {}, 120000); }

// Counts the places where the program's prefix occurs and is not followed by "warning: ", so
// warnings may stand beside the one error. The prefix counts in the middle of a line too.
int error_lines(const std::string& err)
{
    int n = 0;
    // Stepping one past each match is enough to find the next one. The compared text is 20
    // characters long; near the end of err, compare takes what is left, which then differs and
    // counts as an error.
    for (std::size_t at = 0; (at = err.find("panelhost: ", at)) != std::string::npos; ++at)
        if (err.compare(at, 20, "panelhost: warning: ") != 0) ++n;
    return n;
}

std::string last_line(const std::string& s)
{
    std::string t = s;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    // With no newline left, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string
    // is returned. Empty input gives an empty string.
    return t.substr(t.find_last_of('\n') + 1);
}

// Straight RGBA, whatever the file holds (its own channels in .channels).
PngImage decode(const std::string& path) { return read_png_file(path, 4); }

// Runs each row under each of its commands and holds the result to the same rules: the exit code,
// the message in the last line of stderr, and exactly one error line.
TEST_F(PanelCli, BadPanelsAreOneLineWithTheirExitCode)
{
    const std::string good = gauge(RPM3_PATH, 0, 0, 150);
    struct Case {
        const char* label;
        // When empty, nothing is written and the run gets the path of a panel that does not exist.
        std::string file;  // panel file name in out_dir, written from text
        std::string text;
        std::vector<std::string> options;  // after COMMAND PANEL
        // In these rows 1 goes with a file that cannot be opened, be it a module or the panel
        // itself, and 2 with a wrong panel file or wrong options.
        int exit_code;
        std::string message;
        // A row that names no commands runs under these three. Rows whose options suit only some
        // commands give their own list.
        std::vector<std::string> commands = {"check", "render", "values"};
    };
    // The geometry rows sit on the limits. A gauge at x = 300 on a 300-wide panel is off it, since
    // the columns run from 0 to 299; one at x = 160 with width 150 ends at 310 and so reaches past
    // the edge, though its height of 151 fits in 200. The token message is cut after 206, so the
    // rest of the token list is not pinned.
    const Case cases[] = {
        {"syntax error", "syntax.json", "{\n  \"format\": \"panelhost-panel\"\n  \"version\": 1\n}\n", {}, 2,
         "syntax.json:3: expected ',' or '}'"},
        {"unknown key", "unknown.json", panel_text(300, 200, {good}, "  \"scale\": 2,\n"), {}, 2,
         "unknown.json:5: unknown key 'scale' in the panel"},
        {"a missing module", "missing.json", panel_text(300, 200, {good, gauge("no_such_gauge.gau", 160, 0)}), {}, 1,
         "no_such_gauge.gau: cannot open"},
        {"a gauge off the panel", "off.json", panel_text(300, 200, {good, gauge(RPM4_PATH, 300, 0)}), {}, 2,
         "off.json:7: gauge 2 at [300, 0] lies off the 300 x 200 panel"},
        {"a gauge reaching past the edge", "past.json", panel_text(300, 200, {good, gauge(RPM4_PATH, 160, 0, 150)}), {}, 2,
         "past.json:7: gauge 2 (VOK_QB7.rpm.4.gau), 150 x 151 at [160, 0], reaches past the 300 x 200 panel"},
        {"a huge size", "huge.json", panel_text(100000, 200, {good}), {}, 2,
         "huge.json:4: the panel's size 100000 is not a whole number from 1 to 8192"},
        {"a huge gauge", "huge_gauge.json", panel_text(300, 200, {gauge(RPM3_PATH, 0, 0, 1000000)}), {}, 2,
         "huge_gauge.json:6: gauge 1's width 1000000 is not a whole number from 1 to 4096"},
        {"a missing panel file", "", "", {}, 1, "no_such_panel.json: cannot open"},
        {"a token no gauge reads", "token.json", panel_text(300, 200, {good}), {"--var", "999=1"}, 2,
         "token.json: --var 999=1: no gauge of the panel reads token 999 (they read 1, 206", {"check", "render", "values"}},
        {"a panel with a module", "with.json", panel_text(300, 200, {good}), {RPM4_PATH}, 2, "a panel file stands alone", {"check"}},
        {"a scale", "scaled.json", panel_text(300, 200, {good}), {"--scale", "2"}, 2,
         "--scale: a panel's gauges take their background and sizes from the panel file", {"render", "sheet"}},
    };
    for (const Case& c : cases) {
        // The row number comes from the address of c, so the loop must bind a reference; a copy
        // would not lie in the array.
        if (!row_in_shard(static_cast<std::size_t>(&c - cases))) continue;
        const std::string path = c.file.empty() ? out_dir + "/no_such_panel.json" : panel(c.file, c.text);
        for (const std::string& command : c.commands) {
            std::vector<std::string> args = {command, path};
            // The options follow the panel's path directly, so in the row "a panel with a module"
            // the module becomes a second positional argument beside the panel.
            args.insert(args.end(), c.options.begin(), c.options.end());
            // render and sheet get an output file, and sheet a variable with two values as well,
            // so that the fault under test is the one reported and not a missing argument.
            if (command == "render") args.insert(args.end(), {"--out", out_dir + "/bad.png"});
            if (command == "sheet") args.insert(args.end(), {"--var", "206=0,1", "--out", out_dir + "/bad.png"});
            const ProgramRun r = panelhost(args);
            const std::string label = std::string(c.label) + ", " + command;
            // The verdict line is asked for only when the panel file itself is at fault. Rows with
            // options fail over the command line and are held to stderr and the exit code alone.
            if (command == "check" && c.options.empty()) {
                EXPECT_NE(r.out.find("FAILED (exit " + std::to_string(c.exit_code) + ")\n"), std::string::npos)
                    << label << ": no verdict in\n" << r.out;
            }
            EXPECT_EQ(r.exit_code, c.exit_code) << label << "\nstderr: " << r.err;
            EXPECT_NE(last_line(r.err).find(c.message), std::string::npos)
                << label << ": expected \"" << c.message << "\" in the last line of\n" << r.err;
            EXPECT_EQ(error_lines(r.err), 1) << label << ": one error line\n" << r.err;
            // check writes its report to stdout even when the panel fails; the other commands must
            // leave stdout empty.
            if (command != "check") {
                EXPECT_EQ(r.out, "") << label;
            }
        }
    }
}

TEST_F(PanelCli, CheckJsonOfABadPanelIsOneDocument)
{
    const std::string path = panel("json_syntax.json", "{\n  \"gauges\": [,]\n}\n");
    const ProgramRun r = panelhost({"check", path, "--json"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // With exceptions off, a parse error gives a discarded value instead of throwing. The parser
    // also rejects text after the first document, so this proves that stdout holds one document
    // and nothing more.
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "not one JSON document:\n" << r.out;
    EXPECT_EQ(doc["format"], "panelhost-check");
    EXPECT_EQ(doc["panel"]["verdict"], "FAILED");
    EXPECT_EQ(doc["panel"]["exit_code"], 2);
    EXPECT_NE(doc["panel"]["error"].get<std::string>().find("json_syntax.json:2: expected a value, found ','"), std::string::npos)
        << doc.dump();
    EXPECT_EQ(error_lines(r.err), 1) << r.err;
}

// A panel's ground pixels; background_bmp: a 24-bit BMP of the panel's size, or none.
std::vector<unsigned char> ground(int width, int height, const unsigned char colour[3], const std::vector<unsigned char>* image)
{
    std::vector<unsigned char> p(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        // The image is read at the same index as p, so it must be RGBA of the same size with the
        // top row first, as gradient_bmp returns it, and not the bytes of the BMP file. A null
        // image means the plain colour.
        for (int ch = 0; ch < 3; ++ch) p[i + ch] = image ? (*image)[i + ch] : colour[ch];
        p[i + 3] = 255;
    }
    return p;
}

// A 24-bit bottom-up BMP of a diagonal gradient, and its pixels top row first.
std::string gradient_bmp(int width, int height, std::vector<unsigned char>& rgba)
{
    // BMP rows are padded to a multiple of 4 bytes. A width of 5 needs 15 bytes and gets (15 + 3)
    // & ~3 = 16; a width of 700 needs 2100 and gets no padding.
    const int stride = (width * 3 + 3) & ~3;
    // 54 bytes are the 14-byte file header and the 40-byte info header. The zero fill also
    // supplies the row padding and the header fields not set below, among them compression, where
    // 0 means uncompressed.
    std::string f(54 + static_cast<std::size_t>(stride) * height, '\0');
    // Writes the value low byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, static_cast<std::uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which the row order used below must
    // match.
    put32(22, static_cast<std::uint32_t>(height));
    f[26] = 1, f[28] = 24;
    // Filling with 255 sets the alpha; the loop overwrites only the three colour channels.
    rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(x * 255 / width), static_cast<unsigned char>(y * 255 / height), 90};
            for (int ch = 0; ch < 3; ++ch) rgba[(static_cast<std::size_t>(y) * width + x) * 4 + ch] = rgb[ch];
            // The top row goes last in the file: for 700 x 330, y = 0 starts at 54 + 329 * 2100 =
            // 690954, and y = 329 at 54.
            const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * stride + x * 3;
            // BMP stores a pixel as blue, green, red.
            f[at] = static_cast<char>(rgb[2]), f[at + 1] = static_cast<char>(rgb[1]), f[at + 2] = static_cast<char>(rgb[0]);
        }
    return f;
}

// Renders the panel in one run, then builds the expected picture here from a separate transparent
// render of each gauge, and compares the two channel by channel with no tolerance.
TEST_F(PanelCli, APanelIsEachGaugesOwnRenderOnTheBackground)
{
    struct Gauge {
        std::string module;  // as the panel names it
        std::string path;    // as a single render opens it
        // A width of 0 is left out of both the panel file and the single render, so both use the
        // gauge's own default.
        int x, y, width;
    };
    std::vector<unsigned char> gradient;
    ASSERT_TRUE(write_text_file(out_dir + "/ground.bmp", gradient_bmp(700, 330, gradient)));
    struct Case {
        const char* label;
        std::string background;  // "" none, "#RRGGBB", or "ground.bmp"
        std::vector<Gauge> gauges;
        std::vector<std::string> vars;   // on the panel and on each single render alike
        std::vector<std::string> options;
    };
    const std::string non_ascii = out_dir + "/" + non_ascii_module;
    // The gauges are listed in drawing order. In the second row the fuel gauge covers x from 200
    // to 499 and the next one starts at 450, 100, so a wrong order can show in the pixels.
    const Case cases[] = {
        {"three modules at fractional and whole widths on a colour",
         "#2A3038",
         {{RPM3_PATH, RPM3_PATH, 10, 20, 240}, {RPM4_PATH, RPM4_PATH, 260, 20, 283}, {FUEL_PATH, FUEL_PATH, 560, 60, 130}},
         {"206=14336", "241=13926.4", "150=12288"},
         {}},
        {"overlapping, nearest, on an image, a non-ASCII path",
         "ground.bmp",
         {{non_ascii_module, non_ascii, 0, 0, 0}, {FUEL_PATH, FUEL_PATH, 200, 10, 300}, {RPM4_PATH, RPM4_PATH, 450, 100, 99}},
         {"206=3000", "150=20000"},
         {"--nearest", "--updates", "3"}},
        {"one module twice, at two widths",
         "#2A3038",
         {{RPM3_PATH, RPM3_PATH, 10, 20, 240}, {RPM3_PATH, RPM3_PATH, 300, 40, 150}},
         {"206=9011.2"},
         {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> entries;
        for (const Gauge& g : c.gauges) entries.push_back(gauge(g.module, g.x, g.y, g.width));
        std::string extra;
        if (!c.background.empty()) extra = "  \"background\": \"" + c.background + "\",\n";
        std::string vars;
        for (const std::string& v : c.vars) {
            // Built by appending: GCC 12 warns falsely about `"literal" + std::string&&`.
            if (!vars.empty()) vars += ", ";
            vars += '"';
            // Turns the command-line form into a JSON member: 206=14336 becomes "206": 14336. The
            // panel thus gets from its file the same values the single renders get through --var.
            vars += v.substr(0, v.find('='));
            vars += "\": ";
            vars += v.substr(v.find('=') + 1);
        }
        extra += "  \"variables\": {" + vars + "},\n";
        const std::string path = panel("compose.json", panel_text(700, 330, entries, extra));
        std::vector<std::string> args = {"render", path, "--out", out_dir + "/compose.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun r = panelhost(args);
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        // A render that succeeds prints nothing on either stream, not even a warning.
        EXPECT_EQ(r.out + r.err, "") << c.label;
        const PngImage whole = decode(out_dir + "/compose.png");
        ASSERT_TRUE(whole.ok) << c.label;
        ASSERT_EQ(whole.width, 700) << c.label;
        ASSERT_EQ(whole.height, 330) << c.label;
        // decode always unpacks to four channels, so opacity is checked on the count the file
        // itself holds.
        EXPECT_EQ(whole.channels, 3) << c.label << ": a panel is opaque";

        // The bytes of #2A3038, the one plain colour in the table. A row with another colour needs
        // this changed too; the image row ignores it.
        const unsigned char colour[3] = {0x2A, 0x30, 0x38};
        std::vector<unsigned char> expected = ground(700, 330, colour, c.background == "ground.bmp" ? &gradient : nullptr);
        for (std::size_t i = 0; i < c.gauges.size(); ++i) {
            const Gauge& g = c.gauges[i];
            // The transparent ground keeps the gauge's own alpha for the blend below. Each gauge
            // is given all the row's variables, including ones meant for its neighbours, hence
            // --allow-unread.
            std::vector<std::string> single = {"render", g.path, "--panel", "transparent", "--allow-unread", "--out",
                                               out_dir + "/single.png"};
            if (g.width) single.insert(single.end(), {"--width", std::to_string(g.width)});
            for (const std::string& v : c.vars) single.insert(single.end(), {"--var", v});
            single.insert(single.end(), c.options.begin(), c.options.end());
            const ProgramRun s = panelhost(single);
            ASSERT_EQ(s.exit_code, 0) << c.label << " gauge " << i + 1 << ": " << s.err;
            const PngImage own = decode(out_dir + "/single.png");
            ASSERT_TRUE(own.ok) << c.label;
            // Straight alpha "over" the panel, rounded to the nearest.
            for (int y = 0; y < own.height; ++y)
                for (int x = 0; x < own.width; ++x) {
                    // Clips what falls beyond the right or bottom edge, which also keeps dst
                    // inside the buffer. Positions in the table are not negative, so the other two
                    // edges need no test.
                    if (g.x + x >= 700 || g.y + y >= 330) continue;
                    const unsigned char* src = &own.pixels[(static_cast<std::size_t>(y) * own.width + x) * 4];
                    unsigned char* dst = &expected[(static_cast<std::size_t>(g.y + y) * 700 + g.x + x) * 4];
                    // Adding 127 before dividing rounds to the nearest. For 200 at alpha 128 over
                    // 43: 25600 + 5461 = 31061, and 31188 / 255 gives 122, where plain division
                    // would give 121. dst already holds the gauges laid before, so later ones land
                    // on top.
                    for (int ch = 0; ch < 3; ++ch) dst[ch] = static_cast<unsigned char>((src[ch] * src[3] + dst[ch] * (255 - src[3]) + 127) / 255);
                }
        }
        int differing = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < 330; ++y)
            for (int x = 0; x < 700; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    if (whole.pixels[(static_cast<std::size_t>(y) * 700 + x) * 4 + ch] != expected[(static_cast<std::size_t>(y) * 700 + x) * 4 + ch]) {
                        if (differing++ == 0) first_x = x, first_y = y;
                    }
        EXPECT_EQ(differing, 0) << c.label << ": channels differing from the gauges' own renders on the ground, the first at ("
                                << first_x << ", " << first_y << ")";
    }
}

TEST_F(PanelCli, AFaultingGaugeIsNamedAndGivesItsExitCode)
{
    // The faulting gauge stands between two good ones, so the report on gauge 3 shows that check
    // goes on after the fault.
    const std::string path = panel("faulting.json", panel_text(400, 300, {gauge(RPM3_PATH, 0, 0, 150), gauge(fault_module, 160, 0),
                                                                           gauge(fixture_module, 240, 0)}));
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"render", {"render", path, "--out", out_dir + "/faulting.png"}},
        {"values", {"values", path, "--updates", "2"}},
        {"trace", {"trace", path}},
        {"sweep", {"sweep", path, "--var", "206=0:100:2", "--out", out_dir + "/faulting_sweep"}},
        {"check", {"check", path}},
    };
    for (const Case& c : cases) {
        const ProgramRun r = panelhost(c.args);
        EXPECT_EQ(r.exit_code, 3) << c.label << ": " << r.err;
        EXPECT_NE(last_line(r.err).find("bad_callback_fault.gau: update_callback of elem1 faulted"), std::string::npos)
            << c.label << ": the faulting gauge's module named in\n" << r.err;
        EXPECT_EQ(error_lines(r.err), 1) << c.label << ":\n" << r.err;
    }
    // The report on stdout gives each gauge its own verdict, while the panel as a whole takes the
    // failing gauge's exit code.
    const ProgramRun check = panelhost({"check", path});
    for (const char* e : {"gauge 1 (VOK_QB7.rpm.3.gau): 150 x 151 at [0, 0]: OK\n", "gauge 2 (bad_callback_fault.gau): FAILED (exit 3)\n",
                          "gauge 3 (fixture_gauge.gau): 64 x 64 at [240, 0]: OK\n", "faulting.json: FAILED (exit 3)\n"})
        EXPECT_NE(check.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << check.out;
    const ProgramRun json = panelhost({"check", path, "--json"});
    EXPECT_EQ(json.exit_code, 3);
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    ASSERT_EQ(doc["modules"].size(), 3u);
    EXPECT_EQ(doc["modules"][0]["verdict"], "OK");
    EXPECT_EQ(doc["modules"][1]["verdict"], "FAILED");
    EXPECT_EQ(doc["modules"][1]["exit_code"], 3);
    EXPECT_EQ(doc["modules"][2]["verdict"], "OK");
    EXPECT_EQ(doc["panel"]["exit_code"], 3);
}

TEST_F(PanelCli, CheckNotesOverlapsAndSharedTokens)
{
    // Gauge 1 covers x 0 to 199 and gauge 2 x 150 to 349, and they share rows 50 to 200, so they
    // overlap; gauge 3 starts at x = 400, clear of both. Variable 555 is there to be read by no
    // gauge.
    const std::string path = panel("notes.json", panel_text(600, 300, {gauge(RPM3_PATH, 0, 0, 200), gauge(RPM3_PATH, 150, 50, 200),
                                                                        gauge(FUEL_PATH, 400, 0, 100)},
                                                            "  \"variables\": {\"206\": 8192, \"555\": 1},\n"));
    const ProgramRun r = panelhost({"check", path});
    // Overlaps, shared tokens and unread variables of the panel file are notes and leave the exit
    // code at 0, unlike an unread --var token, which ends in 2.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* e : {"panel notes.json: 600 x 300, 3 gauges\n", "note: gauge 1 (VOK_QB7.rpm.3.gau) and gauge 2 (VOK_QB7.rpm.3.gau) overlap\n",
                          "note: gauges 1 and 2 both read token 206\n", "note: variable 555 of the panel file is read by no gauge\n",
                          "notes.json: OK\n"})
        EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
    EXPECT_EQ(r.out.find("gauge 3 (VOK_ZW3.fuel_press.gau) overlap"), std::string::npos) << r.out;
    const ProgramRun json = panelhost({"check", path, "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(doc["panel"]["verdict"], "OK");
    EXPECT_EQ(doc["panel"]["gauges"][1]["height"], 201);
    // Searching the dumped text finds a note wherever it stands in the list, so the order of the
    // notes is not pinned.
    const std::string notes = doc["panel"]["notes"].dump();
    for (const char* e : {"gauge 1 (VOK_QB7.rpm.3.gau) and gauge 2 (VOK_QB7.rpm.3.gau) overlap", "gauges 1 and 2 both read token 206",
                          "variable 555 of the panel file is read by no gauge"})
        EXPECT_NE(notes.find(e), std::string::npos) << "expected \"" << e << "\" in " << notes;
    EXPECT_EQ(notes.find("gauge 3"), std::string::npos) << notes;
}

// Splits at newlines without keeping them. Text after the last newline is dropped, so "a\nb" gives
// only "a".
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = s.find('\n', start)) != std::string::npos; start = end + 1) out.push_back(s.substr(start, end - start));
    return out;
}

// Unlike lines, keeps what follows the last separator, even when empty: "a\t" gives "a" and "".
// The result therefore has at least one cell, which the callers rely on when they take cell 0.
std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1) out.push_back(line.substr(start, end - start));
    out.push_back(line.substr(start));
    return out;
}

// Runs the panel and then each module alone with the same inputs, and rebuilds the panel's output
// from the single ones.
TEST_F(PanelCli, ValuesAndTraceAreEachGaugesOwnGroupedByGauge)
{
    const std::string path = panel("values.json", panel_text(600, 300, {gauge(RPM4_PATH, 0, 0, 200), gauge(FUEL_PATH, 300, 0)},
                                                             "  \"variables\": {\"241\": 9000},\n"));
    // Token 150 comes from the command line and 241 from the panel file, so both sources must
    // reach the gauges. The single runs have no panel file and get 241 through --var.
    const std::vector<std::string> run = {"--updates", "5", "--var", "150=7000"};
    std::vector<std::string> args = {"values", path};
    args.insert(args.end(), run.begin(), run.end());
    const ProgramRun whole = panelhost(args);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    std::vector<std::vector<std::string>> own;
    for (const char* m : {RPM4_PATH, FUEL_PATH}) {
        std::vector<std::string> single = {"values", m, "--allow-unread", "--var", "241=9000"};
        single.insert(single.end(), run.begin(), run.end());
        const ProgramRun r = panelhost(single);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        own.push_back(lines(r.out));
    }
    const std::vector<std::string> joined = lines(whole.out);
    ASSERT_EQ(joined.size(), own[0].size()) << whole.out;
    for (std::size_t row = 0; row < joined.size(); ++row) {
        // The first column is common to the gauges and appears once, taken from the first gauge;
        // from the others only cells 1 onwards are added. Both single runs must have the same
        // number of rows, as one row index serves for both.
        std::vector<std::string> expected = {cells(own[0][row])[0]};
        for (std::size_t g = 0; g < own.size(); ++g) {
            const std::vector<std::string> c = cells(own[g][row]);
            for (std::size_t k = 1; k < c.size(); ++k) {
                // Only the header row is marked with the gauge: a heading X of the second gauge
                // becomes g2.X. Data cells stay as they are.
                std::string cell = row == 0 ? std::string("g") : std::string();
                if (row == 0) cell += std::to_string(g + 1) + ".";
                expected.push_back(cell + c[k]);
            }
        }
        EXPECT_EQ(cells(joined[row]), expected) << "row " << row << ": " << joined[row];
    }

    const ProgramRun trace = panelhost({"trace", path, "--updates", "2"});
    ASSERT_EQ(trace.exit_code, 0) << trace.err;
    std::string expected;
    // The first element spells out std::pair because the list's type is deduced from it; the
    // second one then converts.
    for (auto [prefix, m] : {std::pair{"g1\t", RPM4_PATH}, {"g2\t", FUEL_PATH}}) {
        const ProgramRun r = panelhost({"trace", m, "--updates", "2", "--allow-unread", "--var", "241=9000"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const std::string& l : lines(r.out)) expected += prefix + l + "\n";
    }
    // Compares the whole of stdout, so the panel's trace must be all of gauge 1's lines, then all
    // of gauge 2's, with nothing between or after.
    EXPECT_EQ(trace.out, expected);

    const ProgramRun json = panelhost({"values", path, "--updates", "2", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(doc["format"], "panelhost-panel-values");
    ASSERT_EQ(doc["gauges"].size(), 2u);
    // Each gauge's entry holds a complete values document, with the format name inside it and not
    // only on the outer one.
    EXPECT_EQ(doc["gauges"][1]["values"]["format"], "panelhost-values");
    EXPECT_EQ(doc["gauges"][1]["values"]["updates"].size(), 2u);
}

TEST_F(PanelCli, SweepAndSheetDrawTheWholePanel)
{
    const std::string path = panel("sweep.json", panel_text(500, 250, {gauge(RPM3_PATH, 0, 0, 240), gauge(FUEL_PATH, 260, 20, 200)}));
    const std::string dir = out_dir + "/panel_sweep";
    const ProgramRun r = panelhost({"sweep", path, "--var", "206=0:16384:3", "--out", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> frames;
    for (int k = 0; k <= 3; ++k) {
        char name[32];
        // Four digits, zero-padded: k = 3 gives /frame_0003.png, 15 characters and the terminator,
        // well within the buffer.
        std::snprintf(name, sizeof name, "/frame_%04d.png", k);
        const PngImage frame = decode(dir + name);
        ASSERT_TRUE(frame.ok) << "frame " << k;
        EXPECT_EQ(frame.width, 500);
        EXPECT_EQ(frame.height, 250);
        frames.push_back(read_whole_file(dir + name));
    }
    // An empty string stands for a frame that was not written: 3 steps give frames 0 to 3, and
    // number 4 must not exist.
    EXPECT_EQ(read_whole_file(dir + "/frame_0004.png"), "") << "STEPS + 1 frames, no more";
    // The RPM needles move over the sweep.
    EXPECT_NE(frames[0], frames[3]);
    // Two values for the one variable ask for two cells, each showing the whole panel, hence the
    // least width of twice 500.
    const ProgramRun sheet = panelhost({"sheet", path, "--var", "150=0,10240", "--out", out_dir + "/panel_sheet.png"});
    ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
    const PngImage s = decode(out_dir + "/panel_sheet.png");
    ASSERT_TRUE(s.ok);
    EXPECT_GE(s.width, 2 * 500) << "two panels side by side";
    EXPECT_GT(s.height, 250);
}

}  // namespace

namespace {

TEST_F(PanelCli, BenchOfAPanelGivesEachGaugeAndTheComposition)
{
    // The figures' form only: how fast is `make bench`'s business, never a test's.
    const std::string path = panel("bench.json", panel_text(600, 400, {gauge(RPM3_PATH, 0, 0, 240), gauge(FUEL_PATH, 300, 0, 200),
                                                                        gauge(RPM3_PATH, 300, 100, 240)}));
    const ProgramRun r = panelhost({"bench", path, "--calls", "20", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["format"], "panelhost-panel-bench");
    ASSERT_EQ(doc["gauges"].size(), 3u);
    EXPECT_EQ(doc["gauges"][1]["height"], 204);
    // Two separate timings would hardly agree to the last digit, so exact equality shows that one
    // figure was used for both.
    EXPECT_EQ(doc["gauges"][0]["us_per_frame"], doc["gauges"][2]["us_per_frame"]) << "one module at one width is timed once";
    EXPECT_EQ(doc["compositions"], 20);
    EXPECT_GT(doc["frames_per_second"].get<double>(), 0.0);
    const double sum = doc["gauges"][0]["us_per_frame"].get<double>() + doc["gauges"][1]["us_per_frame"].get<double>() +
                       doc["gauges"][2]["us_per_frame"].get<double>();
    // The total must include the shared timing once for each gauge that uses it. The tolerance is
    // relative to the sum, as the figures have passed through decimal text and floating-point
    // addition.
    EXPECT_NEAR(doc["gauges_us"].get<double>(), sum, 1e-6 * sum);
    // This test writes no none.json, yet the expected code is 2, that of a wrong command line, and
    // not the 1 that a panel file which cannot be opened gives.
    const ProgramRun compared = panelhost({"bench", path, "--compare", out_dir + "/none.json"});
    EXPECT_EQ(compared.exit_code, 2) << compared.err;
}

}  // namespace
