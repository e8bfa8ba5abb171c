// gauge_description.cpp - reads and checks a gauge description (see gauge_description.h).
#include "gauge_description.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/json_lines.h"

namespace gauge_description {

namespace {

using panelhost::JsonMember;
using panelhost::JsonValue;
using Kind = JsonValue::Kind;

// Carries a finished message from Checker::fail up to read_gauge_description, which catches just
// this type and returns the message as its result. Exceptions of other types pass through to the
// caller.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fifteen significant digits print a decimal input such as 0.1 as 0.1, where seventeen would print
// 0.10000000000000001. The longest such text fits well within 32 bytes.
std::string number_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Whether `whole / step` is a whole number, to within what decimal steps such as 0.1 leave.
bool divides(double step, double whole)
{
    // The slack grows with the quotient. For step 0.1 and whole 0.3 the quotient is
    // 2.9999999999999996, which is within 3e-9 of 3 and passes; 5 / 10 gives 0.5 and fails. A
    // whole of 0 also passes, so a dial's min counts as a mark.
    const double n = whole / step;
    return std::fabs(n - std::round(n)) <= 1e-9 * std::fmax(1.0, std::fabs(n));
}

// The checks shared by the dial and needle readers. Each one either returns a usable value or
// leaves through fail(), so callers go on without testing for errors. It holds nothing but the
// path, and every message gets the line of the JSON value at fault.
class Checker {
public:
    explicit Checker(const std::string& path) : path_(path) {}

    // Because this never returns, code after a failed check may rely on the condition: a pointer
    // tested just before can be dereferenced.
    [[noreturn]] void fail(int line, const std::string& what) const
    {
        throw Refusal(path_ + ":" + std::to_string(line) + ": " + what);
    }

    void expect(const JsonValue& v, Kind kind, const std::string& what) const
    {
        if (v.kind != kind)
            fail(v.line, what + " must be " + panelhost::json_kind_name(kind) + ", not " + panelhost::json_kind_name(v.kind));
    }

    // The members of object `v` by name; an unknown key or a missing required one is refused.
    struct Members {
        // The pointers here and in `found` point into the parsed tree and do not own it, so a
        // Members must not outlive the JsonValue it was made from. The root lives in
        // read_gauge_description for the whole read.
        const JsonValue* object = nullptr;
        std::vector<std::pair<std::string, const JsonValue*>> found;
        const JsonValue* get(const std::string& key) const
        {
            // A linear search in file order, so the first of two entries with the same key wins. A
            // null result means an optional key is absent; required keys can be dereferenced
            // directly, since members() has already refused an object without them.
            for (const auto& [k, v] : found)
                if (k == key) return v;
            return nullptr;
        }
    };
    Members members(const JsonValue& v, const std::string& where, const std::vector<std::string>& required,
                    const std::vector<std::string>& optional) const
    {
        expect(v, Kind::object, where);
        Members m;
        m.object = &v;
        // Unknown keys are looked for before missing ones, so a misspelt required key is reported
        // at its own line with the list of known names, rather than as missing at the line of the
        // whole object.
        for (const JsonMember& member : v.members) {
            bool known = false;
            for (const std::vector<std::string>* list : {&required, &optional})
                for (const std::string& k : *list) known = known || k == member.key;
            if (!known) {
                std::string names;
                for (const std::vector<std::string>* list : {&required, &optional})
                    for (const std::string& k : *list) names += (names.empty() ? "" : ", ") + k;
                fail(member.value.line, "unknown key '" + member.key + "' in " + where + " (known: " + names + ")");
            }
            m.found.emplace_back(member.key, &member.value);
        }
        for (const std::string& k : required)
            if (!m.get(k)) fail(v.line, where + " has no \"" + k + "\"");
        return m;
    }

