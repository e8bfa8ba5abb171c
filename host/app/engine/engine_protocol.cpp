// engine_protocol.cpp - the lines between a parent panelhost and a gauge's engine
// (engine_protocol.h).
#include "app/engine/engine_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text.h"

namespace panelhost {
namespace {

// A frame side the renderer can give (render_max_scale times a bitmap of at most 4096 pixels).
constexpr std::int32_t max_side = 1 << 16;
// The most of a role's text a slider's label shows.
constexpr std::size_t max_role_text = 200;

// The kind stays at its default, Kind::bad. Returning a fresh line also drops whatever fields the
// reader had filled in before it met the problem.
EngineLine bad(const std::string& problem)
{
    EngineLine l;
    l.problem = problem;
    return l;
}

// Accepts 0 to 65536. Zero must pass, since a frame line may announce no frame at all;
// read_frame_pixels is what refuses an empty size. `out` is written only on success.
bool side(const std::string& text, int& out)
{
    std::int32_t v = 0;
    if (!parse_int32(text, v) || v < 0 || v > max_side) return false;
    out = v;
    return true;
}

// Microseconds (a count of frames, a bitmap's id): digits only, at most 18 of them.
bool parse_microseconds(const std::string& text, long long& out)
{
    // Eighteen digits stay below the largest long long (about 9.2e18), and digits alone rule out a
    // sign or blank, so std::stoll has nothing to throw about.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return true;
}

// The text after the first `n` fields (and the blank after them), or "" when there is none.
std::string rest_after(const std::string& line, int n)
{
    // Counts blanks instead of joining split fields, so blanks inside the text survive: "ready 640
    // 480 Fuel Flow" with n = 3 gives "Fuel Flow".
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = line.find(' ', at);
        if (at == std::string::npos) return "";
        ++at;
    }
    return line.substr(at);
}

}  // namespace

// What these writers give must match read_engine_command's comparisons letter for letter, blanks
// included; a word changed on one side only is read as Kind::none.
std::string open_command() { return "open"; }
std::string set_command(std::int32_t token, double value) { return "set " + std::to_string(token) + " " + format_double(value); }
std::string start_command() { return "start"; }
std::string step_command() { return "step"; }
std::string frame_command() { return "frame"; }
std::string sampling_command(RenderSampling s) { return s == RenderSampling::smooth ? "sampling smooth" : "sampling nearest"; }
std::string calibration_command(bool on) { return on ? "calibration on" : "calibration off"; }
std::string finish_command(bool drawn) { return drawn ? "finish drawn" : "finish"; }
std::string report_command() { return "report"; }
std::string quit_command() { return "quit"; }

// Whole lines are compared, so a trailing blank or an extra word leaves the kind at none. Test the
// kind before using the other fields: a set line with a good token and a bad value may leave the
// token filled in.
EngineCommand read_engine_command(const std::string& line)
{
    EngineCommand c;
    const std::vector<std::string> f = split(line, ' ');
    if (line == "open") c.kind = EngineCommand::Kind::open;
    else if (line == "start") c.kind = EngineCommand::Kind::start;
    else if (line == "step") c.kind = EngineCommand::Kind::step;
    else if (line == "frame") c.kind = EngineCommand::Kind::frame;
    else if (line == "report") c.kind = EngineCommand::Kind::report;
    else if (line == "quit") c.kind = EngineCommand::Kind::quit;
    else if (line == "finish" || line == "finish drawn") {
        c.kind = EngineCommand::Kind::finish;
        c.on = line == "finish drawn";
    }
    else if (line == "sampling smooth" || line == "sampling nearest") {
        c.kind = EngineCommand::Kind::sampling;
        c.sampling = line == "sampling smooth" ? RenderSampling::smooth : RenderSampling::nearest;
    } else if (line == "calibration on" || line == "calibration off") {
        c.kind = EngineCommand::Kind::calibration;
        c.on = line == "calibration on";
    } else if (f.size() == 3 && f[0] == "set" && parse_int32(f[1], c.token) && parse_double(f[2], c.value)) {
        c.kind = EngineCommand::Kind::set;
    }
    return c;
}

namespace {

// Text of the module's (a name, a trace line) in one line: its control characters (a line break
// above all) and '%' as %XX.
std::string one_line(const std::string& text)
{
    // '%' is escaped along with the control characters, otherwise a literal "%0A" in the text
    // would come back as a line break. "50%" followed by a line break becomes "50%25%0A".
    std::string out;
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative, pass the <
    // 0x20 test and be escaped; as it is, UTF-8 text goes through unchanged.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == '%') out += format("%%%02X", c);
        else out += static_cast<char>(c);
    return out;
}

// one_line's text back; false for a '%' that is not %XX.
bool from_one_line(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Near the end of the text substr gives fewer than two characters, which the size test
        // refuses. Only capital hex digits pass, as one_line writes them.
        const std::string hex = text.substr(i + 1, 2);
        if (hex.size() != 2 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        // Skips the two digits; the loop's own ++i skips the '%'.
        i += 2;
    }
    return true;
}

}  // namespace

