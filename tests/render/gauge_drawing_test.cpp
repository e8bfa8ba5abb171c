// The shipped modules as panelhost draws them: the host core drives each real module through
// its lifecycle with the renderer as its drawing hook, and the frames are measured. Needle
// pixels are found by drawing a needle alone onto an empty canvas of the dial's size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "run/frame_drawer.h"
#include "run/session.h"

using namespace panelhost;

namespace {

constexpr double pi = 3.14159265358979323846;

struct ModuleCase {
    const char* label;
    const char* path;
    std::int32_t token;    // the variable the needles show
    double raw_per_unit;   // raw variable units per unit of the main needle's scale
};

const ModuleCase modules[] = {
    {"VOK_QB7.rpm.3", RPM3_PATH, 206, 16384.0 / 100.0},
    {"VOK_QB7.rpm.4", RPM4_PATH, 241, 16384.0 / 100.0},
    {"VOK_ZW3.fuel_press", FUEL_PATH, 150, 4096.0},
};

const ModuleCase& rpm3 = modules[0];
const ModuleCase& fuel = modules[2];

DrawSettings settings(RenderSampling sampling, GroundColour ground = {.transparent = false, .rgb = {255, 0, 255}})
{
    return DrawSettings{.ground = ground, .sampling = sampling, .scale = 1};
}

// A module loaded, installed and initialised, with the renderer as its drawing hook; kill and
// unload when it goes.
class LiveGauge {
public:
    LiveGauge(const ModuleCase& m, const DrawSettings& s) : module_(m)
    {
        Outcome o = session_.open(m.path);
        if (!o.succeeded()) {
            error_ = o.message;
            return;
        }
        drawer_ = std::make_unique<FrameDrawer>(session_.host(), s);
        o = session_.start(RunPlan{});
        if (!o.succeeded()) error_ = o.message;
        running_ = o.succeeded();
    }
    ~LiveGauge()
    {
        if (running_) session_.finish_run();
        drawer_.reset();
        session_.close();
    }
    const std::string& error() const { return error_; }

    // Sets the variable and runs `updates` rounds of update, generate and draw: 8 rounds clear
    // the RPM delay line, so both needles then show `raw`.
    void show(double raw, int updates = 8)
    {
        session_.host().set_variable(module_.token, raw);
        for (int u = 0; u < updates; ++u)
            for (LifecycleRoutine r : {LifecycleRoutine::update, LifecycleRoutine::generate, LifecycleRoutine::draw}) {
                const Outcome o = session_.host().call(r, 0, u);
                ASSERT_TRUE(o.succeeded()) << module_.label << ": " << o.message;
            }
    }
    const RgbaImage& frame() const { return drawer_->frame(); }
    const std::vector<PlacedElement>& placed() const { return drawer_->placed(); }
    GaugeModel& model() { return session_.model(); }
    HostServices& host() { return session_.host(); }
    bool finish()
    {
        running_ = false;
        return session_.finish_run().succeeded();
    }

private:
    const ModuleCase& module_;
    Session session_;
    std::unique_ptr<FrameDrawer> drawer_;
    std::string error_;
    bool running_ = false;
};

struct Pixel {
    int x, y;
};

// The canvas pixels one needle covers when drawn alone on a transparent canvas of the dial's size.
std::vector<Pixel> needle_pixels(const std::vector<PlacedElement>& placed, std::size_t needle, RenderSampling sampling)
{
    FrameRenderer renderer;
    const RenderOptions options{.canvas_width = placed[0].bitmap->width, .canvas_height = placed[0].bitmap->height,
                                .ground = {}, .sampling = sampling, .scale = 1};
    const RgbaImage image = renderer.draw({placed[needle]}, options);
    std::vector<Pixel> pixels;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixel(x, y)[3] != 0) pixels.push_back({x, y});
    return pixels;
}

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// Pixel-centre distance from a pivot pixel's centre.
double radius_of(const Pixel& p, int pivot_x, int pivot_y) { return distance(p.x, p.y, pivot_x, pivot_y); }

// Direction from the pivot to the point, degrees clockwise from 12 o'clock, [0, 360).
double angle_to(double pivot_x, double pivot_y, double x, double y)
{
    double a = std::atan2(x - pivot_x, -(y - pivot_y)) * 180.0 / pi;
    return a < 0 ? a + 360.0 : a;
}

