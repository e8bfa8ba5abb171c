// report_json.cpp - check, values and trace as JSON.
#include "app/report/report_json.h"

#include <cctype>
#include <cmath>
#include <map>

#include "base/text.h"
#include "module/bitmaps.h"

namespace panelhost {

// Builds the JSON forms of the check, the trace and a failure. A successful check document is this
// head, module objects from check_module_json() and the tail; add_lifecycle_json() extends such an
// object with results of the run. json_text() turns a document into text, and json_number() is
// applied to floating-point values that may not be finite.
const char* const check_json_head = "{\"format\":\"panelhost-check\",\"version\":1,\"modules\":[";
const char* const check_json_tail = "]}\n";
namespace {

Json point(PixelPoint p) { return Json::array({p.x, p.y}); }

}  // namespace

// JSON has no NaN or infinity, and the library would write null for them. Strings keep the three
// cases apart, so a reader must accept a number or a string here.
Json json_number(double v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

std::string json_text(const Json& document)
{
    // An indent of -1 keeps the document on one line. Text that is not valid UTF-8 gets
    // replacement characters; the default handler would throw.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Json check_module_json(Session& session, const std::string& file_label)
{
    ModuleImage& m = session.module();
    GaugeModel& g = session.model();
    Json j;
    j["file"] = file_label;
    // Verdict and exit code are constants here, so this is for a module that passed;
    // failure_document() covers the other case.
    j["verdict"] = "OK";
    j["exit_code"] = 0;
    j["gauge"] = {{"name", g.gauge_name},
                  {"header_version", g.header->header_version},
                  {"default_size", g.header->default_size}};
    Json elements = Json::array();
    for (const ElementInfo& e : g.elements) {
        const ElementHeader& h = *e.header;
        Json el = {{"name", e.name},
                   {"depth", e.depth},
                   {"type", e.needle() ? "needle" : "static_image"},
                   {"resource", h.resource_id},
                   {"position", point(h.position)},
                   {"image_offset", point(h.image_offset)},
                   {"flags", h.image_flags}};
        if (e.needle()) {
            const NeedleElement& n = *e.needle_element();
            el["source_var"] = n.source_var.token;
            el["reference_point"] = point(n.reference_point);
            // Starting from an explicit array makes an empty table [] and not null. The scale keys
            // are missing altogether for a static image.
            Json scale = Json::array();
            for (std::uint32_t i = 0; i < n.scale_table_size; ++i) {
                const NonlinearityEntry& s = n.scale_table[i];
                scale.push_back({{"point", point(s.point)},
                                 {"value", json_number(s.value)},
                                 {"angle", json_number(e.scale.entry_angles()[i])},
                                 {"distance", json_number(scale_distance(h.position.x, h.position.y, s.point.x, s.point.y))}});
            }
            el["scale"] = scale;
        }
        elements.push_back(el);
    }
    j["elements"] = elements;
    // Only the keys matter: each bitmap is loaded once, in ascending order of id.
    std::map<std::uint32_t, bool> ids;
    for (const ElementInfo& e : g.elements) ids[e.header->resource_id] = true;
    Json bitmaps = Json::array();
    for (const auto& [id, used] : ids) {
        const BitmapInfo i = load_bitmap(m, id).info;
        bitmaps.push_back({{"resource", id}, {"width", i.width}, {"height", i.height}, {"bits", i.bits}, {"bytes", i.resource_size}});
    }
    j["bitmaps"] = bitmaps;
    return j;
}

// Adds to the object made by check_module_json(). The service calls and needle values are read
// from the host, so the lifecycle must have run first.
void add_lifecycle_json(Json& j, Session& session, const std::vector<std::int32_t>& tokens, const std::vector<std::string>& warnings)
{
    j["tokens_read"] = tokens;
    j["warnings"] = warnings;
    HostServices& h = session.host();
    GaugeModel& g = session.model();
    Json needles = Json::array();
    for (int i : g.needles())
        needles.push_back({{"element", g.elements[i].name}, {"value", json_number(h.needle(i).value)}, {"angle", json_number(h.needle(i).angle)}});
    j["after_one_update"] = {{"service_calls", h.total_service_calls()}, {"needles", needles}};
}

// Splits a trace line into fields: "update#12(3) -> f(5)" gives routine "update", update 12,
// argument "3" and call "f(5)". Only the first arrow splits. A line with neither marker gets an
// empty call, one ending in the no-calls phrase a null.
Json trace_event(const std::string& line)
{
    static const std::string arrow = " -> ", none = " (no service calls)";
    std::string caller = line, call;
    bool has_call = true;
    if (const std::size_t at = line.find(arrow); at != std::string::npos) {
        caller = line.substr(0, at);
        call = line.substr(at + arrow.size());
    } else if (line.size() >= none.size() && line.compare(line.size() - none.size(), none.size(), none) == 0) {
        caller = line.substr(0, line.size() - none.size());
        has_call = false;
    }
    // The cast matters: isalnum() is undefined for negative char values.
    std::size_t end = 0;
    while (end < caller.size() && (std::isalnum(static_cast<unsigned char>(caller[end])) || caller[end] == '_')) ++end;
    Json e;
    e["routine"] = caller.substr(0, end);
    std::string rest = caller.substr(end);
    if (!rest.empty() && rest[0] == '#') {
        // `digits` counts the '#' too, so at most 11 digits are taken, which always fits stoll. A
        // bare '#' leaves no number and stays in `rest`.
        std::size_t digits = 1;
        while (digits < rest.size() && digits < 12 && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        if (digits > 1) {
            e["update"] = std::stoll(rest.substr(1, digits - 1));
            rest = rest.substr(digits);
        }
    }
    if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') {
        e["argument"] = rest.substr(1, rest.size() - 2);
        rest.clear();
    }
    // With "a b" the routine was cut to "a" and " b" is left over, so the whole "a b" is put back.
    if (!rest.empty()) e["routine"] = caller;  // not of the usual form: the caller as it is
    e["call"] = has_call ? Json(call) : Json(nullptr);
    return e;
}

// The parameter `format` hides the format() function inside this body. The document is flat,
// without a modules list.
std::string failure_document(const std::string& format, int exit_code, const std::string& error_line)
{
    const Json document = {{"format", format}, {"version", 1}, {"verdict", "FAILED"}, {"exit_code", exit_code},
                           {"error", error_line}};
    return json_text(document) + "\n";
}

}  // namespace panelhost