// The name comes last because it may hold blanks: the reader takes everything after the third
// blank as the name.
std::string ready_line(int width, int height, const std::string& gauge_name)
{
    return "ready " + std::to_string(width) + " " + std::to_string(height) + " " + one_line(gauge_name);
}

std::string trace_line(const std::string& text) { return "trace " + one_line(text); }
std::string warning_line(const std::string& text) { return "warning " + one_line(text); }
std::string out_line(const std::string& text) { return "out " + one_line(text); }
std::string verdict_line(const std::string& text) { return "verdict " + one_line(text); }

// The name stands unescaped in the middle of the line, so it must be one word: the reader wants
// exactly seven fields.
std::string needle_line(int index, const std::string& name, double min, double max, std::uint32_t resource,
                        std::int32_t source)
{
    return "needle " + std::to_string(index) + " " + name + " " + format_double(min) + " " + format_double(max) + " " +
           std::to_string(resource) + " " + std::to_string(source);
}

// An empty list gives the bare word "tokens", which reads back as an empty list.
std::string tokens_line(const std::vector<std::int32_t>& tokens)
{
    std::string line = "tokens";
    for (std::int32_t t : tokens) line.append(" ").append(std::to_string(t));
    return line;
}

std::string role_line(std::int32_t token, bool moves_needle, const std::string& text)
{
    // One line: the text is the host's own, but it names elements of the module.
    std::string one = text;
    // Only line breaks are replaced, and '%' is left alone, because the reader takes a role's text
    // without from_one_line.
    std::replace(one.begin(), one.end(), '\n', ' ');
    std::replace(one.begin(), one.end(), '\r', ' ');
    return "role " + std::to_string(token) + (moves_needle ? " 1 " : " 0 ") + one;
}

// Six fixed fields, then two per needle, so two needles make ten fields. The section must be one
// non-empty word ("-" for none), or the reader's field count no longer fits.
std::string frame_line(int update, int width, int height, const std::string& section, long long microseconds,
                       const std::vector<NeedleReading>& needles)
{
    std::string line = "frame " + std::to_string(update) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                       section + " " + std::to_string(microseconds);
    for (const NeedleReading& n : needles) line.append(" ").append(n.value).append(" ").append(n.angle);
    return line;
}

std::string started_line() { return "started"; }
std::string finished_line() { return "finished"; }
std::string report_line(int updates, long long frames) { return "report " + std::to_string(updates) + " " + std::to_string(frames); }
std::string bye_line() { return "bye"; }

