// calibrate_command.cpp - the calibrate command: its options to a request, the measuring called
// (app/calibrate/calibrate.h), each needle printed as text or JSON.
#include "app/cli/calibrate_command.h"

#include <cstdio>

#include "app/calibrate/calibrate.h"
#include "app/cli/commands.h"
#include "app/report/report_json.h"
#include "base/output_file.h"
#include "base/text.h"

namespace panelhost {
namespace {

// Turns the calibrate command's parsed options into a measuring request, takes a Calibration
// through its steps and reports each needle as text or JSON. The order is fixed: open() gives the
// warnings, measure() gives the needles, and write_files() runs for a needle before that needle is
// reported. A step that fails ends the process through fail_step(), so the final output is reached
// only when all of them succeeded. Text goes out point by point as the loop runs, while the JSON
// is gathered in one document and printed last.
CalibrateRequest request_of(const Options& o)
{
    CalibrateRequest r;
    r.module = o.module();
    r.plan = o.plan;
    r.mark_tolerance = o.mark_tolerance;
    r.strict = o.strict;
    r.allow_unread = o.allow_unread;
    r.range_given = o.range_given;
    r.range_token = o.range_token;
    r.range_min = o.range_min;
    r.range_max = o.range_max;
    r.out_dir = o.draw.out.empty() ? "." : folder_path(o.draw.out);  // "DIR/" is DIR
    return r;
}

// A failed step's line; a request the module cannot answer is a usage error.
[[noreturn]] void fail_step(const Calibration& c, const Outcome& o)
{
    // Exit code 2 has to be split off first, because fail() does not return.
    if (o.exit_code == 2) usage_error(c.failed_file() + ": " + o.message);
    fail(c.failed_file(), o);
}

// The order of the tests decides the words: a point within the tolerance of a mark that belongs to
// another value must not read "ok", so wrong_mark() is asked before within.
const char* verdict(const NeedleCalibration& c, const PointCalibration& p)
{
    if (!c.any_mark) return "no marks on the dial";
    if (!p.mark.found) return "no mark near";
    if (p.wrong_mark()) return "on another value's mark";
    return p.within ? "ok" : "off its mark";
}

// What counting the marks gave: "counted: the long mark of 60" or "marks not counted: why";
// nothing for a point with no mark near it (its line says so).
std::string count_text(const PointCalibration& p)
{
    if (!p.mark.found) return "";
    if (p.count.counted) return "counted: " + counted_mark_name(p.count);
    // An uncounted mark without a reason gives an empty text too, and the caller then leaves out
    // the "; " before it.
    if (p.count.why_not.empty()) return "";
    return "marks not counted: " + p.count.why_not;
}

// One scale point: its line (when printing) and its JSON object.
Json report_point(const NeedleCalibration& c, const PointCalibration& p, std::pair<double, double> overlay_point, bool print)
{
    if (print) {
        // The offset rounded as the warning about the same point rounds it (app/report/calibration.cpp).
        const std::string mark = p.mark.found ? format("mark at %.2f degrees, %.1f px wide; %.1f px (%.1f degrees) off", p.mark.mark_angle,
                                                       p.mark.width_px, p.mark.offset_px, p.mark.offset_degrees)
                                              : std::string("no mark found");
        const std::string count = count_text(p);
        // mark and count are named strings because their c_str() pointers must outlive the
        // expressions that built them; the format_double() temporaries last until the printf call
        // ends.
        std::printf("%s #%d value %s: point (%d,%d) at %.2f degrees, radius %.2f; %s%s%s: %s\n", c.name.c_str(), p.entry,
                    format_double(p.value).c_str(), p.x, p.y, p.angle, p.mark.radius, mark.c_str(), count.empty() ? "" : "; ",
                    count.c_str(), verdict(c, p));
    }
    const MarkCount& k = p.count;
    // What does not apply is written as null rather than left out, so the keys are the same for
    // each point. A negative from_entry means there is no pair of entries to name.
    const Json count = {{"counted", k.counted},
                        {"value", k.counted ? json_number(k.value) : Json(nullptr)},
                        {"own", k.counted ? Json(k.own) : Json(nullptr)},
                        {"class", k.mark_class.empty() ? Json(nullptr) : Json(k.mark_class)},
                        {"from_entries", k.from_entry >= 0 ? Json({k.from_entry, k.to_entry}) : Json(nullptr)},
                        {"value_per_mark", k.counted ? json_number(k.step) : Json(nullptr)},
                        {"why_not", k.counted || k.why_not.empty() ? Json(nullptr) : Json(k.why_not)}};
    // Without a mark this stays null, as do both offsets below, so that a missing mark cannot be
    // read as an offset of 0. The radius is given either way.
    Json m = nullptr;
    if (p.mark.found) m = {{"angle", p.mark.mark_angle}, {"width_px", p.mark.width_px}, {"arcs", p.mark.arcs}};
    return {{"entry", p.entry}, {"value", json_number(p.value)}, {"point", {p.x, p.y}}, {"angle", p.angle},
            {"radius", p.mark.radius}, {"mark", m},
            {"offset_px", p.mark.found ? Json(p.mark.offset_px) : Json(nullptr)},
            {"offset_degrees", p.mark.found ? Json(p.mark.offset_degrees) : Json(nullptr)},
            {"count", count}, {"verdict", verdict(c, p)}, {"overlay_point", {overlay_point.first, overlay_point.second}}};
}

}  // namespace

int run_calibrate_command(Options& o)
{
    const std::string& module = o.module();
    Calibration calibration(request_of(o));
    if (Outcome opened = calibration.open(); !opened.succeeded()) fail_step(calibration, opened);
    // Warnings go to stderr even with --json or --quiet, which leaves stdout to the document, and
    // before measure(), so they are seen even if measuring fails.
    for (const std::string& w : calibration.warnings())
        std::fprintf(stderr, "panelhost: warning: %s: %s\n", escape_text(module).c_str(), w.c_str());
    if (Outcome measured = calibration.measure(); !measured.succeeded()) fail_step(calibration, measured);

    // The verdict can be set to OK in advance: the document is printed only after every step has
    // succeeded, and a point off its mark changes its own verdict, not this one.
    Json doc = {{"format", "panelhost-calibrate"}, {"version", 1}, {"module", file_name(module)}, {"gauge", calibration.gauge_name()},
                {"verdict", "OK"}, {"mark_tolerance", o.mark_tolerance}, {"hold_updates", calibrate_hold_updates},
                {"warnings", calibration.warnings()}, {"needles", Json::array()}};
    const bool print = !o.json && !o.quiet;
    for (std::size_t i = 0; i < calibration.needles().size(); ++i) {
        // A failure here ends the run with the earlier needles' lines already printed or, with
        // --json, with no document from this function.
        if (Outcome written = calibration.write_files(i); !written.succeeded()) fail_step(calibration, written);
        const CalibratedNeedle& n = calibration.needles()[i];
        const NeedleCalibration& c = n.calibration;
        const CalibrationSweep& sweep = *n.sweep;
        const std::string note = no_marks_note(c);
        // With --json the note is left to the document's "note" key; --quiet does not silence it.
        if (!note.empty() && !o.json) std::fprintf(stderr, "panelhost: note: %s: %s\n", escape_text(module).c_str(), note.c_str());
        if (print)
            std::printf("%s (bitmap %s, pivot (%d,%d)): %zu scale points, token %ld over %s .. %s\n", c.name.c_str(),
                        hex(n.header.resource_id, 4).c_str(), c.pivot_x, c.pivot_y, c.points.size(), static_cast<long>(sweep.token),
                        format_double(sweep.min).c_str(), format_double(sweep.max).c_str());
        Json points = Json::array();
        // Runs even when nothing is printed, since report_point() also returns the JSON object.
        // overlay_points runs parallel to the points, so both take the same k.
        for (std::size_t k = 0; k < c.points.size(); ++k) points.push_back(report_point(c, c.points[k], n.overlay_points[k], print));
        Json samples = Json::array();
        // Each sample holds the values of all needles, so i picks this one's: for i = 1, a sample
        // {1000, {12, 40}} becomes [1000, 40].
        for (const auto& [x, values] : sweep.samples) samples.push_back({json_number(x), json_number(values[i])});
        doc["needles"].push_back({{"element", c.name}, {"resource", n.header.resource_id}, {"pivot", {c.pivot_x, c.pivot_y}},
                                  {"token", sweep.token}, {"turn", c.turn}, {"marks_found", c.any_mark},
                                  {"note", note.empty() ? Json(nullptr) : Json(note)}, {"steady", sweep.steady},
                                  {"files", {{"overlay", n.overlay_file}, {"angle_plot", n.angle_file}, {"values_plot", n.values_file}}},
                                  {"points", points}, {"samples", samples}});
        if (print) std::printf("%s: wrote %s_overlay.png, _angle.svg, _values.svg\n", c.name.c_str(), n.files_base.c_str());
    }
    // --json is tested first, so the document is printed even when --quiet is given as well.
    if (o.json) std::printf("%s\n", json_text(doc).c_str());
    else if (!o.quiet) std::printf("%s: OK\n", escape_text(calibration.gauge_name()).c_str());
    return 0;
}

}  // namespace panelhost