double angle_between(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// The drawn pixel farthest from the pivot: the needle's far end.
Pixel far_end(const std::vector<Pixel>& pixels, int pivot_x, int pivot_y)
{
    Pixel best{pivot_x, pivot_y};
    for (const Pixel& p : pixels)
        if (radius_of(p, pivot_x, pivot_y) > radius_of(best, pivot_x, pivot_y)) best = p;
    return best;
}

// The middle of the needle's far end: the mean of the drawn pixels within 2 px of the farthest
// one's radius. Unlike the farthest pixel alone, it lies on the needle's axis whether the needle
// ends in a point or square.
void far_end_point(const std::vector<Pixel>& pixels, int pivot_x, int pivot_y, double& x, double& y)
{
    const double reach = radius_of(far_end(pixels, pivot_x, pivot_y), pivot_x, pivot_y);
    double sx = 0, sy = 0;
    int n = 0;
    for (const Pixel& p : pixels)
        if (radius_of(p, pivot_x, pivot_y) >= reach - 2.0) sx += p.x, sy += p.y, ++n;
    x = sx / n;
    y = sy / n;
}

// Signed distance of a point from the ray pivot -> target (positive: clockwise side), and how
// far along the ray it lies.
void ray_offsets(double pivot_x, double pivot_y, double target_x, double target_y, double x, double y, double& across,
                 double& along)
{
    const double dx = target_x - pivot_x, dy = target_y - pivot_y, len = std::hypot(dx, dy);
    along = ((x - pivot_x) * dx + (y - pivot_y) * dy) / len;
    across = ((x - pivot_x) * -dy + (y - pivot_y) * dx) / len;
}

int luminance(Rgb8 c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

// The dial's colour under a dial pixel, or nothing (palette entry 0).
bool dial_colour(const Bitmap8& dial, int x, int y, Rgb8& out)
{
    if (x < 0 || y < 0 || x >= dial.width || y >= dial.height) return false;
    const std::uint8_t index = dial.at(x, y);
    out = dial.palette[index];
    return index != 0;
}

// A light mark (or numeral) pixel of the dial within one pixel of (x, y).
bool over_a_mark(const Bitmap8& dial, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            Rgb8 c;
            if (dial_colour(dial, x + dx, y + dy, c) && luminance(c) >= 150) return true;
        }
    return false;
}

TEST(Placement, EveryScaleEntryPointsTheNeedleAtItsPoint)
{
    // Each entry's angle as the host computes it from the scale table, drawn with nearest
    // sampling: the far end lies on the ray from the pivot to the entry's point.
    for (const ModuleCase& m : modules) {
        LiveGauge gauge(m, settings(RenderSampling::nearest));
        ASSERT_EQ(gauge.error(), "") << m.label;
        gauge.show(0, 1);
        for (int i : gauge.model().needles()) {
            const ElementInfo& e = gauge.model().elements[i];
            const NeedleElement* n = e.needle_element();
            for (std::uint32_t k = 0; k < n->scale_table_size; ++k) {
                const NonlinearityEntry& entry = n->scale_table[k];
                std::vector<PlacedElement> placed = gauge.placed();
                placed[i].angle_degrees = e.scale.angle_of(entry.value);
                const std::vector<Pixel> pixels = needle_pixels(placed, i, RenderSampling::nearest);
                ASSERT_FALSE(pixels.empty()) << m.label << " " << e.name << " entry " << k;
                double end_x = 0, end_y = 0;
                far_end_point(pixels, n->header.position.x, n->header.position.y, end_x, end_y);
                double across = 0, along = 0;
                ray_offsets(n->header.position.x, n->header.position.y, entry.point.x, entry.point.y, end_x, end_y, across, along);
                EXPECT_LE(std::fabs(across), 1.0)
                    << m.label << " " << e.name << " entry " << k << " (value " << entry.value << ", point (" << entry.point.x << ","
                    << entry.point.y << ")): far end (" << end_x << "," << end_y << ") lies " << across << " px off the ray";
                EXPECT_GT(along, 0.0) << m.label << " " << e.name << " entry " << k << ": far end behind the pivot";
            }
        }
    }
}

TEST(Placement, VariablesThroughTheModulesPointTheNeedlesAtTheirEntries)
{
    // The same through the module's callbacks, for every entry a callback can reach (the
    // vernier's callback gives 0 to 99, so its entry for 100 is left to the test above).
    struct Case {
        const char* label;
        const ModuleCase& module;
        double raw;
        int element;
        int entry;
    };
    const Case cases[] = {
        {"rpm.3 main 0 %", modules[0], 0, 2, 0},           {"rpm.3 main 30 %", modules[0], 4915.2, 2, 1},
        {"rpm.3 main 60 %", modules[0], 9830.4, 2, 2},     {"rpm.3 main 100 %", modules[0], 16384, 2, 3},
        {"rpm.4 main 100 %", modules[1], 16384, 2, 3},     {"rpm.3 vernier 0", modules[0], 0, 1, 0},
        {"rpm.4 vernier 50", modules[1], 827.392, 1, 1},   {"fuel 0 psi", fuel, 0, 1, 0},
        {"fuel 2 psi", fuel, 8192, 1, 1},                  {"fuel 5 psi", fuel, 20480, 1, 2},
        {"fuel above 5 psi", fuel, 32767, 1, 2},           {"rpm.3 main above 100 %", modules[0], 20480, 2, 3},
    };
    for (const Case& c : cases) {
        LiveGauge gauge(c.module, settings(RenderSampling::nearest));
        ASSERT_EQ(gauge.error(), "") << c.label;
        gauge.show(c.raw);
        const NeedleElement* n = gauge.model().elements[c.element].needle_element();
        const NonlinearityEntry& entry = n->scale_table[c.entry];
        double end_x = 0, end_y = 0, across = 0, along = 0;
        far_end_point(needle_pixels(gauge.placed(), c.element, RenderSampling::nearest), n->header.position.x,
                      n->header.position.y, end_x, end_y);
        ray_offsets(n->header.position.x, n->header.position.y, entry.point.x, entry.point.y, end_x, end_y, across, along);
        EXPECT_LE(std::fabs(across), 1.0) << c.label << ": value " << gauge.host().needle(c.element).value << ", far end ("
                                          << end_x << "," << end_y << ") " << across << " px off the ray to ("
                                          << entry.point.x << "," << entry.point.y << ")";
        EXPECT_GT(along, 0.0) << c.label;
    }
}

TEST(Placement, BetweenEntriesTheNeedleTurnsTheWayTheValuesRise)
{
    struct Case {
        const char* label;
        const ModuleCase& module;
        double raw;
        int element;        // the needle looked at
        double angle;       // where its far end should point, about its pivot
        double tolerance;   // degrees
    };
    const Case cases[] = {
        // 2 to 5 psi spans more than half a turn: 3.5 psi lies over the top, at 68 degrees
        // (the short way round would put it at 248, lower left).
        {"fuel 3.5 psi", fuel, 3.5 * 4096, 1, 68.0, 3.0},
        {"fuel 3 psi", fuel, 3.0 * 4096, 1, 33.9, 3.0},
        {"fuel 1 psi", fuel, 1.0 * 4096, 1, 258.0, 3.0},
        // The vernier's table closes the circle: 75 lies on the left, near 268 degrees (the
        // short way from 50 to 100 would put it at 88, on the right).
        {"rpm vernier 75", rpm3, 6144, 1, 268.3, 4.0},
        {"rpm vernier 25", rpm3, 417.792, 1, 89.2, 4.0},
        {"rpm main 80 %", rpm3, 0.8 * 16384, 2, 216.0, 2.0},
    };
    for (const Case& c : cases) {
        LiveGauge gauge(c.module, settings(RenderSampling::nearest));
        ASSERT_EQ(gauge.error(), "") << c.label;
        gauge.show(c.raw);
        const ElementInfo& e = gauge.model().elements[c.element];
        const int px = e.header->position.x, py = e.header->position.y;
        double end_x = 0, end_y = 0;
        far_end_point(needle_pixels(gauge.placed(), c.element, RenderSampling::nearest), px, py, end_x, end_y);
        const double seen = angle_to(px, py, end_x, end_y);
        EXPECT_LE(angle_between(seen, c.angle), c.tolerance)
            << c.label << ": value " << gauge.host().needle(c.element).value << ", far end (" << end_x << "," << end_y
            << ") at " << seen << " degrees, expected about " << c.angle;
        if (&c.module == &fuel && c.raw == 3.5 * 4096) {
            EXPECT_LT(end_y, py - 20) << c.label << ": over the top half of the dial";
        }
    }
}

TEST(Transparency, OverAVividPanelOnlyTheDialsTransparentPixelsShowIt)
{
    const Rgb8 vivid{255, 0, 255};
    for (const ModuleCase& m : modules)
        for (RenderSampling sampling : {RenderSampling::smooth, RenderSampling::nearest}) {
            LiveGauge gauge(m, settings(sampling));
            ASSERT_EQ(gauge.error(), "") << m.label;
            gauge.show(m.raw_per_unit * 1.3);
            const RgbaImage& f = gauge.frame();
            const Bitmap8& dial = *gauge.placed()[0].bitmap;
            ASSERT_EQ(f.width, dial.width);
            ASSERT_EQ(f.height, dial.height);
            int shown = 0, wrong = 0;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    const std::uint8_t* p = f.pixel(x, y);
                    const bool panel = p[0] == vivid.r && p[1] == vivid.g && p[2] == vivid.b;
                    // Any trace of the panel's colour in a pixel: magenta leaning.
                    const bool tinted = p[0] > p[1] + 24 && p[2] > p[1] + 24;
                    Rgb8 under;
                    if (!dial_colour(dial, x, y, under)) {
                        shown += panel;
                        if (!panel && wrong++ < 5)
                            ADD_FAILURE() << m.label << ": (" << x << "," << y << ") outside the dial is not the panel";
                    } else if (tinted && wrong++ < 5) {
                        ADD_FAILURE() << m.label << ": (" << x << "," << y << ") inside the dial shows the panel: ("
                                      << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ")";
                    }
                }
            EXPECT_GT(shown, 0) << m.label;
            // The corners, and the dial bitmap's bottom row, are the panel.
            const int corners[4][2] = {{0, 0}, {f.width - 1, 0}, {0, f.height - 2}, {f.width - 1, f.height - 2}};
            for (const auto& c : corners) {
                const std::uint8_t* p = f.pixel(c[0], c[1]);
                EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 255) << m.label << ": corner (" << c[0] << "," << c[1] << ")";
            }
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* p = f.pixel(x, f.height - 1);
                if (!(p[0] == 255 && p[1] == 0 && p[2] == 255)) {
                    ADD_FAILURE() << m.label << ": bottom row " << f.height - 1 << " is not the panel at x " << x;
                    break;
                }
            }
        }
}