// The first word picks the branch, and a branch returns bad() at the first field that does not
// fit. `needles` must equal the number of needle lines received, since a frame line's length is
// checked against it.
EngineLine read_engine_line(const std::string& line, std::size_t needles)
{
    const std::vector<std::string> f = split(line, ' ');
    EngineLine l;
    if (f[0] == "ready") {
        // Three fields are enough: a ready line without a name is accepted and leaves the name
        // empty.
        if (f.size() < 3 || !side(f[1], l.width) || !side(f[2], l.height)) return bad("a ready line without its frame size");
        l.kind = EngineLine::Kind::ready;
        if (!from_one_line(rest_after(line, 3), l.name)) return bad("a ready line whose gauge name has a '%' that is not %XX");
    } else if (f[0] == "needle") {
        std::int32_t index = 0;
        long long resource = 0;
        // The order matters: each number is parsed before it is compared. Infinite and NaN bounds
        // are refused, equal ones pass. The resource is read as a long long so that a value above
        // 0xFFFFFFFF is caught here, not cut off by the cast below.
        if (f.size() != 7 || !parse_int32(f[1], index) || index < 0 || !parse_double(f[3], l.min) ||
            !parse_double(f[4], l.max) || !std::isfinite(l.min) || !std::isfinite(l.max) || l.min > l.max ||
            !parse_microseconds(f[5], resource) || resource > 0xFFFFFFFFll || !parse_int32(f[6], l.source))
            return bad("a needle line that is not INDEX NAME MIN MAX RESOURCE SOURCE");
        l.resource = static_cast<std::uint32_t>(resource);
        l.kind = EngineLine::Kind::needle;
        l.index = index;
        l.name = f[2];
    } else if (f[0] == "tokens") {
        l.kind = EngineLine::Kind::tokens;
        for (std::size_t i = 1; i < f.size(); ++i) {
            std::int32_t t = 0;
            // One bad field refuses the whole line, so no partial list of tokens gets through.
            if (!parse_int32(f[i], t)) return bad("a tokens line with '" + f[i] + "', no token");
            l.tokens.push_back(t);
        }
    } else if (f[0] == "role") {
        // A slider's label: the text is shown, so it is bounded and escaped.
        if (f.size() < 4 || !parse_int32(f[1], l.token) || (f[2] != "0" && f[2] != "1"))
            return bad("a role line that is not TOKEN 0|1 TEXT");
        l.kind = EngineLine::Kind::role;
        l.moves_needle = f[2] == "1";
        // Cut first and escaped second, so the limit counts bytes as received, not as shown.
        l.text = escape_text(rest_after(line, 3).substr(0, max_role_text));
    } else if (f[0] == "frame") {
        std::int32_t update = 0;
        long long us = 0;
        // With two needles the line must have exactly ten fields. Update -1 is allowed only with
        // section "-", while a later update may also come with "-", for no frame.
        if (f.size() != 6 + 2 * needles || !parse_int32(f[1], update) || update < -1 || !side(f[2], l.width) ||
            !side(f[3], l.height) || f[4].empty() || (update == -1 && f[4] != "-") || !parse_microseconds(f[5], us))
            return bad("a frame line that is not UPDATE W H SECTION MICROSECONDS and " + std::to_string(needles) +
                       " needle readings");
        l.kind = EngineLine::Kind::frame;
        l.update = update;
        l.section = f[4];
        l.microseconds = us;
        // Readings start at field 6: needle 0 has fields 6 and 7, needle 1 fields 8 and 9. They
        // stay text and are not checked as numbers.
        for (std::size_t i = 0; i < needles; ++i) l.needles.push_back({f[6 + 2 * i], f[7 + 2 * i]});
    } else if (f[0] == "report") {
        std::int32_t updates = 0;
        if (f.size() != 3 || !parse_int32(f[1], updates) || updates < 0 || !parse_microseconds(f[2], l.frames))
            return bad("a report line that is not UPDATES FRAMES");
        l.kind = EngineLine::Kind::report;
        // Shares the field `update` with frame lines; here it is a count, so -1 was refused above.
        l.update = updates;
    } else if (f[0] == "trace") {
        if (f.size() < 2 || !from_one_line(rest_after(line, 1), l.text)) return bad("a trace line without its text, or with a '%' that is not %XX");
        l.kind = EngineLine::Kind::trace;
    } else if (f[0] == "warning" || f[0] == "out" || f[0] == "verdict") {
        // Decoding brings line breaks back, so this text may span several lines.
        if (f.size() < 2 || !from_one_line(rest_after(line, 1), l.text))
            return bad("a " + f[0] + " line without its text, or with a '%' that is not %XX");
        l.kind = f[0] == "warning" ? EngineLine::Kind::warning : f[0] == "out" ? EngineLine::Kind::out : EngineLine::Kind::verdict;
    } else if (line == "started") {
        // The whole line is compared here, so "started" with anything after it falls through to
        // the refusal at the end.
        l.kind = EngineLine::Kind::started;
    } else if (line == "finished") {
        l.kind = EngineLine::Kind::finished;
    } else if (line == "bye") {
        l.kind = EngineLine::Kind::bye;
    } else {
        std::string problem = "'";  // appended: GCC 12 warns falsely about "literal" + std::string&&
        problem += escape_text(line.substr(0, 40));
        problem += "' is no message of a gauge's engine";
        return bad(problem);
    }
    return l;
}

// From "started\nfra" it takes "started" and leaves "fra" for the next read to complete. Call it
// until it returns false, as one read may bring several messages. An empty line counts as a
// message, and `line` is untouched on false.
bool take_line(std::string& buffer, std::string& line)
{
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos) return false;
    line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return true;
}

bool read_frame_pixels(const void* mapping, std::size_t mapping_bytes, int width, int height, RgbaImage& frame,
                       std::string& problem)
{
    // Computed in 64 bits: a frame of 65536 x 65536 takes 2^34 bytes, which would overflow an int.
    // A negative side turns into a huge number here, which is why the signed values are tested as
    // well.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (width <= 0 || height <= 0 || bytes > mapping_bytes) {
        problem = "the module's child process announced a " + std::to_string(width) + " x " + std::to_string(height) +
                  " frame, " + std::to_string(bytes) + " bytes, in a mapping of " + std::to_string(mapping_bytes) + " bytes";
        return false;
    }
    frame.width = width;
    frame.height = height;
    const auto* p = static_cast<const std::uint8_t*>(mapping);
    // Copies the pixels out, so the frame stays valid once the section is written again or
    // unmapped. On refusal `frame` is left as it was.
    frame.pixels.assign(p, p + bytes);
    return true;
}

}  // namespace panelhost
