// panelhost calibrate through the real panelhost.exe: the shipped modules' tables lie on their
// dials' marks, each its own value's as the marks count; copies of the engine speed module whose
// table and dial disagree are warned (in calibrate and in check, an error with --strict), a point
// on another value's mark named by that value; a dial without marks is one note; the plots'
// points read back from the SVG agree with `panelhost values`; calibrate refuses what check
// refuses, with check's line and exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelhost_runner.h"
#include "png_reader.h"
#include "table_shard.h"

namespace {

using nlohmann::json;

const std::string out_dir = case_output_dir(OUT_DIR);  // one of its own for each CTest case
const Placeholders places = {{"{F}", FIXTURE_DIR}, {"{M}", MODULE_DIR}, {"{T}", out_dir}};

std::string expand(const std::string& a) { return expand_placeholders(a, places); }

ProgramRun panelhost(std::vector<std::string> args) { return run_panelhost(std::move(args), places, 120000); }

json parse_document(const ProgramRun& r, const std::string& what)
{
    try {
        return json::parse(r.out);
    } catch (const json::exception& e) {
        ADD_FAILURE() << what << ": stdout is not one JSON document (" << e.what() << "):\n" << r.out << "\nstderr: " << r.err;
        return nullptr;
    }
}

int count(const std::string& s, const std::string& what)
{
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

const char* const shipped[] = {"VOK_QB7.rpm.3", "VOK_QB7.rpm.4", "VOK_ZW3.fuel_press"};

// Every scale point of the shipped modules lies on its mark: no warning, no note, also --strict.
TEST(Calibrate, ShippedModulesLieOnTheirMarks)
{
    for (const char* name : shipped) {
        const std::string module = std::string("{M}/") + name + ".gau";
        const ProgramRun r = panelhost({"calibrate", module, "--strict", "--json", "--out", std::string("{T}/shipped_") + name});
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name << ": expected no warning and no note";
        const json doc = parse_document(r, name);
        if (doc.is_null()) continue;
        EXPECT_EQ(doc["format"], "panelhost-calibrate");
        ASSERT_FALSE(doc["needles"].empty()) << name;
        for (const json& needle : doc["needles"]) {
            EXPECT_TRUE(needle["marks_found"].get<bool>()) << name << " " << needle["element"];
            for (const json& p : needle["points"]) {
                EXPECT_EQ(p["verdict"], "ok") << name << " " << needle["element"] << " #" << p["entry"] << ": " << p.dump();
                // Counted along the scale, each point's mark is its own value's.
                EXPECT_EQ(p["count"]["counted"], true) << name << " " << needle["element"] << " #" << p["entry"] << ": " << p.dump();
                EXPECT_EQ(p["count"]["value"], p["value"]) << name << " " << needle["element"] << " #" << p["entry"] << ": " << p.dump();
                ASSERT_TRUE(p["offset_px"].is_number()) << p.dump();
                EXPECT_LE(p["offset_px"].get<double>(), 1.0) << name << " " << needle["element"] << " #" << p["entry"];
            }
        }
        const ProgramRun c = panelhost({"check", module, "--strict", "--quiet"});
        EXPECT_EQ(c.exit_code, 0) << name << ": check --strict: " << c.err;
    }
}

// The vernier's 0 and 100 sit on the two edges of its 0 mark: both pass, 100 a little off the
// stroke's core, within the default tolerance but not within a tenth of a pixel.
TEST(Calibrate, VernierEndsOnBothEdgesOfTheZeroMark)
{
    const ProgramRun r = panelhost({"calibrate", "{M}/VOK_QB7.rpm.3.gau", "--json", "--out", "{T}/vernier"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = parse_document(r, "rpm.3");
    const json& vernier = doc["needles"][0];
    ASSERT_EQ(vernier["points"].size(), 3u);
    const double a0 = vernier["points"][0]["mark"]["angle"], a2 = vernier["points"][2]["mark"]["angle"];
    EXPECT_NEAR(std::fmod(a0 + 180, 360), std::fmod(a2 + 180, 360), 0.05) << "both ends find the same 0 mark";
    EXPECT_GT(vernier["points"][2]["offset_px"].get<double>(), 0.1) << "100 lies on the mark's blended edge pixel";
    const ProgramRun strict = panelhost({"check", "{M}/VOK_QB7.rpm.3.gau", "--strict", "--quiet", "--mark-tolerance", "0.1"});
    EXPECT_EQ(strict.exit_code, 1) << "with a tolerance of 0.1 px the vernier's 100 is off its mark";
    EXPECT_NE(strict.err.find("elem1 scale table #2 (value 100) lies 0.5 px"), std::string::npos) << strict.err;
}

struct Variant {
    const char* label;
    const char* module;
    std::vector<std::string> warnings;  // each in calibrate's and check's stderr, in this order
    int warning_count;
    bool no_marks;  // the note instead
};

TEST(Calibrate, TablesThatDisagreeWithTheirDialsAreWarned)
{
    const Variant variants[] = {
        {"one point moved by 2.8 degrees, between marks", "{F}/calib_point_moved.gau",
         {"warning: {F}/calib_point_moved.gau: elem2 scale table #2 (value 60) lies 3.7 px (1.8 degrees) from the nearest mark "
          "on the dial, the short mark of 62 (tolerance 1.0 px)"}, 1, false},
        {"one point moved onto the next minor mark", "{F}/calib_point_on_minor.gau",
         {"warning: {F}/calib_point_on_minor.gau: elem2 scale table #2 (value 60) lies on the short mark of 58, not of 60\n"}, 1,
         false},
        {"one point moved onto the next major mark", "{F}/calib_point_on_major.gau",
         {"warning: {F}/calib_point_on_major.gau: elem2 scale table #2 (value 60) lies on the long mark of 70, not of 60\n"}, 1,
         false},
        {"two points swapped", "{F}/calib_points_swapped.gau",
         {"elem2 scale table turns the needle 629.5 degrees", "more than a full turn: its points are out of order around the dial"}, 1, false},
        {"marks moved on the dial", "{F}/calib_marks_moved.gau",
         {"elem2 scale table #0 (value 0) lies", "elem2 scale table #1 (value 30) lies", "elem2 scale table #2 (value 60) lies",
          "elem2 scale table #3 (value 100) lies"},
         -1, false},
        {"a dial with no marks", "{F}/calib_no_marks.gau", {}, 0, true},
    };
    for (const Variant& v : variants) {
        const ProgramRun cal = panelhost({"calibrate", v.module, "--out", "{T}/variants"});
        EXPECT_EQ(cal.exit_code, 0) << v.label << ": " << cal.err;
        const ProgramRun check = panelhost({"check", v.module, "--quiet"});
        EXPECT_EQ(check.exit_code, 0) << v.label << ": " << check.err;
        for (const ProgramRun* r : {&cal, &check}) {
            const char* which = r == &cal ? "calibrate" : "check";
            std::size_t at = 0;
            for (const std::string& w : v.warnings) {
                const std::size_t found = r->err.find(expand(w), at);
                EXPECT_NE(found, std::string::npos) << v.label << ", " << which << ": expected '" << expand(w) << "' in:\n" << r->err;
                if (found != std::string::npos) at = found;
            }
            if (v.warning_count >= 0)
                EXPECT_EQ(count(r->err, "panelhost: warning: "), v.warning_count) << v.label << ", " << which << ":\n" << r->err;
            else
                EXPECT_GE(count(r->err, "panelhost: warning: "), 4) << v.label << ", " << which << ":\n" << r->err;
        }
        // The first warning is the error of --strict, in both.
        const ProgramRun strict_check = panelhost({"check", v.module, "--strict", "--quiet"});
        const ProgramRun strict_cal = panelhost({"calibrate", v.module, "--strict", "--quiet", "--out", "{T}/variants"});
        const int expected = v.warnings.empty() ? 0 : 1;
        EXPECT_EQ(strict_check.exit_code, expected) << v.label << ": check --strict: " << strict_check.err;
        EXPECT_EQ(strict_cal.exit_code, expected) << v.label << ": calibrate --strict: " << strict_cal.err;
        if (expected) {
            EXPECT_EQ(strict_cal.err.substr(strict_cal.err.rfind("panelhost: ")), strict_check.err.substr(strict_check.err.rfind("panelhost: ")))
                << v.label << ": calibrate --strict ends in check --strict's line";
        }
        if (v.no_marks) {
            EXPECT_EQ(count(cal.err, "the dial shows no marks near its scale table's points"), 2)
                << v.label << ": one note for each needle:\n" << cal.err;
            EXPECT_EQ(count(check.err, "no marks"), 0) << v.label << ": check notes nothing:\n" << check.err;
        }
    }
    // A wide enough tolerance takes the moved point as on the mark nearest to it: no longer off a
    // mark, but on the one the count gives 62, which is still an error of --strict.
    const ProgramRun wide = panelhost({"check", "{F}/calib_point_moved.gau", "--strict", "--quiet", "--mark-tolerance", "8"});
    EXPECT_EQ(wide.exit_code, 1) << "--mark-tolerance 8: " << wide.err;
    EXPECT_EQ(count(wide.err, "from the nearest mark"), 0) << "--mark-tolerance 8: " << wide.err;
    EXPECT_NE(wide.err.find("elem2 scale table #2 (value 60) lies on the short mark of 62, not of 60"), std::string::npos)
        << "--mark-tolerance 8: " << wide.err;
    // ... and the shipped module with the same tolerance is still silent.
    const ProgramRun shipped_wide = panelhost({"check", "{M}/VOK_QB7.rpm.3.gau", "--strict", "--quiet", "--mark-tolerance", "8"});
    EXPECT_EQ(shipped_wide.exit_code, 0) << "rpm.3 with --mark-tolerance 8: " << shipped_wide.err;
}

// The offset named in the moved point's warning is what the geometry gives: the point (173,258),
// at 165.2 degrees and radius 121, lies nearer the minor mark at 167.4 (2 px wide) than the 60
// mark at 162: 2.25 degrees from its centre line, 3.75 px off its stroke.
TEST(Calibrate, MovedPointOffsetIsMeasured)
{
    const ProgramRun r = panelhost({"calibrate", "{F}/calib_point_moved.gau", "--json", "--out", "{T}/moved"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = parse_document(r, "moved");
    const json& p = doc["needles"][1]["points"][2];
    EXPECT_EQ(p["verdict"], "off its mark") << p.dump();
    const double expected = 121.04 * (167.4 - 165.16) * 3.14159265358979 / 180 - 1.0;  // to the mark's edge
    EXPECT_NEAR(p["offset_px"].get<double>(), expected, 0.3) << p.dump();
    EXPECT_NEAR(p["mark"]["angle"].get<double>(), 167.4, 0.2) << p.dump();
    EXPECT_NEAR(p["mark"]["width_px"].get<double>(), 2.0, 0.3) << p.dump();
}

// What the count says of each point of the copies with one point moved (calibrate --json), and
// where the marks cannot be counted, why: the point on another's mark is given that mark's value,
// counted from the points either side; its neighbours, counted from it, are not blamed.
TEST(Calibrate, MarksAreCountedFromTheNeighbours)
{
    struct Case {
        const char* label;
        const char* module;
        int entry;
        const char* verdict;
        bool counted;
        double value;          // when counted
        const char* mark_class;
        const char* why_not;   // when not counted: a part of the reason
    };
    const Case cases[] = {
        {"on the minor mark", "{F}/calib_point_on_minor.gau", 2, "on another value's mark", true, 58, "short", ""},
        {"on the major mark", "{F}/calib_point_on_major.gau", 2, "on another value's mark", true, 70, "long", ""},
        {"between marks: the nearest", "{F}/calib_point_moved.gau", 2, "off its mark", true, 62, "short", ""},
        {"the minor's neighbour", "{F}/calib_point_on_minor.gau", 1, "ok", false, 0, "",
         "counted from #0 and #2 it would be 31.03, which the rest of the table does not bear out"},
        {"the major's last neighbour", "{F}/calib_point_on_major.gau", 3, "ok", false, 0, "",
         "counted from #1 and #2 it would be 82.5, which the rest of the table does not bear out"},
        {"counted from a point off its mark", "{F}/calib_point_moved.gau", 1, "ok", false, 0, "",
         "#2, a point it is counted from, is off its mark"},
        {"out of order: uneven", "{F}/calib_points_swapped.gau", 0, "ok", false, 0, "", "the marks from #0 to #2 are unevenly spaced"},
        {"the shipped vernier's 50", "{M}/VOK_QB7.rpm.3.gau", 1, "ok", true, 50, "", ""},
    };
    for (const Case& c : cases) {
        const ProgramRun r = panelhost({"calibrate", c.module, "--json", "--out", "{T}/counted"});
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        const json doc = parse_document(r, c.label);
        const json& needle = std::string(c.label).find("vernier") != std::string::npos ? doc["needles"][0] : doc["needles"][1];
        const json& p = needle["points"][c.entry];
        const json& k = p["count"];
        EXPECT_EQ(p["verdict"], c.verdict) << c.label << ": " << p.dump();
        EXPECT_EQ(k["counted"], c.counted) << c.label << ": " << k.dump();
        if (c.counted) {
            EXPECT_EQ(k["value"], c.value) << c.label << ": " << k.dump();
            EXPECT_EQ(k["class"], *c.mark_class ? json(c.mark_class) : json(nullptr)) << c.label << ": " << k.dump();
            EXPECT_TRUE(k["why_not"].is_null()) << c.label << ": " << k.dump();
        } else {
            EXPECT_TRUE(k["value"].is_null()) << c.label << ": " << k.dump();
            EXPECT_NE(k["why_not"].get<std::string>().find(c.why_not), std::string::npos)
                << c.label << ": expected '" << c.why_not << "' in " << k.dump();
        }
    }
    // The text report says the same on the point's line.
    const ProgramRun text = panelhost({"calibrate", "{F}/calib_points_swapped.gau", "--out", "{T}/counted"});
    EXPECT_NE(text.out.find("elem2 #0 value 0: point (142,21) at 0.00 degrees, radius 120.00; mark at 360.00 degrees, 3.9 px "
                            "wide; 0.0 px (0.0 degrees) off; marks not counted: the marks from #0 to #2 are unevenly spaced"),
              std::string::npos)
        << text.out;
    const ProgramRun minor = panelhost({"calibrate", "{F}/calib_point_on_minor.gau", "--out", "{T}/counted"});
    EXPECT_NE(minor.out.find("; counted: the short mark of 58: on another value's mark\n"), std::string::npos) << minor.out;
}

// A scale point with no mark anywhere near it (moved inside the ring of numerals) is
// told as such, in calibrate's report and as check's warning (an error with --strict).
TEST(Calibrate, APointNearNoMarkIsWarned)
{
    const char* const warning = "calib_point_far.gau: elem2 scale table #2 (value 60) lies near no mark on the dial";
    const ProgramRun cal = panelhost({"calibrate", "{F}/calib_point_far.gau", "--out", "{T}/far"});
    EXPECT_EQ(cal.exit_code, 0) << cal.err;
    EXPECT_NE(cal.out.find("elem2 #2 value 60: point (142,230) at 180.00 degrees, radius 89.00; no mark found: "), std::string::npos)
        << cal.out;
    EXPECT_NE(cal.err.find(warning), std::string::npos) << cal.err;
    const ProgramRun strict = panelhost({"check", "--strict", "{F}/calib_point_far.gau"});
    EXPECT_EQ(strict.exit_code, 1) << strict.err;
    EXPECT_NE(strict.err.find(warning), std::string::npos) << strict.err;
    EXPECT_EQ(count(strict.err, "panelhost: "), 1) << strict.err;
}

// A point's offset from its mark is one figure wherever it is printed: its line in the report and
// the warning about it round it alike.
TEST(Calibrate, AnOffsetIsRoundedAlikeInTheReportAndTheWarning)
{
    const ProgramRun r = panelhost({"calibrate", "{F}/calib_point_moved.gau", "--out", "{T}/rounded"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::smatch in_report, in_warning;
    ASSERT_TRUE(std::regex_search(r.out, in_report, std::regex("elem2 #2 value 60: [^\n]*; ([0-9.]+ px \\([0-9.]+ degrees\\)) off")))
        << r.out;
    ASSERT_TRUE(std::regex_search(r.err, in_warning, std::regex("elem2 scale table #2 \\(value 60\\) lies ([0-9.]+ px \\([0-9.]+ degrees\\))")))
        << r.err;
    EXPECT_EQ(in_report[1].str(), in_warning[1].str()) << "the report says " << in_report[1] << ", the warning " << in_warning[1];
}

// The overlay PNG rings each point in the colour of its verdict: green on its mark, orange on a
// mark the count gives another value, red off any mark, grey where the dial has no marks.
// Counted on the ring about the point where the JSON says it is.
TEST(Calibrate, OverlayRingsEachPointByItsVerdict)
{
    struct Expect { const char* module; const char* element; int entry; const char* colour; };
    const Expect cases[] = {
        {"{M}/VOK_QB7.rpm.3.gau", "elem2", 0, "green"}, {"{M}/VOK_QB7.rpm.3.gau", "elem2", 3, "green"},
        {"{M}/VOK_QB7.rpm.3.gau", "elem1", 2, "green"}, {"{M}/VOK_ZW3.fuel_press.gau", "elem1", 1, "green"},
        {"{F}/calib_point_moved.gau", "elem2", 2, "red"}, {"{F}/calib_point_moved.gau", "elem2", 1, "green"},
        {"{F}/calib_no_marks.gau", "elem2", 0, "grey"}, {"{F}/calib_point_on_minor.gau", "elem2", 2, "orange"},
        {"{F}/calib_point_on_major.gau", "elem2", 2, "orange"}, {"{F}/calib_point_on_major.gau", "elem2", 1, "green"},
    };
    // The nearest of the three ring colours, if near enough.
    auto kind = [](const std::uint8_t* p) -> std::string {
        const struct { const char* name; int r, g, b; } colours[] = {
            {"green", 60, 230, 90}, {"red", 255, 60, 60}, {"grey", 190, 190, 190}, {"orange", 255, 165, 0}};
        std::string best;
        int best_d = 50 * 50;
        for (const auto& c : colours) {
            const int d = (p[0] - c.r) * (p[0] - c.r) + (p[1] - c.g) * (p[1] - c.g) + (p[2] - c.b) * (p[2] - c.b);
            if (d < best_d) best_d = d, best = c.name;
        }
        return best;
    };
    for (const Expect& e : cases) {
        const ProgramRun r = panelhost({"calibrate", e.module, "--json", "--out", "{T}/overlay"});
        ASSERT_EQ(r.exit_code, 0) << e.module << ": " << r.err;
        const json doc = parse_document(r, e.module);
        for (const json& needle : doc["needles"]) {
            if (needle["element"] != e.element) continue;
            const PngImage overlay = read_png_file(needle["files"]["overlay"].get<std::string>(), 3);
            ASSERT_TRUE(overlay.ok) << e.module << " " << e.element << ": the overlay is no PNG (" << overlay.error << ")";
            const int w = overlay.width, h = overlay.height;
            const double cx = needle["points"][e.entry]["overlay_point"][0], cy = needle["points"][e.entry]["overlay_point"][1];
            std::map<std::string, int> seen;
            for (int a = 0; a < 72; ++a) {  // the ring, 3.5 px x scale 2 = 7 px about the point
                const int x = static_cast<int>(cx + 7 * std::cos(a * 5 * 3.14159265 / 180));
                const int y = static_cast<int>(cy + 7 * std::sin(a * 5 * 3.14159265 / 180));
                if (x >= 0 && y >= 0 && x < w && y < h) ++seen[kind(overlay.pixel(x, y))];
            }
            EXPECT_GE(seen[e.colour], 24) << e.module << " " << e.element << " #" << e.entry << ": expected a " << e.colour
                                          << " ring; green " << seen["green"] << ", red " << seen["red"] << ", grey " << seen["grey"]
                                          << ", orange " << seen["orange"] << " of 72 samples";
            for (const char* other : {"green", "red", "grey", "orange"}) {
                if (std::string(other) != e.colour) {
                    EXPECT_LT(seen[other], 6) << e.module << " " << e.element << " #" << e.entry << ": " << other << " on the ring";
                }
            }
        }
    }
}

// The points of an SVG plot turned back into data through its plot area's box and range.
std::vector<std::pair<double, double>> plotted(const std::string& svg, const std::string& series)
{
    std::vector<std::pair<double, double>> out;
    std::smatch m;
    const std::regex area("class=\"plot-area\"[^>]*data-left=\"([^\"]+)\" data-right=\"([^\"]+)\" data-top=\"([^\"]+)\" data-bottom=\"([^\"]+)\" "
                          "data-x0=\"([^\"]+)\" data-x1=\"([^\"]+)\" data-y0=\"([^\"]+)\" data-y1=\"([^\"]+)\"");
    if (!std::regex_search(svg, m, area)) return out;
    double v[8];
    for (int i = 0; i < 8; ++i) v[i] = std::stod(m[i + 1]);
    const std::string head = "<g class=\"series\" data-name=\"" + series + "\">";
    const std::size_t start = svg.find(head);
    if (start == std::string::npos) return out;
    const std::string body = svg.substr(start, svg.find("</g>", start) - start);
    const std::regex circle("<circle cx=\"([^\"]+)\" cy=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), circle); it != std::sregex_iterator(); ++it) {
        const double cx = std::stod((*it)[1]), cy = std::stod((*it)[2]);
        out.push_back({v[4] + (cx - v[0]) / (v[1] - v[0]) * (v[5] - v[4]), v[6] + (v[3] - cy) / (v[3] - v[2]) * (v[7] - v[6])});
    }
    return out;
}

// Token to needle value, read back from the plot, against `values` over the same samples: each
// token value held 16 updates from a script, the needle's value at the last of them.
TEST(Calibrate, PlottedValuesAgreeWithValues)
{
    for (const char* name : {"VOK_QB7.rpm.3", "VOK_ZW3.fuel_press"}) {
        const std::string module = std::string("{M}/") + name + ".gau";
        const ProgramRun r = panelhost({"calibrate", module, "--json", "--out", "{T}/readback"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json doc = parse_document(r, name);
        const int hold = doc["hold_updates"];
        for (std::size_t n = 0; n < doc["needles"].size(); ++n) {
            const json& needle = doc["needles"][n];
            const std::string svg = read_whole_file(needle["files"]["values_plot"].get<std::string>());
            const auto points = plotted(svg, "through the callback");
            ASSERT_GT(points.size(), 10u) << name << " " << needle["element"] << ": no points read back";
            const int token = needle["token"];
            const std::string script = expand("{T}/readback/") + name + "_" + needle["element"].get<std::string>() + ".csv";
            {
                std::ofstream csv(script);
                for (std::size_t k = 0; k < points.size(); ++k)
                    csv << k * hold << "," << token << "," << std::llround(points[k].first) << "\n";
            }
            const ProgramRun values = panelhost({"values", module, "--script", script, "--updates",
                                                 std::to_string(points.size() * hold), "--json"});
            ASSERT_EQ(values.exit_code, 0) << values.err;
            const json table = parse_document(values, "values");
            double lo = 1e300, hi = -1e300;
            for (const auto& p : points) lo = std::min(lo, p.second), hi = std::max(hi, p.second);
            const double tolerance = std::max(1e-6, (hi - lo) * 1e-4);
            for (std::size_t k = 0; k < points.size(); ++k) {
                const double seen = table["updates"][(k + 1) * hold - 1]["values"][n].get<double>();
                EXPECT_NEAR(points[k].second, seen, tolerance)
                    << name << " " << needle["element"] << ": plotted at token " << points[k].first << ", values says " << seen;
            }
        }
    }
}

// The value-to-angle plot's table points read back as the table's values and angles.
TEST(Calibrate, PlottedTablePointsAreTheTable)
{
    const ProgramRun r = panelhost({"calibrate", "{M}/VOK_ZW3.fuel_press.gau", "--json", "--out", "{T}/readback"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = parse_document(r, "fuel");
    const json& needle = doc["needles"][0];
    const auto points = plotted(read_whole_file(needle["files"]["angle_plot"].get<std::string>()), "scale table points");
    ASSERT_EQ(points.size(), needle["points"].size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].first, needle["points"][k]["value"].get<double>(), 1e-3) << "point " << k;
        EXPECT_NEAR(points[k].second, needle["points"][k]["angle"].get<double>(), 1e-2) << "point " << k;
    }
}

// calibrate refuses what check refuses, with the same last line and exit code, also with --json
// (then one document saying so); and its own usage errors are usage errors.
// A module's name beyond ASCII names its files as it is: two modules of Cyrillic names of one
// length (once both all underscores) write files of their own.
TEST(Calibrate, OutputNamesKeepTheModulesName)
{
    const std::string folder = expand("{T}/имена");
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(folder)), ignored);
    ASSERT_TRUE(CreateDirectoryW(utf8_to_wide(folder).c_str(), nullptr));
    const char* const names[] = {"давление", "скорость"};  // 8 letters each
    for (const char* name : names) {
        const std::string module = folder + "/" + name + ".gau";
        ASSERT_TRUE(CopyFileW(utf8_to_wide(expand("{M}/VOK_ZW3.fuel_press.gau")).c_str(), utf8_to_wide(module).c_str(), FALSE));
        const ProgramRun r = panelhost({"calibrate", module, "--quiet", "--out", folder + "/out"});
        ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    }
    for (const char* name : names)
        for (const char* file : {"_elem1_overlay.png", "_elem1_angle.svg", "_elem1_values.svg"}) {
            const std::string path = folder + "/out/" + name + file;
            EXPECT_NE(GetFileAttributesW(utf8_to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << "expected " << path;
        }
}

TEST(Calibrate, RefusesWhatCheckRefuses)
{
    const char* const bad[] = {"{F}/not_a_dll.gau", "{F}/bad_null_callback.gau", "{F}/bad_callback_fault.gau", "{F}/bad_callback_hang.gau",
                               "{F}/bad_scale_outside.gau", "{F}/no_such_module.gau"};
    for (const char* module : bad) {
        // The module that hangs is asked under a short limit, each way alike: a run waits out its
        // whole limit with the module's loop spinning a core.
        const auto ask = [hangs = std::string(module) == "{F}/bad_callback_hang.gau"](std::vector<std::string> args) {
            if (hangs) args.insert(args.end(), {"--timeout", "0.5"});
            return panelhost(args);
        };
        const ProgramRun check = ask({"check", module, "--quiet"});
        const ProgramRun cal = ask({"calibrate", module, "--quiet", "--out", "{T}/refused"});
        EXPECT_EQ(cal.exit_code, check.exit_code) << module << ": " << cal.err;
        auto last_line = [](const std::string& s) {
            const std::size_t end = s.find_last_not_of('\n');
            if (end == std::string::npos) return std::string();
            const std::size_t start = s.rfind('\n', end);
            return s.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
        };
        EXPECT_EQ(last_line(cal.err), last_line(check.err)) << module;
        if (check.exit_code == 0) continue;
        const ProgramRun js = ask({"calibrate", module, "--json", "--out", "{T}/refused"});
        EXPECT_EQ(js.exit_code, check.exit_code) << module;
        const json doc = parse_document(js, module);
        if (doc.is_null()) continue;
        EXPECT_EQ(doc["verdict"], "FAILED") << module;
        EXPECT_EQ(doc["exit_code"], check.exit_code) << module;
    }
    const struct { std::vector<std::string> args; const char* message; } usage[] = {
        {{"calibrate", "{M}/VOK_ZW3.fuel_press.gau", "--range", "150"}, "bad --range '150'"},
        {{"calibrate", "{M}/VOK_ZW3.fuel_press.gau", "--range", "150=10:5"}, "bad --range '150=10:5'"},
        {{"calibrate", "{M}/VOK_ZW3.fuel_press.gau", "--range", "151=0:100"}, "the module never reads token 151 (it reads 150)"},
        {{"calibrate", "{M}/VOK_ZW3.fuel_press.gau", "--mark-tolerance", "-1"}, "bad --mark-tolerance '-1'"},
        {{"check", "{M}/VOK_ZW3.fuel_press.gau", "--mark-tolerance", "x"}, "bad --mark-tolerance 'x'"},
        {{"calibrate", "{M}/VOK_ZW3.fuel_press.gau", "--updates", "3"}, "unknown option '--updates'"},
    };
    for (const auto& u : usage) {
        const ProgramRun r = panelhost(u.args);
        EXPECT_EQ(r.exit_code, 2) << u.message << ": " << r.err;
        EXPECT_NE(r.err.find(u.message), std::string::npos) << "expected '" << u.message << "' in: " << r.err;
    }
}

// An output that cannot be written ends the run with one line naming that file (the folder, or
// one needle's picture or plot), exit code 1, as text and as the --json failure document; the
// needles before it have their lines, and the files they wrote are taken back with the run's
// failure (a run that fails leaves nothing it made).
TEST(Calibrate, AnOutputThatCannotBeWrittenIsNamed)
{
    const std::string file_in_the_way = out_dir + "/a_file";
    ASSERT_TRUE(write_text_file(file_in_the_way, "not a folder\n"));
    const std::string blocked = out_dir + "/blocked";
    std::filesystem::remove_all(std::filesystem::u8path(blocked));  // nothing of an earlier run
    const std::string folder_in_the_way = blocked + "/VOK_QB7.rpm.3_elem2_angle.svg";
    std::filesystem::create_directories(std::filesystem::u8path(folder_in_the_way));
    const struct {
        const char* label;
        std::string out, error;  // the folder given, the line expected (without "panelhost: ")
        const char* written;     // a needle's line seen before the failure, or ""
    } rows[] = {
        {"the folder is a file", file_in_the_way, file_in_the_way + ": not a directory", ""},
        {"the second needle's angle plot is a folder", blocked, folder_in_the_way + ": cannot write: it is a directory, not a file",
         "elem1: wrote "},
    };
    for (const auto& row : rows) {
        const ProgramRun text = panelhost({"calibrate", "{M}/VOK_QB7.rpm.3.gau", "--out", row.out});
        EXPECT_EQ(text.exit_code, 1) << row.label << ": expected exit 1\n" << text.err;
        EXPECT_EQ(text.err, "panelhost: " + row.error + "\n") << row.label << ": expected the one line naming the file";
        if (*row.written) EXPECT_NE(text.out.find(row.written), std::string::npos) << row.label << ": expected '" << row.written << "' on stdout, saw\n" << text.out;
        else EXPECT_EQ(text.out, "") << row.label << ": expected nothing on stdout";
        const ProgramRun js = panelhost({"calibrate", "{M}/VOK_QB7.rpm.3.gau", "--json", "--out", row.out});
        EXPECT_EQ(js.exit_code, 1) << row.label << " --json";
        const json doc = parse_document(js, std::string(row.label) + " --json");
        if (doc.is_null()) continue;
        EXPECT_EQ(doc["verdict"], "FAILED") << row.label << " --json";
        EXPECT_EQ(doc["error"], row.error) << row.label << " --json: expected the error line without 'panelhost: '";
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(blocked + "/VOK_QB7.rpm.3_elem1_overlay.png")))
        << "the first needle's picture, written before the second needle's plot failed, is still there: a failed run "
           "takes back what it wrote";
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(folder_in_the_way)))
        << "the folder that was in the way is the user's, not the run's";
}

}  // namespace