TEST(Transparency, RpmBottomRowIsRow283AndShowsThePanel)
{
    LiveGauge gauge(rpm3, settings(RenderSampling::smooth));
    ASSERT_EQ(gauge.error(), "");
    gauge.show(0, 1);
    ASSERT_EQ(gauge.frame().height, 284);
    for (int x = 0; x < gauge.frame().width; ++x) {
        const std::uint8_t* p = gauge.frame().pixel(x, 283);
        ASSERT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255) << "row 283, x " << x;
    }
}

TEST(Transparency, SmoothNeedlesLeaveNoDarkFringe)
{
    // Each needle alone over white, at many angles. Every canvas pixel is a mix of white and the
    // needle pixels its samples fall on, so it can be no darker than the darkest needle pixel
    // near it; a renderer that blended the transparent colour in as black would darken the
    // needle's light edges below that.
    for (const ModuleCase& m : modules) {
        LiveGauge gauge(m, settings(RenderSampling::smooth));
        ASSERT_EQ(gauge.error(), "") << m.label;
        gauge.show(0, 1);
        for (int i : gauge.model().needles()) {
            const PlacedElement base = gauge.placed()[i];
            const Bitmap8& b = *base.bitmap;
            const Bitmap8& dial = *gauge.placed()[0].bitmap;
            int failures = 0;
            for (int step = 0; step < 48 && failures < 3; ++step) {
                PlacedElement e = base;
                e.angle_degrees = step * 7.43;
                FrameRenderer renderer;
                const RenderOptions options{.canvas_width = dial.width, .canvas_height = dial.height,
                                            .ground = {.transparent = false, .rgb = {255, 255, 255}},
                                            .sampling = RenderSampling::smooth, .scale = 1};
                const RgbaImage image = renderer.draw({e}, options);
                const double t = (e.angle_degrees - 90.0) * pi / 180.0, c = std::cos(t), s = std::sin(t);
                for (int y = 0; y < image.height && failures < 3; ++y)
                    for (int x = 0; x < image.width; ++x) {
                        const std::uint8_t* p = image.pixel(x, y);
                        const int seen = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
                        if (seen >= 254) continue;
                        // The bitmap point under the pixel's centre, and the darkest opaque pixel
                        // around it.
                        const double dx = x + 0.5 - (e.position_x + 0.5), dy = y + 0.5 - (e.position_y + 0.5);
                        const double u = e.offset_x + 0.5 + c * dx + s * dy, v = e.offset_y + 0.5 - s * dx + c * dy;
                        int darkest = 255;
                        for (int j = static_cast<int>(std::floor(v)) - 1; j <= static_cast<int>(std::floor(v)) + 1; ++j)
                            for (int k = static_cast<int>(std::floor(u)) - 1; k <= static_cast<int>(std::floor(u)) + 1; ++k)
                                if (k >= 0 && j >= 0 && k < b.width && j < b.height && b.at(k, j) != 0)
                                    darkest = std::min(darkest, luminance(b.palette[b.at(k, j)]));
                        if (seen < darkest - 2) {
                            ++failures;
                            ADD_FAILURE() << m.label << " elem" << i << " at " << e.angle_degrees << " degrees: (" << x
                                          << "," << y << ") luminance " << seen << ", darker than every needle pixel near it ("
                                          << darkest << ")";
                            break;
                        }
                    }
            }
        }
    }
}

