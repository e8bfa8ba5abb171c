// json_lines.h - a JSON document read into a tree that remembers the line of every value, for
// input files whose errors must name the line (the panel file).
//
//   JsonValue root;
//   std::string error;
//   if (!json_read_lines(text, root, error)) ... "FILE:" + error     // error: "LINE: what is wrong"
//   for (const JsonMember& m : root.members) ... m.key, m.value.line, m.value.kind
//
// Strict JSON (RFC 8259): no comments, no trailing commas, no duplicate keys in an object, at most
// json_max_depth levels, one value in the document; strings are UTF-8 (\u escapes decoded, a
// lone surrogate refused), control characters in them refused. Numbers are doubles.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

constexpr int json_max_depth = 32;

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    int line = 0;  // 1-based line where the value starts
    bool boolean = false;
    double number = 0;
    std::string text;                  // string
    std::vector<JsonValue> items;      // array
    std::vector<JsonMember> members;   // object, in the file's order
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// "an object", "a number" ... for messages.
const char* json_kind_name(JsonValue::Kind kind);

// Reads `text`; false with `error` = "LINE: what is wrong".
bool json_read_lines(const std::string& text, JsonValue& out, std::string& error);

}  // namespace panelhost
