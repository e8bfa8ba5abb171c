// The panel file reader: every wrong key and value is refused in one line naming the file and
// the line, every bound holds, and paths (non-ASCII ones too) come out beside the panel file.
#include <gtest/gtest.h>

#include <string>

#include "run/panel_file.h"

using namespace panelhost;

namespace {

// A good panel with "@TOP@" and "@GAUGE@" where a case adds members, and "@GAUGES@" where it
// adds whole gauges. Line 1 is "{", the gauge's entry is on line 6.
std::string panel_text(const std::string& top = "", const std::string& gauge = "", const std::string& more_gauges = "")
{
    return "{\n"
           "  \"format\": \"panelhost-panel\",\n"
           "  \"version\": 1,\n"
           "  \"size\": [640, 300],\n" +
           top +
           "  \"gauges\": [\n"
           "    {\"module\": \"a.gau\", \"position\": [10, 20]" +
           gauge + "}" + more_gauges +
           "\n"
           "  ]\n"
           "}\n";
}

// These entries come on top of the one panel_text() already has: 63 give a panel of 64, the most
// allowed, and 64 give the 65 that are refused. Each starts with a comma and a newline, so it can
// follow the first gauge directly and has a line of its own.
std::string many_gauges(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += ",\n    {\"module\": \"a.gau\", \"position\": [0, 0]}";
    return s;
}

// The text is parsed from memory, and the path serves to name the file in messages. Only
// PanelFileError is caught: any other exception leaves this function and fails the calling test.
std::string error_of(const std::string& text)
{
    try {
        parse_panel_text("dir/p.json", text);
    } catch (const PanelFileError& e) {
        return e.what();
    }
    // Reached when the parser threw nothing. That matches no row's expected start, so a bad text
    // that is accepted fails its row.
    return "";
}

TEST(PanelFile, BadFilesAreOneLineWithTheFileAndLine)
{
    struct Case {
        const char* label;
        std::string text;
        const char* expected;  // the start of the message: "dir/p.json:LINE: ..."
    };
    const Case cases[] = {
        {"syntax error: a missing comma", "{\n  \"format\": \"panelhost-panel\"\n  \"version\": 1\n}\n",
         "dir/p.json:3: expected ',' or '}', found '\"'"},
        {"trailing comma", "{\n  \"version\": 1,\n}\n", "dir/p.json:3: expected a key in quotes, found '}'"},
        {"not closed", "{\n  \"version\": 1\n", "dir/p.json:3: expected ',' or '}', found the end of the file"},
        {"empty file", "", "dir/p.json:1: expected a value, found the end of the file"},
        {"two documents", panel_text() + "{}\n", "dir/p.json:9: more after the end of the document"},
        {"comment", "// a panel\n{}", "dir/p.json:1: expected a value, found '/'"},
        {"raw tab in a string", "{\n\"format\": \"panel\thost\"}", "dir/p.json:2: control character 0x09 in a string"},
        {"escaped control character", "{\n\"format\": \"a\\u001b[2J\"}", "dir/p.json:2: a string that is not UTF-8 text"},
        {"bytes that are not UTF-8", "{\n\"format\": \"\xff\xfe\"}", "dir/p.json:2: a string that is not UTF-8 text"},
        {"lone surrogate", "{\n\"format\": \"\\udc00\"}", "dir/p.json:2: a lone low surrogate"},
        {"bad number", "{\n\"version\": 01}", "dir/p.json:2: expected ',' or '}', found '1'"},
        {"too deep", "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}", "dir/p.json:1: nested more than 32 levels"},
        {"duplicate key", "{\n\"version\": 1,\n\"version\": 1}", "dir/p.json:3: key 'version' given twice"},
        {"root not an object", "[1]", "dir/p.json:1: a panel file must be an object, not an array"},
        {"unknown key", panel_text("  \"colour\": \"#000000\",\n"), "dir/p.json:5: unknown key 'colour' in the panel (known: format"},
        {"unknown key of a gauge", panel_text("", ", \"scale\": 2"), "dir/p.json:6: unknown key 'scale' in gauge 1 (known: module"},
        {"no format", "{\n\"version\": 1, \"size\": [1, 1], \"gauges\": []}", "dir/p.json:1: the panel has no \"format\""},
        {"another format", "{\"format\": \"panel\", \"version\": 1, \"size\": [1, 1], \"gauges\": []}",
         "dir/p.json:1: \"format\" is 'panel', not 'panelhost-panel'"},
        {"a later version", "{\"format\": \"panelhost-panel\",\n\"version\": 2, \"size\": [1, 1], \"gauges\": []}",
         "dir/p.json:2: version 2 of the panel format; this panelhost reads version 1"},
        {"version as text", "{\"format\": \"panelhost-panel\",\n\"version\": \"1\", \"size\": [1, 1], \"gauges\": []}",
         "dir/p.json:2: \"version\" must be a number, not a string"},
        {"huge size", "{\"format\": \"panelhost-panel\", \"version\": 1,\n\"size\": [100000, 300], \"gauges\": []}",
         "dir/p.json:2: the panel's size 100000 is not a whole number from 1 to 8192"},
        {"size not whole", "{\"format\": \"panelhost-panel\", \"version\": 1,\n\"size\": [64.5, 30], \"gauges\": []}",
         "dir/p.json:2: the panel's size 64.5 is not a whole number"},
        {"size of three", "{\"format\": \"panelhost-panel\", \"version\": 1,\n\"size\": [1, 2, 3], \"gauges\": []}",
         "dir/p.json:2: the panel's size must be two numbers"},
        {"no gauges", "{\"format\": \"panelhost-panel\", \"version\": 1, \"size\": [1, 1],\n\"gauges\": []}",
         "dir/p.json:2: the panel has no gauges"},
        {"too many gauges", panel_text("", "", many_gauges(64)), "dir/p.json:5: 65 gauges, more than 64"},
        {"gauge off the panel", panel_text("", "", ",\n    {\"module\": \"b.gau\", \"position\": [640, 0]}"),
         "dir/p.json:7: gauge 2 at [640, 0] lies off the 640 x 300 panel"},
        {"negative position", panel_text("", "", ",\n    {\"module\": \"b.gau\", \"position\": [-1, 0]}"),
         "dir/p.json:7: gauge 2's position -1 is not a whole number from 0 to 8192"},
        {"gauge without a module", panel_text("", "", ",\n    {\"position\": [0, 0]}"), "dir/p.json:7: gauge 2 has no \"module\""},
        {"gauge width 0", panel_text("", ", \"width\": 0"), "dir/p.json:6: gauge 1's width 0 is not a whole number from 1 to 4096"},
        {"huge gauge width", panel_text("", ", \"width\": 100000"), "dir/p.json:6: gauge 1's width 100000 is not a whole number"},
        {"empty module path", panel_text("", "", ",\n    {\"module\": \"\", \"position\": [0, 0]}"),
         "dir/p.json:7: gauge 2's module is empty"},
        {"module path too long", panel_text("", "", ",\n    {\"module\": \"" + std::string(1025, 'a') + "\", \"position\": [0, 0]}"),
         "dir/p.json:7: gauge 2's module is 1025 bytes long, more than 1024"},
        {"module not a string", panel_text("", "", ",\n    {\"module\": 7, \"position\": [0, 0]}"),
         "dir/p.json:7: gauge 2's module must be a string, not a number"},
        {"bad colour", panel_text("  \"background\": \"#12345\",\n"), "dir/p.json:5: bad background colour '#12345'"},
        {"variable not a token", panel_text("  \"variables\": {\"speed\": 1},\n"), "dir/p.json:5: variable 'speed' is not a token"},
        {"variable not a number", panel_text("  \"variables\": {\"206\": \"fast\"},\n"),
         "dir/p.json:5: variable 206 must be a number, not a string"},
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.text);
        // rfind() from position 0 can match only at the start, so this is a prefix test. It lets a
        // row stop partway through a message, for instance before the full list of known keys.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.label << ": expected \"" << c.expected << "...\"\n  seen \"" << error << "\"";
        // Checked on its own because the prefix test says nothing about the rest of the message.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.label << ": more than one line: " << error;
    }
}

