// report_json.h - the JSON forms of check's report, of values and of trace (docs/json.md, and the schemas in docs/schema/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/session.h"

namespace panelhost {

using Json = nlohmann::ordered_json;

// A double as it reads back: a number, or "nan", "inf", "-inf".
Json json_number(double v);
// The document as text, one line; bytes that are no UTF-8 become U+FFFD.
std::string json_text(const Json& document);

// check's object for one module: records, bitmaps (before the run).
Json check_module_json(Session& session, const std::string& file_label);
// ... and what the run left: tokens read, warnings, needles after one update.
void add_lifecycle_json(Json& module, Session& session, const std::vector<std::int32_t>& tokens,
                        const std::vector<std::string>& warnings);

// What a --json command prints when it fails, one document like its success:
//   {"format": FORMAT, "version": 1, "verdict": "FAILED", "exit_code": N, "error": LINE}
// LINE is the error line without "panelhost: ". Ends with a line break.
std::string failure_document(const std::string& format, int exit_code, const std::string& error_line);

// One line of the text trace as an event: {"routine", "update", "argument", "call"}.
Json trace_event(const std::string& line);

// The document a single-module check --json prints, around the module's object.
extern const char* const check_json_head;
extern const char* const check_json_tail;

}  // namespace panelhost
