// text.cpp - see text.h.
#include "base/text.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace panelhost {

// Converts between text and numbers, takes paths apart, and words messages, as functions that keep
// no state between calls. The parsers return false and leave their output alone when they refuse
// the text; double_problem then words the reason for a refused double. escape_text makes any bytes
// printable, and because it leaves clean text unchanged it also serves as a test for such text.
// The path functions work on the characters only and never ask the file system, so a path need not
// exist.
std::string format_double(double v)
{
    // One spelling for every NaN, whatever its sign. These three words are among those
    // parse_double takes back.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double
    // (0.1 gives "0.1"). It adds no terminator, hence the end from r.ptr.
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string format_fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// `digits` is a minimum width, filled with zeros: hex(255, 4) is "0x00FF", and a longer value is
// not cut.
std::string hex(std::uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, static_cast<unsigned long>(v));
    return text;
}

std::string format(const char* f, ...)
{
    char text[512];
    va_list args;
    va_start(args, f);
    const int n = std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < sizeof text) return std::string(text, static_cast<std::size_t>(n));
    std::vector<char> long_text(static_cast<std::size_t>(n) + 1);
    // The arguments are started afresh, since the first vsnprintf used them up. That call returned
    // the full length without the terminator, hence the extra byte in the buffer.
    va_start(args, f);
    std::vsnprintf(long_text.data(), long_text.size(), f, args);
    va_end(args);
    return std::string(long_text.data(), static_cast<std::size_t>(n));
}

std::string windows_error(unsigned long code)
{
    char text[256] = {};
    // The inserts are ignored because no arguments are given for placeholders such as %1. With no
    // text for the code, n is 0 and only the number is reported.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) text[--n] = 0;
    return "error " + std::to_string(code) + (n ? ": " + std::string(text) : std::string());
}

std::string count_of(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Empty parts are kept: "a,,b" gives three parts, "a," ends with an empty one, and an empty text
// gives one empty part.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name.
std::string file_name(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

bool is_error_line(const std::string& line)
{
    return line.rfind("panelhost: ", 0) == 0 && line.rfind("panelhost: warning: ", 0) != 0 && line.rfind("panelhost: note: ", 0) != 0;
}

std::string last_error_line(const std::string& errors)
{
    std::string found;
    for (const std::string& line : split(errors, '\n'))
        if (is_error_line(line)) found = line.substr(11);
    return found;
}

namespace {

// How much of `path` is its root: "/" or "\\" (1), "C:" (2), "C:\\" (3), or none (0).
std::size_t root_length(const std::string& path)
{
    // The cast keeps isalpha defined for bytes above 0x7F, which may be negative as char.
    const bool drive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    const std::size_t at = drive ? 2 : 0;
    return at + (path.size() > at && (path[at] == '/' || path[at] == '\\') ? 1 : 0);
}

}  // namespace

// The root is never cut into: "C:\a\b" gives "C:\a", then "C:\", then "". make_directories relies
// on that empty result to end its recursion.
std::string parent_folder(const std::string& path)
{
    const std::size_t root = root_length(path);
    if (root == path.size()) return "";
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash < root) return path.substr(0, root);
    return path.substr(0, std::max(slash, root));
}

// A drive without a separator is kept as well: beside "C:a.txt", "b.txt" becomes "C:b.txt".
std::string path_beside(const std::string& path, const std::string& name)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t folder = slash == std::string::npos ? root_length(path) : slash + 1;
    return path.substr(0, folder) + name;
}

std::string trim(const std::string& s)
{
    // '\r' is included, so a line split at '\n' loses the rest of its CRLF ending; '\n' itself is
    // not trimmed.
    const char* ws = " \t\r";
    const std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool parse_double(const std::string& text, double& out)
{
    const std::string t = trim(text);
    if (t == "nan" || t == "NaN" || t == "NAN") return out = std::nan(""), true;
    if (t == "inf" || t == "+inf" || t == "Inf") return out = HUGE_VAL, true;
    if (t == "-inf" || t == "-Inf") return out = -HUGE_VAL, true;
    if (t.empty()) return false;
    // Only plain decimal numbers; strtod's own spellings (hex, "infinity") are not taken.
    for (char c : t)
        if (!std::strchr("0123456789+-.eE", c)) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // All of the text must be used, which refuses "1.2.3" and "1-2". It also refuses an embedded
    // NUL, which the loop above lets through because strchr finds the terminator too.
    if (end != t.c_str() + t.size()) return false;
    // ERANGE also marks a result below the normal range: a subnormal (5e-324) or zero is the
    // nearest double and taken; only a value beyond the largest double is refused.
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

// For text that parse_double has refused. It repeats the conversion only to tell a number that is
// too large from no number at all, and would call a good number "not a number" too.
std::string double_problem(const std::string& text)
{
    const std::string t = trim(text);
    bool digits = !t.empty();
    for (char c : t)
        if (!std::strchr("0123456789+-.eE", c)) digits = false;
    char* end = nullptr;
    errno = 0;
    const double v = digits ? std::strtod(t.c_str(), &end) : 0.0;
    const bool too_large = digits && end == t.c_str() + t.size() && errno == ERANGE && std::isinf(v);
    std::string problem = "'";  // appended, not "'" + ...: GCC 12 warns falsely of an overlap there
    problem += escape_text(t);
    problem += too_large ? "' is beyond the largest double (about 1.8e308)" : "' is not a number";
    return problem;
}

bool parse_int32(const std::string& text, std::int32_t& out)
{
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The value is read into 64 bits, so 2147483648 arrives whole and fails the range test instead
    // of wrapping.
    if (end != t.c_str() + t.size() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool parse_uint32(const std::string& text, std::uint32_t& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        // Ten characters are "0x" and eight digits, the most that fit in 32 bits. Unlike the other
        // parsers this one does not trim, so a blank or a sign is refused.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
            text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos && text.size() <= 10) {
            out = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
            return true;
        }
        return false;
    }
    // Ten digits always fit in 64 bits, so the comparison below sees the true value.
    if (text.size() > 10) return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// A backslash is left as it is, so text with one still comes back unchanged when the JSON reader
// compares the result with its string.
std::string escape_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == '\n') { out += "\\n"; ++i; continue; }
        if (c == '\t') { out += "\\t"; ++i; continue; }
        if (c == '\r') { out += "\\r"; ++i; continue; }
        if (c >= 0x20 && c < 0x7F) { out += static_cast<char>(c); ++i; continue; }
        // A whole UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF) is kept;
        // C1 control characters (U+0080 to U+009F) are escaped like C0 ones.
        int length = 0;
        std::uint32_t code = 0;
        // Lead bytes C0 and C1 could only begin overlong forms and are left out, so length stays 0
        // and the byte is escaped.
        if (c >= 0xC2 && c <= 0xDF) length = 2, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, code = c & 0x07;
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) valid = false;
            // Adds six bits per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                      (length == 4 && (code < 0x10000 || code > 0x10FFFF)) || (code >= 0x80 && code <= 0x9F)))
            valid = false;
        if (valid) {
            out.append(text, i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
        // Only the one byte is passed over, so a valid sequence right after a broken one is still
        // recognized.
        ++i;
    }
    return out;
}

}  // namespace panelhost
