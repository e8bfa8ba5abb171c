// panel_file.cpp - reads and checks a panel file (see panel_file.h).
#include "run/panel_file.h"

#include <cmath>
#include <cerrno>
#include <cstdio>

#include "base/input_file.h"
#include "base/json_lines.h"
#include "base/text.h"
#include "base/wide.h"

namespace panelhost {

namespace {

using Kind = JsonValue::Kind;

// Turns the JSON text of a panel into a PanelFile, or throws a PanelFileError that starts with the
// path. read_panel_file loads the text and hands it to parse_panel_text, which checks the document
// from the root inwards and calls read_gauge for each gauge. Both report through one Checker,
// whose fail() never returns, so the code after a check can rely on what it tested. The panel's
// size has to be read before the gauges, because their positions are tested against it. The first
// error ends the parse, so no partly filled panel is returned.
class Checker {
public:
    explicit Checker(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(int line, const std::string& what) const
    {
        // The false marks an error in the contents, as opposed to a file that could not be read;
        // read_panel_file sets the same flag for its own errors.
        throw PanelFileError(path_ + ":" + std::to_string(line) + ": " + what, false);
    }

    void expect(const JsonValue& v, Kind kind, const std::string& what) const
    {
        if (v.kind != kind) fail(v.line, what + " must be " + json_kind_name(kind) + ", not " + json_kind_name(v.kind));
    }

    // Every key of `object` must be in `known`; `where` names the object for messages.
    void known_keys(const JsonValue& object, std::initializer_list<const char*> known, const std::string& where) const
    {
        for (const JsonMember& m : object.members) {
            bool found = false;
            std::string list;
            for (const char* k : known) {
                found = found || m.key == k;
                list += std::string(list.empty() ? "" : ", ") + k;
            }
            if (!found) fail(m.value.line, "unknown key '" + escape_text(m.key) + "' in " + where + " (known: " + list + ")");
        }
    }

    // Accepts a number by its value, not its spelling: 3.0 passes as 3, while 2.5 fails because
    // its floor is 2. Both limits are inclusive.
    int whole(const JsonValue& v, const std::string& what, int low, int high) const
    {
        expect(v, Kind::number, what);
        // Written as a negated "in range" test so that a NaN, for which each comparison is false,
        // is refused too. The cast below needs this check first, as converting a double that does
        // not fit an int is undefined.
        if (!(v.number >= low && v.number <= high && std::floor(v.number) == v.number))
            fail(v.line, what + " " + format("%.15g", v.number) + " is not a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high));
        return static_cast<int>(v.number);
    }

    // Both numbers share one range, so a limit that differs between x and y, such as the panel's
    // own sides, is left to the caller.
    void pair(const JsonValue& v, const std::string& what, int low, int high, int& a, int& b) const
    {
        expect(v, Kind::array, what);
        if (v.items.size() != 2) fail(v.line, what + " must be two numbers, [x, y]");
        a = whole(v.items[0], what, low, high);
        b = whole(v.items[1], what, low, high);
    }

    std::string path_text(const JsonValue& v, const std::string& what) const
    {
        expect(v, Kind::string, what);
        if (v.text.empty()) fail(v.line, what + " is empty");
        if (v.text.size() > panel_max_path_bytes)
            fail(v.line, what + " is " + std::to_string(v.text.size()) + " bytes long, more than " +
                             std::to_string(panel_max_path_bytes));
        return v.text;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Recognises both slash styles and drive letters whatever the platform. The drive test looks only
// at the colon in second place, so "C:dial" counts as absolute as well.
bool absolute_path(const std::string& p)
{
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() >= 2 && p[1] == ':');
}

// Lets a panel name its files relative to itself instead of to the working directory.
std::string beside(const std::string& panel_path, const std::string& relative)
{
    return absolute_path(relative) ? relative : path_beside(panel_path, relative);
}

// Takes exactly '#' and six hex digits of either case; out is written only on success. "#1F77b4"
// gives 1 x 16 + 15 = 31, then 119 and 180.
bool parse_colour(const std::string& text, Rgb8& out)
{
    if (text.size() != 7 || text[0] != '#') return false;
    unsigned v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = 0;
        for (int d = 0; d < 2; ++d) {
            const char c = text[1 + 2 * i + d];
            const int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (h < 0) return false;
            v[i] = v[i] * 16 + static_cast<unsigned>(h);
        }
    }
    out = {static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2])};
    return true;
}

PanelGauge read_gauge(const Checker& c, const JsonValue& v, std::size_t index, const PanelFile& panel)
{
    const std::string where = "gauge " + std::to_string(index + 1);
    c.expect(v, Kind::object, where);
    c.known_keys(v, {"module", "position", "width"}, where);
    PanelGauge g;
    g.line = v.line;
    bool has_module = false, has_position = false;
    for (const JsonMember& m : v.members) {
        if (m.key == "module") {
            g.given = c.path_text(m.value, where + "'s module");
            g.module = beside(c.path(), g.given);
            has_module = true;
        } else if (m.key == "position") {
            c.pair(m.value, where + "'s position", 0, panel_max_side, g.x, g.y);
            // Position 0 is the first column or row, so on a panel 800 wide x may be at most 799.
            // Only this corner is tested here, not how far the gauge's width reaches.
            if (g.x >= panel.width || g.y >= panel.height)
                c.fail(m.value.line, where + " at [" + std::to_string(g.x) + ", " + std::to_string(g.y) + "] lies off the " +
                                         std::to_string(panel.width) + " x " + std::to_string(panel.height) + " panel");
            has_position = true;
        } else if (m.key == "width") {
            g.width = c.whole(m.value, where + "'s width", 1, panel_max_gauge_width);
        }
    }
    // Required keys are checked after the loop because they may come in any order. A missing width
    // is no error and leaves PanelGauge's default.
    if (!has_module) c.fail(v.line, where + " has no \"module\"");
    // A panel file in a gauge's place would run as a panel in that gauge's child, and one that
    // names itself would start children without end.
    if (is_panel_path(g.given))
        c.fail(v.line, where + "'s module '" + escape_text(g.given) + "' is a panel file, not a gauge module");
    if (!has_position) c.fail(v.line, where + " has no \"position\"");
    return g;
}

}  // namespace

PanelFile parse_panel_text(const std::string& path, const std::string& text)
{
    const Checker c(path);
    JsonValue root;
    std::string error;
    // A byte-order mark (Notepad writes one) is no part of the document.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    // The reader's message is joined directly after the colon, where fail() puts its line number.
    if (!json_read_lines(marked ? text.substr(3) : text, root, error)) throw PanelFileError(path + ":" + error, false);
    c.expect(root, Kind::object, "a panel file");
    // Another kind of document (a bench or check report) is named by its format before its keys
    // are judged as a panel's.
    for (const JsonMember& m : root.members)
        if (m.key == "format" && m.value.kind == Kind::string && m.value.text != "panelhost-panel")
            c.fail(m.value.line, "\"format\" is '" + escape_text(m.value.text) + "', not 'panelhost-panel': not a panel file");
    c.known_keys(root, {"format", "version", "size", "background", "variables", "gauges"}, "the panel");
    PanelFile panel;
    panel.path = path;
    // Pointers into root, in the same order as names; a key that is absent stays null. The indices
    // used below depend on that order.
    const JsonValue* members[6] = {};
    const char* names[6] = {"format", "version", "size", "background", "variables", "gauges"};
    for (const JsonMember& m : root.members)
        for (int i = 0; i < 6; ++i)
            if (m.key == names[i]) members[i] = &m.value;
    // Background (3) and variables (4) are optional, so those two are tested for null before use.
    for (int i : {0, 1, 2, 5})
        if (!members[i]) c.fail(root.line, std::string("the panel has no \"") + names[i] + "\"");

    // The earlier look at the format passes over a value that is not a string; this is where such
    // a value is refused.
    c.expect(*members[0], Kind::string, "\"format\"");
    if (members[0]->text != "panelhost-panel")
        c.fail(members[0]->line, "\"format\" is '" + escape_text(members[0]->text) + "', not 'panelhost-panel'");
    // The wide range lets a different version number reach the clearer message below instead of
    // failing as out of range.
    const int version = c.whole(*members[1], "\"version\"", 0, 1000000);
    if (version != panel_file_version)
        c.fail(members[1]->line, "version " + std::to_string(version) + " of the panel format; this panelhost reads version " +
                                     std::to_string(panel_file_version));
    c.pair(*members[2], "the panel's size", 1, panel_max_side, panel.width, panel.height);

    if (const JsonValue* b = members[3]) {
        c.expect(*b, Kind::string, "\"background\"");
        panel.background_line = b->line;
        // A leading '#' always means a colour, so a mistyped one is reported as such and not
        // looked up as an image. An empty string goes to path_text, which refuses it.
        if (!b->text.empty() && b->text[0] == '#') {
            if (!parse_colour(b->text, panel.colour))
                c.fail(b->line, "bad background colour '" + escape_text(b->text) + "' (expected '#RRGGBB')");
        } else {
            panel.background_image = beside(path, c.path_text(*b, "\"background\""));
        }
    }
    if (const JsonValue* vars = members[4]) {
        c.expect(*vars, Kind::object, "\"variables\"");
        // Checked before the loop, which also bounds the pairwise search for repeated tokens.
        if (vars->members.size() > static_cast<std::size_t>(panel_max_variables))
            c.fail(vars->line, std::to_string(vars->members.size()) + " variables, more than " + std::to_string(panel_max_variables));
        std::vector<std::pair<std::string, int>> variable_keys;  // each variable's key as spelled, and its line
        for (const JsonMember& m : vars->members) {
            VariableSetting s;
            // JSON keys are strings, so the token has to be parsed out of the key.
            if (!parse_int32(m.key, s.token))
                c.fail(m.value.line, "variable '" + escape_text(m.key) + "' is not a token (a 32-bit whole number)");
            c.expect(m.value, Kind::number, "variable " + m.key);
            s.value = m.value.number;
            // "7" and "07" are one token: the second would silently win.
            for (std::size_t k = 0; k < panel.variables.size(); ++k)
                if (panel.variables[k].token == s.token)
                    c.fail(m.value.line, "variable '" + escape_text(m.key) + "' is token " + std::to_string(s.token) +
                                             " again (given as '" + escape_text(variable_keys[k].first) + "' on line " +
                                             std::to_string(variable_keys[k].second) + ")");
            // Grows in step with panel.variables, so that index k means the same variable in both
            // when a repeat is reported.
            variable_keys.emplace_back(m.key, m.value.line);
            panel.variables.push_back(s);
        }
    }
    const JsonValue& gauges = *members[5];
    c.expect(gauges, Kind::array, "\"gauges\"");
    if (gauges.items.empty()) c.fail(gauges.line, "the panel has no gauges");
    if (gauges.items.size() > static_cast<std::size_t>(panel_max_gauges))
        c.fail(gauges.line, std::to_string(gauges.items.size()) + " gauges, more than " + std::to_string(panel_max_gauges));
    // Keeps the file's order; the index becomes the 1-based "gauge N" of the messages.
    for (std::size_t i = 0; i < gauges.items.size(); ++i) panel.gauges.push_back(read_gauge(c, gauges.items[i], i, panel));
    return panel;
}

PanelFile read_panel_file(const std::string& path)
{
    std::string text;
    // An empty problem means success. The flag passed below is true only for a file that could not
    // be read, and it is decided by the wording of the problem, so these two phrases must match
    // those of read_input_file.
    if (const std::string problem = read_input_file(path, InputKind::panel, text); !problem.empty())
        // Too large or empty: the file is read, its contents are wrong.
        throw PanelFileError(path + ": " + problem, problem != "is empty" && problem.find(" bytes, more than ") == std::string::npos);
    return parse_panel_text(path, text);
}

// Judges by the name alone, without opening the file. Only ASCII capitals are folded, so
// "Dial.JSON" matches in any locale.
bool is_panel_path(const std::string& argument)
{
    if (argument.size() < 5) return false;
    std::string tail = argument.substr(argument.size() - 5);
    for (char& ch : tail) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return tail == ".json";
}

}  // namespace panelhost