TEST(Lifecycle, KillReleasesEveryImageTheHostBuilt)
{
    for (const ModuleCase& m : modules) {
        ASSERT_EQ(live_image_records(), 0) << m.label;
        LiveGauge gauge(m, settings(RenderSampling::smooth));
        ASSERT_EQ(gauge.error(), "") << m.label;
        EXPECT_EQ(live_image_records(), static_cast<int>(gauge.model().elements.size())) << m.label << " installed";
        gauge.show(m.raw_per_unit, 3);
        EXPECT_EQ(live_image_records(), static_cast<int>(gauge.model().elements.size())) << m.label << " after drawing";
        EXPECT_TRUE(gauge.finish()) << m.label;
        EXPECT_EQ(live_image_records(), 0) << m.label << " after kill";
    }
}

TEST(RpmArtwork, MainNeedleTipOverItsMarkAndInsideTheMarksOuterEnds)
{
    constexpr int px = 142, py = 141;
    struct Case {
        double percent;
        double mark_angle;  // the dial's mark, 2.7 degrees per percent
    };
    const Case cases[] = {{0, 0}, {30, 81}, {60, 162}, {100, 270}};
    for (const ModuleCase* m : {&modules[0], &modules[1]})
        for (RenderSampling sampling : {RenderSampling::nearest, RenderSampling::smooth})
            for (const Case& c : cases) {
                const std::string label = std::string(m->label) + " at " + std::to_string(static_cast<int>(c.percent)) +
                                          " % (" + (sampling == RenderSampling::smooth ? "smooth" : "nearest") + ")";
                LiveGauge gauge(*m, settings(sampling));
                ASSERT_EQ(gauge.error(), "") << label;
                gauge.show(c.percent / 100.0 * 16384.0);
                const std::vector<Pixel> pixels = needle_pixels(gauge.placed(), 2, sampling);
                ASSERT_FALSE(pixels.empty()) << label;
                const Pixel tip = far_end(pixels, px, py);
                EXPECT_LE(angle_between(angle_to(px, py, tip.x, tip.y), c.mark_angle), 1.5)
                    << label << ": tip (" << tip.x << "," << tip.y << ")";
                EXPECT_TRUE(over_a_mark(*gauge.placed()[0].bitmap, tip.x, tip.y))
                    << label << ": tip (" << tip.x << "," << tip.y << ") is not over the mark";
                EXPECT_LE(radius_of(tip, px, py), 123.0) << label << ": tip (" << tip.x << "," << tip.y << ") passes radius 123";
                // Inside the hub only the pivot pixel. The body's butt edge, the needle's column
                // 25, covers radii 24.5 to 25.5 about the pivot's centre, so a turned frame
                // samples it down to 24.5; smooth sampling spreads it, and the pivot pixel over
                // its neighbours, by up to a pixel more, never further.
                const double hub = sampling == RenderSampling::nearest ? 24.5 : 23.5;
                for (const Pixel& p : pixels) {
                    if (radius_of(p, px, py) >= hub) continue;
                    if (sampling == RenderSampling::nearest)
                        EXPECT_TRUE(p.x == px && p.y == py) << label << ": needle pixel (" << p.x << "," << p.y << ") inside the hub";
                    else
                        EXPECT_TRUE(std::abs(p.x - px) <= 1 && std::abs(p.y - py) <= 1)
                            << label << ": needle pixel (" << p.x << "," << p.y << ") inside the hub";
                }
                // The pivot pixel is the needle's own (66,66,66) in the drawn frame.
                if (sampling == RenderSampling::nearest) {
                    const std::uint8_t* pivot = gauge.frame().pixel(px, py);
                    EXPECT_EQ(int(pivot[0]), 66) << label << ": pivot pixel";
                }
            }
}