TEST(PanelFile, GoodFilesGivePathsBesideThePanelFile)
{
    struct Case {
        const char* label;
        std::string text;
        std::string module;      // of the first gauge, as it is to be opened
        int width;               // of the first gauge
        std::string background;  // the image to open, "" for a colour
        // How many variables the panel gives, not their values; those are checked after the loop.
        int variables;
        int line;                // of the first gauge's entry
    };
    const Case cases[] = {
        {"plain", panel_text(), "dir/a.gau", 0, "", 0, 6},
        {"width and variables", panel_text("  \"variables\": {\"206\": 8192, \"150\": -1.5e3},\n", ", \"width\": 150"), "dir/a.gau",
         150, "", 2, 7},
        {"non-ASCII path", panel_text("", "").replace(panel_text().find("a.gau"), 5, "計器/速度計.gau"), "dir/計器/速度計.gau", 0, "", 0, 6},
        {"non-ASCII path as escapes", panel_text("").replace(panel_text().find("a.gau"), 5, "\\u8a08\\u5668.gau"), "dir/計器.gau",
         0, "", 0, 6},
        {"absolute path", panel_text("").replace(panel_text().find("a.gau"), 5, "/opt/gauges/a.gau"), "/opt/gauges/a.gau", 0, "", 0, 6},
        {"image background", panel_text("  \"background\": \"ground.png\",\n"), "dir/a.gau", 0, "dir/ground.png", 0, 7},
        {"colour background", panel_text("  \"background\": \"#0a0B0c\",\n"), "dir/a.gau", 0, "", 0, 7},
        {"as many gauges as allowed", panel_text("", "", many_gauges(63)), "dir/a.gau", 0, "", 0, 6},
    };
    for (const Case& c : cases) {
        // Declared outside the try block so that the checks below can use it; a refused text is
        // reported and its row skipped, as there is nothing parsed to check.
        PanelFile p;
        try {
            p = parse_panel_text("dir/p.json", c.text);
        } catch (const PanelFileError& e) {
            ADD_FAILURE() << c.label << ": refused: " << e.what();
            continue;
        }
        EXPECT_EQ(p.width, 640) << c.label;
        EXPECT_EQ(p.height, 300) << c.label;
        // An assertion, not an expectation: the lines below index gauges[0], which an empty vector
        // does not have. A failure here ends the whole test, later rows included.
        ASSERT_FALSE(p.gauges.empty()) << c.label;
        EXPECT_EQ(p.gauges[0].module, c.module) << c.label;
        EXPECT_EQ(p.gauges[0].x, 10) << c.label;
        EXPECT_EQ(p.gauges[0].y, 20) << c.label;
        EXPECT_EQ(p.gauges[0].line, c.line) << c.label;
        EXPECT_EQ(p.gauges[0].width, c.width) << c.label;
        EXPECT_EQ(p.background_image, c.background) << c.label;
        EXPECT_EQ(static_cast<int>(p.variables.size()), c.variables) << c.label;
    }
    // Three different channel values, so that swapped channels would show, and digits of both
    // cases: "0a", "0B" and "0c" must be read as 10, 11 and 12.
    const PanelFile coloured = parse_panel_text("p.json", panel_text("  \"background\": \"#0a0B0c\",\n"));
    EXPECT_EQ(coloured.colour.r, 0x0A);
    EXPECT_EQ(coloured.colour.g, 0x0B);
    EXPECT_EQ(coloured.colour.b, 0x0C);
    // The variables must keep the order of the file: 206 comes before 150, so sorting by token
    // would fail here. The second value also checks the sign and exponent, -1.5e3 being -1500.
    // Both values are exact in a double, so comparing for equality is sound.
    const PanelFile vars = parse_panel_text("p.json", panel_text("  \"variables\": {\"206\": 8192, \"150\": -1.5e3},\n"));
    EXPECT_EQ(vars.variables[0].token, 206);
    EXPECT_EQ(vars.variables[0].value, 8192.0);
    EXPECT_EQ(vars.variables[1].token, 150);
    EXPECT_EQ(vars.variables[1].value, -1500.0);
}

TEST(PanelFile, AFileThatCannotBeReadIsNamed)
{
    try {
        read_panel_file("no_such_dir/no_such_panel.json");
        // Reached only if the call above returned instead of throwing.
        ADD_FAILURE() << "a missing panel file was read";
    } catch (const PanelFileError& e) {
        // The flag must be set when the file itself could not be opened, so a caller can tell this
        // from a fault in the panel's text without parsing the message.
        EXPECT_TRUE(e.unreadable);
        // The message goes straight from the path to the reason, with no line number between them,
        // since no line was ever read.
        EXPECT_EQ(std::string(e.what()).rfind("no_such_dir/no_such_panel.json: cannot open", 0), 0u) << e.what();
    }
}

}  // namespace
