// The view's trend strip drawn on its own: each series in its lane, newest sample at the right,
// one time axis for all (so a lag between two series shows as a shift), gaps for values that are
// no number, values past the range at its ends; its labels (names, scales, newest values, the
// time axis in updates and seconds) each the text it should be, where it should be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/trend_strip.h"

using namespace panelhost;

namespace {

// 300 plot columns between the labels and the newest values: the plot's last column is 449.
constexpr int width = TrendStrip::label_width + 300 + TrendStrip::value_width, lane = 40;
constexpr int plot_end = TrendStrip::label_width + 300;  // one past the plot's last column

// The row of series k's trace in column x (the topmost pixel of its colour in its lane), or -1.
int trace_row(const RgbaImage& image, int k, int x)
{
    const Rgb8 c = TrendStrip::colour(k);
    for (int y = k * lane; y < (k + 1) * lane; ++y) {
        const std::uint8_t* p = image.pixel(x, y);
        if (p[0] == c.r && p[1] == c.g && p[2] == c.b) return y;
    }
    return -1;
}

// The first plot column where series k's trace lies in the upper half of its lane, or -1.
int first_high_column(const RgbaImage& image, int k)
{
    for (int x = TrendStrip::label_width; x < image.width; ++x) {
        const int y = trace_row(image, k, x);
        if (y >= 0 && y < k * lane + lane / 2) return x;
    }
    return -1;
}

TEST(TrendStrip, StepsLagsGapsAndClamping)
{
    const LabelFont font = LabelFont::built_in();
    // 300 samples over 300 plot columns: one column per sample.
    const double nan = std::nan("");
    struct Case {
        const char* label;
        std::vector<std::vector<double>> samples;  // per update, one value per series
        int high_column[2];                        // first column in the upper half, per series (-1: none)
    };
    auto step = [](int at, int lag, int n) {
        std::vector<std::vector<double>> s;
        for (int u = 0; u < n; ++u) s.push_back({u >= at ? 10.0 : 0.0, u >= at + lag ? 10.0 : 0.0});
        return s;
    };
    std::vector<std::vector<double>> clamped = {{-50, 500}, {-50, 500}};
    std::vector<std::vector<double>> gap = step(0, 0, 10);
    gap[9] = {nan, 10};
    const Case cases[] = {
        // 10 samples: the newest at column 449, sample u at 440 + u.
        {"same step", step(4, 0, 10), {444, 444}},
        {"the second lags by 4", step(4, 4, 10), {444, 448}},
        {"the second lags by 2", step(2, 2, 10), {442, 444}},
        {"never high", step(20, 0, 10), {-1, -1}},
        // past the range: at the bottom for the first series, the top for the second
        {"clamped", clamped, {-1, 448}},
        {"a gap: no trace in the last column", gap, {440, 440}},
    };
    for (const Case& c : cases) {
        TrendStrip strip({{"a", 0, 10}, {"b", 0, 10}}, 300);
        for (const auto& s : c.samples) strip.add(s);
        RgbaImage image;
        strip.draw(image, font, width, 2 * lane + TrendStrip::axis_height);
        ASSERT_EQ(image.width, width) << c.label;
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(first_high_column(image, k), c.high_column[k]) << c.label << ", series " << k;
    }
    TrendStrip strip({{"a", 0, 10}, {"b", 0, 10}}, 300);
    for (const auto& s : gap) strip.add(s);
    RgbaImage image;
    strip.draw(image, font, width, 2 * lane + TrendStrip::axis_height);
    EXPECT_EQ(trace_row(image, 0, plot_end - 1), -1) << "a value that is no number leaves a gap";
    EXPECT_NE(trace_row(image, 1, plot_end - 1), -1) << "the other series goes on";
}

TEST(TrendStrip, ScrollsOnceFullAndKeepsItsCapacity)
{
    const LabelFont font = LabelFont::built_in();
    TrendStrip strip({{"a", 0, 1}}, 30);
    for (int u = 0; u < 100; ++u) strip.add({u == 90 ? 1.0 : 0.0});
    EXPECT_EQ(strip.samples_kept(), 30);
    RgbaImage image;
    strip.draw(image, font, TrendStrip::label_width + 300 + TrendStrip::value_width, lane + TrendStrip::axis_height);
    // 30 samples over 300 columns, 10 each: sample 90 is 10th from the end, at columns 200..209 of the plot.
    EXPECT_EQ(first_high_column(image, 0), TrendStrip::label_width + 200);
    strip.clear();
    EXPECT_EQ(strip.samples_kept(), 0);
}

// Whether `text`, drawn alone by the font at (x, y) over the strip's ground, is what the strip shows
// there; `seen` says how many pixels of its box differ.
bool shows_text(const RgbaImage& strip, const LabelFont& font, int x, int y, const std::string& text, int px, Rgb8 colour,
                int& seen)
{
    const int w = font.text_width(text, px);
    RgbaImage alone;
    alone.width = w;
    alone.height = px;
    alone.pixels.resize(static_cast<std::size_t>(w) * px * 4);
    const std::uint8_t* ground = strip.pixel(0, 0);  // the strip's corner is bare ground
    for (int i = 0; i < w * px; ++i) std::memcpy(&alone.pixels[static_cast<std::size_t>(i) * 4], ground, 4);
    font.draw(alone, 0, 0, text, px, colour);
    seen = 0;
    int inked = 0;
    for (int yy = 0; yy < px; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            if (std::memcmp(alone.pixel(xx, yy), ground, 3) != 0) ++inked;
            if (x + xx >= strip.width || y + yy >= strip.height || std::memcmp(strip.pixel(x + xx, y + yy), alone.pixel(xx, yy), 3) != 0)
                ++seen;
        }
    return inked > 0 && seen == 0;
}

TEST(TrendStrip, LabelsSayTheScalesTheNewestValuesAndTheTime)
{
    const LabelFont font = LabelFont::built_in();
    constexpr Rgb8 name{220, 224, 230}, scale{150, 156, 166};
    constexpr int small = 10, big = 12, label = TrendStrip::label_width;
    // 90 samples at 30 a second, a grid line every 30: samples 0, 30, 60 are labelled.
    TrendStrip strip({{"elem2 value", 0, 100}, {"token 206", 0, 20480}}, 90, 30, 30.0);
    for (int u = 0; u < 90; ++u) strip.add({u * 100.0 / 89, u < 89 ? 0.0 : 20480.0});
    RgbaImage image;
    strip.draw(image, font, width, 2 * lane + TrendStrip::axis_height);
    auto right_of = [&](const std::string& t, int px) { return label - 4 - font.text_width(t, px); };
    struct Case {
        const char* label;
        int x, y;
        std::string text;
        int px;
        Rgb8 colour;
    };
    const int axis = 2 * lane + 3;
    const double per_sample = 300.0 / 90;  // plot columns a sample
    auto grid_x = [&](int sample) { return label + 300 - static_cast<int>(std::lround((89 - sample + 1) * per_sample)); };
    auto axis_x = [&](int sample, const std::string& t) { return std::max(grid_x(sample) - font.text_width(t, small) / 2, label); };
    const Case cases[] = {
        {"the first lane's name", 6, (lane - big) / 2, "elem2 value", big, name},
        {"its scale's top", right_of("100", small), 1, "100", small, scale},
        {"its scale's bottom", right_of("0", small), lane - 1 - small - 1, "0", small, scale},
        {"the second lane's name", 6, lane + (lane - big) / 2, "token 206", big, name},
        {"its scale's top, in host units", right_of("20480", small), lane + 1, "20480", small, scale},
        {"the first's newest value, level with its trace at the top", plot_end + 4, 1, "100", small, name},
        {"the second's newest value, at the top", plot_end + 4, lane + 1, "20480", small, name},
        {"the axis's name", 6, axis, "update (seconds)", small, scale},
        {"update 30 at 1 s", axis_x(30, "30 (1 s)"), axis, "30 (1 s)", small, scale},
        {"update 60 at 2 s", axis_x(60, "60 (2 s)"), axis, "60 (2 s)", small, scale},
    };
    for (const Case& c : cases) {
        int seen = 0;
        EXPECT_TRUE(shows_text(image, font, c.x, c.y, c.text, c.px, c.colour, seen))
            << c.label << ": expected '" << c.text << "' at " << c.x << "," << c.y << "; " << seen << " pixels differ";
    }
    // A value that is no number shows as "-"; a strip with no rate labels updates only.
    TrendStrip plain({{"a", 0, 10}}, 90, 30);
    for (int u = 0; u < 89; ++u) plain.add({5.0});
    plain.add({std::nan("")});
    plain.draw(image, font, width, lane + TrendStrip::axis_height);
    int seen = 0;
    EXPECT_TRUE(shows_text(image, font, plot_end + 4, (lane - 1) / 2 - small / 2, "-", small, name, seen))
        << "no number: '-' in the middle of the lane; " << seen << " pixels differ";
    EXPECT_TRUE(shows_text(image, font, axis_x(60, "60"), lane + 3, "60", small, scale, seen))
        << "update 60 without seconds; " << seen << " pixels differ";
    EXPECT_TRUE(shows_text(image, font, 6, lane + 3, "update", small, scale, seen)) << "the axis's name; " << seen << " pixels differ";
}

TEST(TrendStrip, ANeedleLaneReadsInTheTokensUnitsToo)
{
    // A needle's lane with the token that moves it as its companion: the token's range in the
    // token's colour left of the needle's scale, and the token's trace dim in the lane on that
    // range; the lane's newest value stays the needle's. Each case sets companions, then looks at
    // lane 0.
    const LabelFont font = LabelFont::built_in();
    constexpr int small = 10, label = TrendStrip::label_width;
    constexpr Rgb8 scale{150, 156, 166};
    struct Case {
        const char* label;
        int companion;  // given to set_companion(0, ...)
        int shown;      // the companion lane 0 has then (-1: none)
    };
    const Case cases[] = {
        {"the token's lane", 1, 1},
        {"none", -1, -1},
        {"itself", 0, -1},
        {"past the series", 2, -1},
    };
    auto right_of = [&](const std::string& t, int right) { return right - font.text_width(t, small); };
    for (const Case& c : cases) {
        TrendStrip strip({{"elem2 value", 0, 100}, {"token 206", 0, 20480}}, 90, 30, 30.0);
        strip.set_companion(0, c.companion);
        EXPECT_EQ(strip.companion(0), c.shown) << c.label;
        // The needle rises to 50 over the whole strip; the token steps to its top at sample 60.
        for (int u = 0; u < 90; ++u) strip.add({u * 50.0 / 89, u < 60 ? 0.0 : 20480.0});
        RgbaImage image;
        strip.draw(image, font, width, 2 * lane + TrendStrip::axis_height);
        // The dim trace: the companion colour in lane 0's plot, at its top rows after the step.
        const Rgb8 dim = TrendStrip::companion_colour(1);
        int dim_top = 0, dim_anywhere = 0;
        for (int y = 0; y < lane; ++y)
            for (int x = label; x < plot_end; ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                if (p[0] != dim.r || p[1] != dim.g || p[2] != dim.b) continue;
                ++dim_anywhere;
                if (y < 4 && x > plot_end - 90) ++dim_top;
            }
        const int own_right = label - 4 - font.text_width("100", small);
        const int companion_right = std::min(own_right, label - 4 - font.text_width("0", small)) - 6;
        struct Text {
            const char* what;
            int x, y;
            std::string text;
            Rgb8 colour;
        };
        const Text texts[] = {
            {"the needle's top", own_right, 1, "100", scale},
            {"the token's top", right_of("20480", companion_right), 1, "20480", TrendStrip::colour(1)},
            {"the token's bottom", right_of("0", companion_right), lane - 1 - small - 1, "0", TrendStrip::colour(1)},
        };
        for (const Text& t : texts) {
            int seen = 0;
            const bool expected = t.colour.r == scale.r || c.shown >= 0;
            EXPECT_EQ(shows_text(image, font, t.x, t.y, t.text, small, t.colour, seen), expected)
                << c.label << ": " << t.what << " '" << t.text << "' at " << t.x << "," << t.y << " expected "
                << (expected ? "drawn" : "absent") << "; " << seen << " pixels differ";
        }
        if (c.shown >= 0) {
            EXPECT_GT(dim_top, 20) << c.label << ": the token's dim trace at the lane's top after its step";
            EXPECT_GT(dim_anywhere, dim_top) << c.label << ": the token's dim trace along the bottom before its step";
        } else {
            EXPECT_EQ(dim_anywhere, 0) << c.label << ": a dim trace with no companion";
        }
        // The needle's own trace is drawn over the token's: its newest value (about 50, mid-lane)
        // at the right edge.
        int seen = 0;
        const int mid = lane - 1 - 2 - static_cast<int>(std::lround(0.5 * (lane - 5))) - small / 2;
        EXPECT_TRUE(shows_text(image, font, plot_end + 4, mid, "50", small, Rgb8{220, 224, 230}, seen))
            << c.label << ": the newest value is the needle's; " << seen << " pixels differ";
    }
}

}  // namespace
