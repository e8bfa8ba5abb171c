// json_lines.cpp - a recursive-descent JSON reader that keeps line numbers (see json_lines.h).
#include "base/json_lines.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "base/text.h"

namespace panelhost {

namespace {

// Turns JSON text into a JsonValue tree in one forward pass, with a recursive-descent reader that
// shares one position and one line count among its methods. json_read_lines starts it; value picks
// a branch by the first character, and object and array call value again for what they hold. Each
// parsing method leaves the position just past what it read, so its caller can test the next
// character at once. An error throws Failure, which unwinds the whole recursion and becomes the
// message with its line in json_read_lines.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    void document(JsonValue& out)
    {
        // compare shortens its range to the text, so a file of fewer than three bytes is merely
        // unequal here.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;  // a UTF-8 byte order mark
        value(out, 0);
        blanks();
        if (at_ < s_.size()) fail("more after the end of the document");
    }
    int line() const { return line_; }

private:
    [[noreturn]] void fail(const std::string& what) { throw Failure(what); }

    // The one place that counts lines. That is enough because a string refuses a raw newline and
    // no other token can contain one.
    void blanks()
    {
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '\n') ++line_;
            else if (c != ' ' && c != '\t' && c != '\r') break;
            ++at_;
        }
    }
    // At the end this gives '\0', which matches none of the characters the callers accept, so they
    // need no bounds check of their own. A real NUL byte in the text is told apart by seen(),
    // which asks end() first.
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool end() const { return at_ >= s_.size(); }

    std::string seen() const
    {
        if (end()) return "the end of the file";
        const unsigned char c = static_cast<unsigned char>(s_[at_]);
        if (c < 0x20 || c >= 0x7F) return format("byte 0x%02X", c);
        return std::string("'") + s_[at_] + "'";
    }

    // Looks only at the letters of the word. In "truex" the word is taken and the 'x' is refused
    // by the caller, which expects a separator or the end.
    void literal(const char* word)
    {
        const std::size_t n = std::strlen(word);
        if (s_.compare(at_, n, word) != 0) fail("expected a value, found " + seen());
        at_ += n;
    }

    // `out` must be freshly made: the branch for false leaves `boolean` at its default, and the
    // containers append to what is there. The line is taken after the blanks, so a value standing
    // on the line below its key gets its own line, not the key's.
    void value(JsonValue& out, int depth)
    {
        blanks();
        out.line = line_;
        if (end()) fail("expected a value, found the end of the file");
        const char c = peek();
        if (c == '{' || c == '[') {
            // The outermost value has depth 0, so containers stand at depths 0 to 31 and the 33rd
            // nested one is refused. A number or string inside the 32nd is still taken. The limit
            // also bounds the stack the recursion uses.
            if (depth >= json_max_depth) fail("nested more than " + std::to_string(json_max_depth) + " levels deep");
            c == '{' ? object(out, depth) : array(out, depth);
        } else if (c == '"') {
            out.kind = JsonValue::Kind::string;
            out.text = string();
        } else if (c == 't') {
            literal("true");
            out.kind = JsonValue::Kind::boolean;
            out.boolean = true;
        } else if (c == 'f') {
            literal("false");
            out.kind = JsonValue::Kind::boolean;
        } else if (c == 'n') {
            literal("null");
            out.kind = JsonValue::Kind::null;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            out.kind = JsonValue::Kind::number;
            out.number = number();
        } else {
            fail("expected a value, found " + seen());
        }
    }

    void object(JsonValue& out, int depth)
    {
        out.kind = JsonValue::Kind::object;
        ++at_;
        blanks();
        // The empty object is settled before the loop, so that '}' is not accepted after a comma:
        // {"a":1,} fails in the loop, which wants a key there.
        if (peek() == '}') {
            ++at_;
            return;
        }
        std::unordered_set<std::string> keys;
        for (;;) {
            blanks();
            if (peek() != '"') fail("expected a key in quotes, found " + seen());
            JsonMember m;
            m.key = string();
            // A set of the keys so far: an object of 85,000 keys is checked in linear time.
            if (!keys.insert(m.key).second) fail("key '" + escape_text(m.key) + "' given twice");
            blanks();
            if (peek() != ':') fail("expected ':' after the key, found " + seen());
            ++at_;
            value(m.value, depth + 1);
            out.members.push_back(std::move(m));
            blanks();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            if (peek() == '}') {
                ++at_;
                return;
            }
            fail("expected ',' or '}', found " + seen());
        }
    }

    void array(JsonValue& out, int depth)
    {
        out.kind = JsonValue::Kind::array;
        ++at_;
        blanks();
        if (peek() == ']') {
            ++at_;
            return;
        }
        for (;;) {
            // The item is read in place. The reference from back() stays valid during the call,
            // because nested values grow their own vectors and not this one.
            out.items.emplace_back();
            value(out.items.back(), depth + 1);
            blanks();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            if (peek() == ']') {
                ++at_;
                return;
            }
            fail("expected ',' or ']', found " + seen());
        }
    }

    // Reads four digits, highest first: "00e9" gives 0xE9. The position ends after the fourth
    // digit, and the end of the text fails like any wrong character.
    unsigned hex4()
    {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            const char c = peek();
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else fail("a \\u escape needs four hex digits");
        }
        return v;
    }

    // Each byte after the first carries six bits: U+20AC becomes E2 82 AC and U+1F600 becomes F0
    // 9F 98 80. Surrogates must be refused or joined before the call, since nothing here tests for
    // them.
    static void append_utf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string string()
    {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (end()) fail("a string not closed before the end of the file");
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                break;
            }
            // Since this newline is not consumed, the error names the line on which the string
            // began.
            if (c < 0x20) fail(c == '\n' ? "a string not closed on its line" : format("control character 0x%02X in a string", c));
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at_;
                continue;
            }
            ++at_;
            const char e = peek();
            ++at_;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            // This escape and the next four decode to control characters, which the check at the
            // end of the method then refuses.
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("a lone low surrogate in a \\u escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (s_.compare(at_, 2, "\\u") != 0) fail("a high surrogate without its low one in a \\u escape");
                    at_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without its low one in a \\u escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default: fail("unknown escape in a string");
            }
        }
        // Bytes that are not UTF-8, and control characters a \u escape spelled.
        if (escape_text(out) != out) fail("a string that is not UTF-8 text without control characters");
        return out;
    }

    double number()
    {
        const std::size_t start = at_;
        // Takes a run of digits and tells whether there was at least one, so "1." and "1e+" are
        // refused.
        auto digits = [&] {
            const std::size_t from = at_;
            while (peek() >= '0' && peek() <= '9') ++at_;
            return at_ > from;
        };
        if (peek() == '-') ++at_;
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller
        // refuses the '1' that follows.
        if (peek() == '0') ++at_;
        else if (!digits()) fail("a number needs digits after '-'");
        if (peek() == '.') {
            ++at_;
            if (!digits()) fail("a number needs digits after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) fail("a number needs digits in its exponent");
        }
        const std::string text = s_.substr(start, at_ - start);
        double v = 0;
        // The grammar is already checked, so what is refused here is a value too large for a
        // double, such as 1e400.
        if (!parse_double(text, v)) fail("'" + text + "' is not a number");
        return v;
    }

    // Held by reference: the text must outlive the reader.
    const std::string& s_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace

const char* json_kind_name(JsonValue::Kind kind)
{
    switch (kind) {
    case JsonValue::Kind::null: return "null";
    case JsonValue::Kind::boolean: return "true or false";
    case JsonValue::Kind::number: return "a number";
    case JsonValue::Kind::string: return "a string";
    case JsonValue::Kind::array: return "an array";
    case JsonValue::Kind::object: return "an object";
    }
    return "a value";
}

bool json_read_lines(const std::string& text, JsonValue& out, std::string& error)
{
    Reader reader(text);
    try {
        // Emptied first, so that nothing of an earlier document stays in `out`. After a failure it
        // holds whatever was read up to the error.
        out = JsonValue{};
        reader.document(out);
        return true;
    } catch (const Failure& f) {
        error = std::to_string(reader.line()) + ": " + f.what();
        return false;
    }
}

}  // namespace panelhost