    double number(const JsonValue& v, const std::string& what) const
    {
        expect(v, Kind::number, what);
        return v.number;
    }
    double number_in(const JsonValue& v, const std::string& what, double low, double high) const
    {
        const double x = number(v, what);
        // Both ends are allowed. The test is written as a negated "inside" so that a NaN, which
        // fails every comparison, would be refused too.
        if (!(x >= low && x <= high))
            fail(v.line, what + " " + number_text(x) + " is not from " + number_text(low) + " to " + number_text(high));
        return x;
    }
    long long whole(const JsonValue& v, const std::string& what, long long low, long long high) const
    {
        const double x = number(v, what);
        // The range is checked before the cast, since converting a double that does not fit the
        // integer type is undefined. 3.5 is refused because its floor is 3.
        if (!(x >= static_cast<double>(low) && x <= static_cast<double>(high)) || x != std::floor(x))
            fail(v.line, what + " " + number_text(x) + " is not a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high));
        return static_cast<long long>(x);
    }
    std::pair<double, double> pair(const JsonValue& v, const std::string& what) const
    {
        // Only the count and the kinds are checked here, not the order of the two numbers: a pivot
        // is an x and a y, and a needle's values may fall. Callers that need a rising pair test it
        // themselves.
        expect(v, Kind::array, what);
        if (v.items.size() != 2 || v.items[0].kind != Kind::number || v.items[1].kind != Kind::number)
            fail(v.line, what + " must be two numbers, [low, high]");
        return {v.items[0].number, v.items[1].number};
    }
    std::string text(const JsonValue& v, const std::string& what, std::size_t max_bytes) const
    {
        // The limit counts bytes, not characters, and an empty string is refused as well.
        expect(v, Kind::string, what);
        if (v.text.empty()) fail(v.line, what + " is empty");
        if (v.text.size() > max_bytes)
            fail(v.line, what + " is " + std::to_string(v.text.size()) + " bytes long, more than " + std::to_string(max_bytes));
        return v.text;
    }
    // A label line, from UTF-8 to the Latin-1 codes the dial's font table is indexed by.
    std::string latin1(const JsonValue& v, const std::string& what) const
    {
        // The limit of 40 applies to the UTF-8 form, so an accented letter counts as two.
        const std::string utf8 = text(v, what, 40);
        std::string out;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x80) {
                if (c < 0x20) fail(v.line, what + " has a control character");
                out += static_cast<char>(c);
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
                // Lead bytes C2 and C3 cover U+0080 to U+00FF: the low two bits of the lead become
                // the top two bits of the code, and six more come from the next byte. For C3 A9,
                // 0xC0 | 0x29 gives 0xE9, "é". The ++i consumes the second byte, so the loop does
                // not see it again.
                out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
            } else {
                fail(v.line, what + " has a character beyond Latin-1 (U+00FF), which the dial's font table does not hold");
            }
        }
        return out;
    }
    ArtColour colour(const JsonValue& v, const std::string& what) const
    {
        expect(v, Kind::string, what);
        const std::string& t = v.text;
        unsigned r = 0, g = 0, b = 0;
        bool ok = t.size() == 7 && t[0] == '#';
        // Each digit is checked first because sscanf's %2x alone would also take a blank or a
        // sign. '#FF8000' gives 255, 128, 0.
        for (std::size_t i = 1; ok && i < 7; ++i) ok = std::isxdigit(static_cast<unsigned char>(t[i])) != 0;
        if (!ok || std::sscanf(t.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3)
            fail(v.line, "bad " + what + " '" + t + "' (expected '#RRGGBB')");
        return {double(r), double(g), double(b)};
    }

private:
    std::string path_;
};

bool is_identifier(const std::string& s)
{
    // The casts matter: the <cctype> functions are undefined for negative values, which a plain
    // char can hold. "_x1" passes; "2x" and "" do not.
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Needs d.size to be set already, since the limits on radii and sizes derive from it. Fields are
// filled in an order that later checks depend on: the range before the steps, and the bezel before
// anything limited by the face.
void read_dial(const Checker& c, const JsonValue& v, GaugeDescription& d)
{
    const Checker::Members m = c.members(
        v, "the dial",
        {"start_angle", "end_angle", "min", "max", "major_step", "mark_radius", "major_length", "major_width",
         "numeral_radius", "numeral_size", "colours"},
        {"minor_step", "minor_length", "minor_width", "numeral_step", "labels", "label_size", "label_y", "bezel_width"});
    Dial& dial = d.dial;
    const double half = d.size / 2.0;
    dial.start_angle = c.number_in(*m.get("start_angle"), "the dial's start_angle", -360, 360);
    // The end may go to 720 so that an arc across 12 o'clock can keep rising: 225 to 495 is the
    // same 270 degree arc as -135 to 135.
    dial.end_angle = c.number_in(*m.get("end_angle"), "the dial's end_angle", -360, 720);
    const double sweep = dial.end_angle - dial.start_angle;
    if (sweep <= 0)
        c.fail(m.get("end_angle")->line, "the arc runs clockwise from start_angle " + number_text(dial.start_angle) +
                                             " to end_angle " + number_text(dial.end_angle) + ": end_angle must be the larger");
    if (sweep >= 360)
        c.fail(m.get("end_angle")->line, "the arc from " + number_text(dial.start_angle) + " to " + number_text(dial.end_angle) +
                                             " turns " + number_text(sweep) + " degrees, a full turn or more: a needle "
                                             "could not tell its ends apart");
    dial.min = c.number_in(*m.get("min"), "the dial's min", -1e9, 1e9);
    dial.max = c.number_in(*m.get("max"), "the dial's max", -1e9, 1e9);
    if (!(dial.max > dial.min)) c.fail(m.get("max")->line, "the dial's max " + number_text(dial.max) + " is not above its min " + number_text(dial.min));
    const double range = dial.max - dial.min;
    // A major step equal to the whole range is allowed and leaves just the two end marks.
    dial.major_step = c.number_in(*m.get("major_step"), "the major_step", 1e-9, range);
    if (!divides(dial.major_step, range))
        c.fail(m.get("major_step")->line, "the major_step " + number_text(dial.major_step) + " does not divide the range " +
                                              number_text(dial.min) + " to " + number_text(dial.max));
    if (d.steps(dial.major_step) > 100) c.fail(m.get("major_step")->line, "the major_step makes more than 100 major marks");
    if (const JsonValue* s = m.get("minor_step")) {
        // The minor step is checked against the major step, not the range. As the major step
        // already divides the range, the minor marks then fall on every major mark and on both
        // ends.
        dial.minor_step = c.number_in(*s, "the minor_step", 1e-9, dial.major_step);
        if (!divides(dial.minor_step, dial.major_step))
            c.fail(s->line, "the minor_step " + number_text(dial.minor_step) + " does not divide the major_step " +
                                number_text(dial.major_step));
        if (d.steps(dial.minor_step) > 500) c.fail(s->line, "the minor_step makes more than 500 marks");
        if (!m.get("minor_length") || !m.get("minor_width"))
            c.fail(s->line, "minor marks need a minor_length and a minor_width");
    }
    // Must be set before face_radius() is called below, which subtracts it. For size 256, half is
    // 128, the default bezel is 8 and the face radius is 128 - 1 - 8 = 119.
    dial.bezel_width = m.get("bezel_width") ? c.number_in(*m.get("bezel_width"), "the bezel_width", 0, half / 4) : half / 16;
    const double face = d.face_radius();
    dial.mark_radius = c.number_in(*m.get("mark_radius"), "the mark_radius", 8, face);
    // scale_points relies on the lower limit of 6: it looks up to 4 px inside the mark's outer end
    // and needs the stroke to reach beyond that.
    dial.major_length = c.number_in(*m.get("major_length"), "the major_length", 6, dial.mark_radius);
    dial.major_width = c.number_in(*m.get("major_width"), "the major_width", 1, 12);
    // Without a minor_step both fields stay 0. With one, both keys are known to be present from
    // the check above, so the dereferences hold.
    if (dial.minor_step > 0) {
        dial.minor_length = c.number_in(*m.get("minor_length"), "the minor_length", 1, dial.major_length);
        dial.minor_width = c.number_in(*m.get("minor_width"), "the minor_width", 0.5, dial.major_width);
    }
    dial.numeral_step = dial.major_step;
    if (const JsonValue* s = m.get("numeral_step")) {
        dial.numeral_step = c.number_in(*s, "the numeral_step", 1e-9, range);
        // The arguments are swapped compared with the other steps: here the major step must divide
        // the numeral step, so that every numeral stands at a major mark. With range 0 to 100 and
        // major step 10, a numeral step of 20 passes both tests, while 30 passes this one and
        // fails the next.
        if (!divides(dial.major_step, dial.numeral_step))
            c.fail(s->line, "the numeral_step " + number_text(dial.numeral_step) + " is not a whole number of major steps (" +
                                number_text(dial.major_step) + ")");
        if (!divides(dial.numeral_step, range))
            c.fail(s->line, "the numeral_step " + number_text(dial.numeral_step) + " does not divide the range " +
                                number_text(dial.min) + " to " + number_text(dial.max));
    }
    dial.numeral_radius = c.number_in(*m.get("numeral_radius"), "the numeral_radius", 0, face);
    dial.numeral_size = c.number_in(*m.get("numeral_size"), "the numeral_size", 6, half / 2);
    // draw_dial runs after the JSON tree is gone, so the line is kept here for its messages.
    dial.numerals_line = m.get("numeral_radius")->line;
    if (const JsonValue* l = m.get("labels")) {
        c.expect(*l, Kind::array, "the labels");
        if (l->items.empty() || l->items.size() > 2) c.fail(l->line, "the labels are one or two lines, not " + std::to_string(l->items.size()));
        for (const JsonValue& item : l->items) dial.labels.push_back(c.latin1(item, "a label line"));
        // label_size and label_y are optional to members(), so their presence has to be tested
        // before they are dereferenced.
        if (!m.get("label_size") || !m.get("label_y")) c.fail(l->line, "labels need a label_size and a label_y");
        dial.label_size = c.number_in(*m.get("label_size"), "the label_size", 6, half / 3);
        dial.label_y = c.number_in(*m.get("label_y"), "the label_y", 0, d.size - 1);
        dial.labels_line = l->line;
    }
    const Checker::Members colours =
        c.members(*m.get("colours"), "the dial's colours", {"face", "marks", "numerals", "bezel"}, {"labels"});
    dial.face = c.colour(*colours.get("face"), "face colour");
    dial.marks = c.colour(*colours.get("marks"), "marks colour");
    dial.numerals = c.colour(*colours.get("numerals"), "numerals colour");
    dial.bezel = c.colour(*colours.get("bezel"), "bezel colour");
    // Falls back to the numerals' colour, so it has to come after that one is read.
    dial.labels_colour = colours.get("labels") ? c.colour(*colours.get("labels"), "labels colour") : dial.numerals;
}

bool on_major_mark(const GaugeDescription& d, double v)
{
    // The bounds are needed besides divides(), which also accepts whole multiples outside the
    // dial: on 0 to 100 by 10, -10 gives a quotient of -1.
    return v >= d.dial.min && v <= d.dial.max && divides(d.dial.major_step, v - d.dial.min);
}

// `k` counts from 1 and serves the messages. The dial must have been read first, because the
// default scale and the major marks come from it. The needle is appended only once every check has
// passed.
void read_needle(const Checker& c, const JsonValue& v, int k, GaugeDescription& d)
{
    const std::string where = "needle " + std::to_string(k);
    const Checker::Members m = c.members(v, where, {"shape", "length", "width", "colour", "drive"}, {"tail", "pivot", "scale"});
    Needle n;
    const JsonValue& shape = *m.get("shape");
    c.expect(shape, Kind::string, where + "'s shape");
    if (shape.text == "pointer") n.shape = Needle::Shape::pointer;
    else if (shape.text == "bar") n.shape = Needle::Shape::bar;
    else c.fail(shape.line, where + "'s shape '" + shape.text + "' is none of pointer, bar");
    n.pivot_x = n.pivot_y = d.centre();
    if (const JsonValue* p = m.get("pivot")) {
        const auto [x, y] = c.pair(*p, where + "'s pivot");
        // The pair arrives as doubles, so whole numbers and bounds are checked before the casts to
        // int. Pixels run from 0 to size - 1.
        if (x != std::floor(x) || y != std::floor(y) || x < 0 || y < 0 || x >= d.size || y >= d.size)
            c.fail(p->line, where + "'s pivot [" + number_text(x) + ", " + number_text(y) + "] is not a pixel of the " +
                                std::to_string(d.size) + " x " + std::to_string(d.size) + " dial");
        n.pivot_x = static_cast<int>(x);
        n.pivot_y = static_cast<int>(y);
    }
    n.length = c.number_in(*m.get("length"), where + "'s length", 4, d.size);
    n.width = c.number_in(*m.get("width"), where + "'s width", 1, 40);
    n.tail = m.get("tail") ? c.number_in(*m.get("tail"), where + "'s tail", 0, n.length) : 0;
    n.colour = c.colour(*m.get("colour"), where + "'s colour");
    n.scale_from = d.dial.min;
    n.scale_to = d.dial.max;
    if (const JsonValue* s = m.get("scale")) {
        const auto [from, to] = c.pair(*s, where + "'s scale");
        if (!(to > from)) c.fail(s->line, where + "'s scale [" + number_text(from) + ", " + number_text(to) + "] does not rise");
        // The ends must lie on major marks because scale_points turns them into mark indices by
        // rounding; an end between marks would shift to a neighbouring one.
        for (double e : {from, to})
            if (!on_major_mark(d, e))
                c.fail(s->line, where + "'s scale end " + number_text(e) + " is on no major mark of the dial (" + number_text(d.dial.min) +
                                    " to " + number_text(d.dial.max) + " every " + number_text(d.dial.major_step) + ")");
        n.scale_from = from;
        n.scale_to = to;
    }
    const JsonValue& drive_value = *m.get("drive");
    const Checker::Members drive = c.members(drive_value, where + "'s drive", {"token", "range"}, {"values", "callback"});
    // The bounds are those of the 32-bit field, so the cast loses nothing and negative tokens are
    // accepted.
    n.token = static_cast<std::int32_t>(c.whole(*drive.get("token"), where + "'s token", INT32_MIN, INT32_MAX));
    const auto [low, high] = c.pair(*drive.get("range"), where + "'s token range");
    if (!(high > low)) c.fail(drive.get("range")->line, where + "'s token range [" + number_text(low) + ", " + number_text(high) + "] does not rise");
    n.range_low = low;
    n.range_high = high;
    const JsonValue* values = drive.get("values");
    const JsonValue* callback = drive.get("callback");
    // The two negations compare equal when both pointers are set or both are null, so exactly one
    // of the keys must be given.
    if (!values == !callback) c.fail(drive_value.line, where + "'s drive has either \"values\" (a linear map) or \"callback\", not " +
                                                           (values ? "both" : "neither"));
    if (values) {
        const auto [u, w] = c.pair(*values, where + "'s values");
        // Each value must lie on this needle's scale, not merely on the dial, so the scale has to
        // be settled first. The order is free: on a scale of 0 to 100, [100, 0] makes the needle
        // fall as the token rises.
        for (double e : {u, w})
            if (!(e >= n.scale_from && e <= n.scale_to))
                c.fail(values->line, where + "'s value " + number_text(e) + " lies off its scale, " + number_text(n.scale_from) + " to " +
                                         number_text(n.scale_to));
        n.value_low = u;
        n.value_high = w;
    } else {
        // value_low and value_high stay 0 on this branch; a non-empty callback is what marks the
        // needle as not using the linear map.
        n.callback = c.text(*callback, where + "'s callback", 64);
        if (!is_identifier(n.callback)) c.fail(callback->line, where + "'s callback '" + n.callback + "' is not a C++ name");
    }
    d.needles.push_back(n);
}

}  // namespace

int GaugeDescription::steps(double step) const
{
    // Rounds rather than truncates: a range of 0.3 in steps of 0.1 divides to 2.9999999999999996,
    // which a plain cast would turn into 2.
    return static_cast<int>(std::lround((dial.max - dial.min) / step));
}

std::string read_gauge_description(const std::string& path, const std::string& text, GaugeDescription& out)
{
    // Clears whatever the caller passed in, so needles from an earlier read do not pile up. After
    // a refusal `out` holds what was read up to that point, so it is complete only when the result
    // is "".
    out = GaugeDescription{};
    out.path = path;
    JsonValue root;
    std::string error;
    if (!panelhost::json_read_lines(text, root, error)) return path + ":" + error;
    const Checker c(path);
    try {
        const Checker::Members m =
            c.members(root, "the description", {"format", "version", "name", "product", "size", "help_id", "dial", "needles"}, {});
        const JsonValue& format = *m.get("format");
        c.expect(format, Kind::string, "\"format\"");
        if (format.text != "gauge-description") c.fail(format.line, "\"format\" is '" + format.text + "', not 'gauge-description'");
        // The limits are deliberately wider than the one version accepted, so that another version
        // number gets the message that names both versions instead of a range error.
        const long long version = c.whole(*m.get("version"), "the version", 0, 1000000);
        if (version != format_version)
            c.fail(m.get("version")->line, "version " + std::to_string(version) + " of the gauge description; this tool reads version " +
                                               std::to_string(format_version));
        out.name = c.text(*m.get("name"), "the name", 60);
        for (char ch : out.name)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '.' && ch != '-')
                c.fail(m.get("name")->line, "the name '" + out.name + "' has a character other than letters, digits, '_', '.' and '-'");
        out.product = c.text(*m.get("product"), "the product", 60);
        // Bytes from 0x7F up are refused, so accented letters are not allowed here, unlike in the
        // label lines.
        for (char ch : out.product)
            if (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
                c.fail(m.get("product")->line, "the product has a character other than printable ASCII without '\"' and '\\'");
        // Size, dial, needles is a required order: the dial's limits use the size, and the
        // needles' pivots and scales use both.
        out.size = static_cast<int>(c.whole(*m.get("size"), "the size", min_size, max_size));
        // The upper bound is the largest 32-bit unsigned value, so the cast keeps the number
        // intact.
        out.help_id = static_cast<std::uint32_t>(c.whole(*m.get("help_id"), "the help_id", 0, 0xFFFFFFFF));
        read_dial(c, *m.get("dial"), out);
        const JsonValue& needles = *m.get("needles");
        c.expect(needles, Kind::array, "the needles");
        if (needles.items.empty() || needles.items.size() > max_needles)
            c.fail(needles.line, "a gauge has 1 to " + std::to_string(max_needles) + " needles, not " + std::to_string(needles.items.size()));
        for (std::size_t k = 0; k < needles.items.size(); ++k) read_needle(c, needles.items[k], static_cast<int>(k) + 1, out);
    } catch (const Refusal& r) {
        return r.what();
    }
    return "";
}

std::vector<ScalePoint> scale_points(const GaugeDescription& d, const Needle& n)
{
    // The point of each major mark is the pixel on the mark whose centre lies nearest the mark's
    // centre line, among those from 4 px inside its outer end to 1 px inside it (so a search for
    // the mark about the point sees the stroke on several arcs inside it); the outermost wins a tie.
    std::vector<ScalePoint> out;
    // Marks are numbered from the dial's min, not from the needle's scale. On a dial of 0 to 100
    // by 10, a scale of 20 to 80 gives marks 2 to 8, which is seven points. The description must
    // have passed the reader, which ensures a step above 0 and ends on marks.
    const int first = static_cast<int>(std::lround((n.scale_from - d.dial.min) / d.dial.major_step));
    const int last = static_cast<int>(std::lround((n.scale_to - d.dial.min) / d.dial.major_step));
    const ArtPoint centre{double(d.centre()), double(d.centre())};
    for (int k = first; k <= last; ++k) {
        // Computed from the index each time, so rounding errors do not add up along the scale.
        const double value = d.dial.min + k * d.dial.major_step;
        const double a = art_radians(d.mark_angle(value));
        // The unit vector outwards along the mark, for angles clockwise from 12 o'clock with y
        // growing downwards: 0 degrees gives (0, -1) and 90 gives (1, 0).
        const double ux = std::sin(a), uy = -std::cos(a);
        ScalePoint best;
        double best_off = 1e9;
        const double outer = d.dial.mark_radius - 1, inner = d.dial.mark_radius - std::fmin(4.0, d.dial.major_length - 2);
        // Quarter-pixel steps from the outer end inwards try the different pixels the line passes
        // through; several steps may round to the same one. The 1e-9 keeps the innermost step from
        // being lost to rounding.
        for (double r = outer; r >= inner - 1e-9; r -= 0.25) {
            const int x = static_cast<int>(std::lround(centre.x + r * ux)), y = static_cast<int>(std::lround(centre.y + r * uy));
            const double dx = x - centre.x, dy = y - centre.y;
            // Splits the rounded pixel's offset into its distance along the mark and its distance
            // from the centre line. At 60 degrees, r = 98 and centre 128, the pixel is (213, 79),
            // so dx = 85 and dy = -49, giving along about 98.11 and off about 0.065.
            const double along = dx * ux + dy * uy;
            const double off = std::fabs(dx * uy - dy * ux);
            // Rounding can move a pixel up to about 0.71 px, so one near either end may leave the
            // stroke; half a pixel is kept clear at both. Samples around 2.5 px inside the outer
            // end pass regardless, so every mark gets a point.
            if (along > d.dial.mark_radius - 0.5 || along < d.dial.mark_radius - d.dial.major_length + 0.5) continue;
            // A later pixel must be closer by more than rounding noise to replace the current one.
            // As the loop runs inwards, this is what lets the outermost pixel keep a tie.
            if (off < best_off - 1e-9) {
                best_off = off;
                best = {x, y, value};
            }
        }
        best.value = value;
        out.push_back(best);
    }
    return out;
}

}  // namespace gauge_description
