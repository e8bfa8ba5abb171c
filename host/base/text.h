// text.h - numbers to text and text to numbers, the way every panelhost output spells them.
//
//   format_double(0.1)      "0.1"  (shortest text that reads back as the same double)
//   format_fixed(2.5, 2)    "2.50"
//   hex(0x2000, 4)          "0x2000"
//   format("%d of %d", a, b)           printf into a std::string
//   parse_double(" 1e3 ", v)           plain decimal numbers, "nan", "inf", "-inf"
// Every parser returns false when the text is not entirely one such number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(__clang__)
#define PANELHOST_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define PANELHOST_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#endif

namespace panelhost {

// Shortest text that reads back as the same double; "nan", "inf", "-inf".
std::string format_double(double v);
std::string format_fixed(double v, int decimals);
// "0x" and at least `digits` upper-case hex digits.
std::string hex(std::uint32_t v, int digits = 0);
// printf into a string (any length).
std::string format(const char* f, ...) PANELHOST_PRINTF(1, 2);
// A count and its noun, the noun plural (an "s" added) unless the count is 1: "1 gauge", "3 gauges".
std::string count_of(std::size_t n, const char* noun);

// The parts between separators: "a,,b" gives "a", "", "b"; "" gives one empty part.
std::vector<std::string> split(const std::string& text, char separator);
// The file name of a path: what follows its last slash or backslash (all of it if it has none).
std::string file_name(const std::string& path);
// The folder that holds what a path names, as written, or "" for a path that names no folder
// above it (a bare name, a root). A root keeps its separator, so that the folder of "C:\a" is
// the drive's root and not the drive's current folder ("C:"):
//   "a/b/c.png" "a/b"    "a\\b" "a"    "a/b/" "a/b"    "/a" "/"    "C:\\a" "C:\\"    "C:a" "C:"
//   "a" ""    "/" ""    "C:\\" ""    "C:" ""
std::string parent_folder(const std::string& path);
// `name` (a relative path) in the folder that holds `path`; beside a bare name, `name` itself:
//   path_beside("docs/panel/twin.json", "rpm.gau")  "docs/panel/rpm.gau"
//   path_beside("C:\\twin.json", "rpm.gau")  "C:\\rpm.gau"    path_beside("twin.json", "rpm.gau")  "rpm.gau"
std::string path_beside(const std::string& path, const std::string& name);

// Whether `line` is one of panelhost's that says why a run failed: it opens "panelhost: " and is
// neither a warning ("panelhost: warning: ...") nor a note ("panelhost: note: ...").
bool is_error_line(const std::string& line);
// The last such line of `errors` (a run's error output, lines ending in '\n'), without
// "panelhost: "; "" when it holds none.
std::string last_error_line(const std::string& errors);

// Leading and trailing blanks (space, tab, CR) removed.
std::string trim(const std::string& s);

// Text from a module or a user, safe to print: control characters and bytes that are not UTF-8
// are written as escapes (\n, \t, \r, \x1b, \xff), so that a name can neither break a
// message into two lines nor drive the terminal. Valid UTF-8 beyond ASCII stays as it is.
//   escape_text("evil\n\x1b[2J")   "evil\\n\\x1b[2J"
std::string escape_text(const std::string& text);

// "error 5: Access is denied" for a Windows error code.
std::string windows_error(unsigned long code);

bool parse_double(const std::string& text, double& out);
// What is wrong with a value parse_double refused: "'1e400' is beyond the largest double
// (about 1.8e308)" for a number too large, else "'abc' is not a number". The text is escaped.
std::string double_problem(const std::string& text);
bool parse_int32(const std::string& text, std::int32_t& out);
// Decimal, or hex with 0x; at most 32 bits.
bool parse_uint32(const std::string& text, std::uint32_t& out);

}  // namespace panelhost
