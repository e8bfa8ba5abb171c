// gauge_source.cpp - the C++ records of a described gauge (see gauge_description.h).
//
// The source is written the way a gauge is written by hand (gauges/fuel_press is one): plain
// aggregates initialised at build time, one NeedleElement per needle above the dial, each with
// its scale table, its failure list and its value routine. Doubles are written with 17
// significant digits, so the module's constants are exactly the description's.
#include "gauge_description.h"

#include <cmath>
#include <cstdio>

namespace gauge_description {

namespace {

// The result must stay a floating literal in the generated source: 5 prints as "5" and becomes
// "5.0", while 0.25 and 1e+20 already hold one of the searched characters and pass unchanged. The
// "n" keeps ".0" off the spellings inf and nan.
std::string exact(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Takes a zero-based index and yields a one-based name, so index 0 is needle_1, the numbering main
// also gives the needle bitmaps.
std::string needle_name(std::size_t k) { return "needle_" + std::to_string(k + 1); }

}  // namespace

// Emits the needles in order and the dial last, since each record takes the address of things
// declared above it. The description needs at least one needle, because the dial's list names
// needle_1 unconditionally.
std::string gauge_records_source(const GaugeDescription& d)
{
    std::string s;
    // Keeps only the file name, with either slash as separator. Without a slash, find_last_of
    // gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    s += "// " + d.name + ": made by the build from its description, " + d.path.substr(d.path.find_last_of("/\\") + 1) +
         "; edit that, not this file.\n";
    s += "#include \"gauge_module.h\"\n\n#include \"gauge_identity.h\"\n\n";
    for (std::size_t k = 0; k < d.needles.size(); ++k) {
        const Needle& n = d.needles[k];
        const std::string name = needle_name(k);
        std::string routine;
        // An empty callback means the straight-line routine is generated here; otherwise only a
        // declaration is written and the linker must find the body elsewhere.
        if (n.callback.empty()) {
            routine = name + "_value";
            s += "// Needle " + std::to_string(k + 1) + ": token " + std::to_string(n.token) + " from " + exact(n.range_low) + " to " +
                 exact(n.range_high) + " shows " + exact(n.value_low) + " to " + exact(n.value_high) +
                 ", straight between; beyond the ends it stays at them, and a value that is not a number shows the low end.\n";
            s += "double GAUGE_CALL " + routine + "(ModuleVariable* source_var)\n{\n";
            s += "    const double x = source_var->value;\n";
            // The order of the tests matters: NaN fails both comparisons and falls through to the
            // low value. The division is reached only with x strictly between the ends, so its
            // divisor is above zero. With range 0 to 100 and values 0 to 10, x = 25 gives 0 + 25 /
            // 100 * 10 = 2.5.
            s += "    if (x >= " + exact(n.range_high) + ") return " + exact(n.value_high) + ";\n";
            s += "    if (x > " + exact(n.range_low) + ") return " + exact(n.value_low) + " + (x - " + exact(n.range_low) + ") / " +
                 exact(n.range_high - n.range_low) + " * " + exact(n.value_high - n.value_low) + ";\n";
            s += "    return " + exact(n.value_low) + ";\n}\n\n";
        } else {
            routine = n.callback;
            s += "// Needle " + std::to_string(k + 1) + "'s value routine, in the gauge folder's own source.\n";
            s += "double GAUGE_CALL " + routine + "(ModuleVariable* source_var);\n\n";
        }
        // The table, its declared size and the reference point all come from this one vector, so
        // they agree. It must not be empty, as front() is used below.
        const std::vector<ScalePoint> points = scale_points(d, n);
        s += "// On the dial's major marks, " + exact(n.scale_from) + " to " + exact(n.scale_to) + ".\n";
        s += "NonlinearityEntry " + name + "_scale[" + std::to_string(points.size()) + "] = {\n";
        for (const ScalePoint& p : points)
            s += "    {.point = {" + std::to_string(p.x) + ", " + std::to_string(p.y) + "}, .value = " + exact(p.value) + ", .angle = 0.0},\n";
        s += "};\n\n";
        s += "FailureRecord " + name + "_failures[1] = {};\n\n";
        // The next needle is defined further down in the output, so it needs an extern declaration
        // before its address is taken. The last needle gets no list, and the next_element line
        // must test the same condition.
        if (k + 1 < d.needles.size())
            s += "extern NeedleElement " + needle_name(k + 1) + ";\nconstinit ElementList " + name + "_next[2] = {&" + needle_name(k + 1) +
                 ".header, nullptr};\n\n";
        s += "NeedleElement " + name + " = {\n";
        s += "    .header = {\n";
        s += "        .element_type = element_type_needle,\n";
        char id[16];
        // Ids run on from 0x2000 in needle order: the first needle gets 0x2000, the eleventh
        // 0x200A.
        std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(0x2000 + k));
        s += "        .resource_id = " + std::string(id) + ",\n";
        // This is the pivot on the dial; image_offset below is the same pivot inside the needle's
        // own bitmap.
        s += "        .position = {" + std::to_string(n.pivot_x) + ", " + std::to_string(n.pivot_y) + "},\n";
        s += "        .reserved_a = {},\n";
        s += "        .image_offset = {" + std::to_string(needle_pivot_x(n)) + ", " + std::to_string(needle_pivot_y(n)) + "},\n";
        s += "        .gauge_header = &gauge_header,\n";
        s += "        .reserved_b = nullptr,\n";
        s += "        .next_element = " + (k + 1 < d.needles.size() ? name + "_next" : std::string("nullptr")) + ",\n";
        s += "        .failure_list = " + name + "_failures,\n";
        s += "        .image_flags = image_flags_needle,\n";
        s += "        .reserved_c = {},\n";
        s += "    },\n";
        s += "    .source_var = {.token = " + std::to_string(n.token) + "},\n";
        s += "    .update_callback = " + routine + ",\n";
        s += "    .reserved_a = {},\n";
        s += "    .reference_point = {" + std::to_string(points.front().x) + ", " + std::to_string(points.front().y) + "},\n";
        s += "    .scale_table = " + name + "_scale,\n";
        s += "    .scale_table_size = " + std::to_string(points.size()) + ",\n";
        s += "    .reserved_b = {},\n";
        s += "};\n\n";
    }
    s += "namespace {\n// Drawn above the dial: the first needle, each needle above the one before.\n";
    // Starts the chain from dial to needle_1 to needle_2 and onward; each list ends in nullptr.
    s += "constinit ElementList gauge_dial_next[2] = {&" + needle_name(0) + ".header, nullptr};\n}  // namespace\n\n";
    s += "StaticImageElement gauge_dial = {\n";
    s += "    .header = {\n";
    s += "        .element_type = element_type_static_image,\n";
    s += "        .resource_id = bitmap_id_dial,\n";
    s += "        .position = {0, 0},\n";
    s += "        .reserved_a = {},\n";
    s += "        .image_offset = {0, 0},\n";
    s += "        .gauge_header = &gauge_header,\n";
    s += "        .reserved_b = nullptr,\n";
    s += "        .next_element = gauge_dial_next,\n";
    s += "        .failure_list = nullptr,\n";
    s += "        .image_flags = image_flags_background,\n";
    s += "        .reserved_c = {},\n";
    s += "    },\n";
    s += "    .image = nullptr,\n";
    s += "    .reserved = {},\n";
    s += "};\n";
    return s;
}

std::string gauge_identity_header(const GaugeDescription& d)
{
    char help[16];
    // The cast matches %X, which expects an unsigned int.
    std::snprintf(help, sizeof help, "0x%X", static_cast<unsigned>(d.help_id));
    std::string s;
    s += "// " + d.name + " as the frame sees it: made by the build from its description.\n";
    s += "#pragma once\n#include \"gauge_frame.h\"\n\n";
    // Declares the dial that the records source defines, so gauge_background can take its address
    // here.
    s += "extern StaticImageElement gauge_dial;\n\n";
    s += "constexpr std::uint32_t gauge_default_size = " + std::to_string(d.size) + ";\n";
    s += "constexpr std::uint32_t gauge_help_id = " + std::string(help) + ";\n";
    s += "constexpr StaticImageElement* gauge_background = &gauge_dial;\n";
    // One null entry stands for an empty list, as standard C++ has no zero-length arrays.
    s += "constexpr ModuleVariable* gauge_own_variables[] = {nullptr};\n";
    return s;
}

}  // namespace gauge_description