TEST(RpmArtwork, VernierTipOnItsMarks)
{
    constexpr int px = 90, py = 88;
    struct Case {
        const char* label;
        double raw;
        double vernier;     // the value the vernier callback gives for it
        double mark_angle;  // 36 degrees per digit
    };
    const Case cases[] = {
        {"vernier 0 on the 0 mark", 0, 0, 0},
        {"vernier 50 on the 5 mark", 827.392, 50, 180},  // 5.05 %: ten times the percentage is 50.5
    };
    for (const ModuleCase* m : {&modules[0], &modules[1]})
        for (const Case& c : cases) {
            LiveGauge gauge(*m, settings(RenderSampling::nearest));
            ASSERT_EQ(gauge.error(), "") << m->label << " " << c.label;
            gauge.show(c.raw);
            ASSERT_EQ(gauge.host().needle(1).value, c.vernier) << m->label << " " << c.label;
            const Pixel tip = far_end(needle_pixels(gauge.placed(), 1, RenderSampling::nearest), px, py);
            EXPECT_LE(angle_between(angle_to(px, py, tip.x, tip.y), c.mark_angle), 4.0)
                << m->label << " " << c.label << ": tip (" << tip.x << "," << tip.y << ")";
            EXPECT_TRUE(over_a_mark(*gauge.placed()[0].bitmap, tip.x, tip.y))
                << m->label << " " << c.label << ": tip (" << tip.x << "," << tip.y << ") not over the mark";
            EXPECT_GE(radius_of(tip, px, py), 25.0) << m->label << " " << c.label << ": tip short of the marks";
        }
}

