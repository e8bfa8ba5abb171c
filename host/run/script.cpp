// script.cpp - parsing of --var settings and of replay scripts.
#include "run/script.h"

#include "base/input_file.h"
#include "base/text.h"

#include <sstream>

namespace panelhost {

// Splits at the first '=', so "206=8192" gives token 206 and value 8192.0, while in "206=1=2" the
// value text is "1=2". The token is parsed before the value, so out may be half filled when the
// result is false; use it only after true.
bool parse_var_setting(const std::string& text, VariableSetting& out)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    return parse_int32(text.substr(0, eq), out.token) && parse_double(text.substr(eq + 1), out.value);
}

std::vector<ScriptRow> parse_script_text(const std::string& name, const std::string& text)
{
    std::vector<ScriptRow> rows;
    // Spreadsheets and Notepad open a UTF-8 file with a byte-order mark: it is no part of the header.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    // Only the three bytes of the mark are dropped, so line numbers stay those of the file.
    std::istringstream in(marked ? text.substr(3) : text);
    std::string raw;
    int number = 0;
    bool first = true;
    while (std::getline(in, raw)) {
        // Counted before blank lines and comments are skipped, so a message names the line an
        // editor shows.
        ++number;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = escape_text(name) + ":" + std::to_string(number) + ": ";
        std::vector<std::string> fields = split(line, ',');
        for (std::string& field : fields) field = trim(field);
        // Tested before the row is parsed: exactly max_script_rows rows pass, and the next line
        // with content is refused whatever it holds.
        if (rows.size() >= max_script_rows)
            throw ScriptError(where + "more than " + std::to_string(max_script_rows) + " rows");
        // The first line that is neither blank nor a comment uses up the flag, header or not. A
        // second "update,token,value" further down is read as a row and refused, because "update"
        // is no number.
        const bool was_first = first;
        first = false;
        if (was_first && fields.size() == 3 && fields[0] == "update" && fields[1] == "token" && fields[2] == "value")
            continue;  // the header line
        if (fields.size() != 3)
            throw ScriptError(where + "expected 3 fields (update,token,value), found " + std::to_string(fields.size()));
        ScriptRow row;
        row.line = number;
        std::int32_t update = 0;
        if (!parse_int32(fields[0], update) || update < 0)
            throw ScriptError(where + "update '" + escape_text(fields[0]) + "' is not a whole number from 0");
        if (update > 100000000) throw ScriptError(where + "update " + escape_text(fields[0]) + " is too large");
        row.update = update;
        if (!parse_int32(fields[1], row.token)) throw ScriptError(where + "token '" + escape_text(fields[1]) + "' is not a 32-bit whole number");
        if (!parse_double(fields[2], row.value)) throw ScriptError(where + "value " + double_problem(fields[2]));
        // Equal update numbers are allowed: 0, 5, 5 passes and 5, 3 is refused. Session::run walks
        // the rows with one index that only moves forward, so it relies on this order, and of two
        // rows for the same token and update the later one wins.
        if (!rows.empty() && row.update < rows.back().update)
            throw ScriptError(where + "update " + std::to_string(row.update) + " comes after update " +
                              std::to_string(rows.back().update) + "; rows must be in update order");
        rows.push_back(row);
    }
    return rows;
}

std::vector<ScriptRow> read_script(const std::string& path)
{
    // Bounded before it is read: a script is a recorded flight, not /dev/zero or a disk image.
    std::string text;
    // An empty string from read_input_file means success; otherwise it is the reason, reported
    // without a line number.
    if (const std::string problem = read_input_file(path, InputKind::script, text); !problem.empty())
        throw ScriptError(escape_text(path) + ": " + problem);
    return parse_script_text(path, text);
}

}  // namespace panelhost