TEST(FuelArtwork, NeedleTipOverItsMarksShortOfTheGreenArcAndHubOverThePivot)
{
    constexpr int px = 125, py = 124;
    struct Case {
        double psi;
        double mark_angle;  // 190 + 68 degrees per psi
    };
    const Case cases[] = {{0, 190}, {0.5, 224}, {1, 258}, {2, 326}, {2.5, 0}, {3, 34}, {3.5, 68}, {4, 102}, {5, 170}};
    for (RenderSampling sampling : {RenderSampling::nearest, RenderSampling::smooth})
        for (const Case& c : cases) {
            const std::string label = "fuel at " + std::to_string(c.psi) + " psi (" +
                                      (sampling == RenderSampling::smooth ? "smooth" : "nearest") + ")";
            LiveGauge gauge(fuel, settings(sampling));
            ASSERT_EQ(gauge.error(), "") << label;
            gauge.show(c.psi * 4096.0, 1);
            const Bitmap8& dial = *gauge.placed()[0].bitmap;
            const std::vector<Pixel> pixels = needle_pixels(gauge.placed(), 1, sampling);
            ASSERT_FALSE(pixels.empty()) << label;
            const Pixel tip = far_end(pixels, px, py);
            // The table's steps are 67.7 and 68.2 degrees per psi against the dial's 68, so
            // between entries the needle may sit up to a degree off the evenly spaced marks.
            EXPECT_LE(angle_between(angle_to(px, py, tip.x, tip.y), c.mark_angle), 2.0)
                << label << ": tip (" << tip.x << "," << tip.y << ")";
            EXPECT_TRUE(over_a_mark(dial, tip.x, tip.y)) << label << ": tip (" << tip.x << "," << tip.y << ") not over a mark";
            // The tip passes the long marks' inner ends (radius 90) and stops short of the arc.
            EXPECT_GT(radius_of(tip, px, py), 99.0) << label << ": tip (" << tip.x << "," << tip.y << ")";
            EXPECT_LT(radius_of(tip, px, py), 104.5) << label << ": tip (" << tip.x << "," << tip.y << ") reaches the arc";
            for (const Pixel& p : pixels) {
                Rgb8 under;
                if (dial_colour(dial, p.x, p.y, under) && under.g > under.r + 30 && under.g > under.b + 20) {
                    ADD_FAILURE() << label << ": needle pixel (" << p.x << "," << p.y << ") covers the green arc";
                    break;
                }
            }
            // The needle's hub covers the pivot and its neighbours: nothing of the dial shows there.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    bool covered = false;
                    for (const Pixel& p : pixels) covered = covered || (p.x == px + dx && p.y == py + dy);
                    EXPECT_TRUE(covered) << label << ": dial pixel (" << px + dx << "," << py + dy << ") not under the hub";
                }
        }
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    guard_start("gauge_drawing_test", 10.0);
    return RUN_ALL_TESTS();
}
