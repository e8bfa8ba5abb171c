// The view's trend strip drawn on its own: each series in its lane, newest sample at the right,
// one time axis for all (so a lag between two series shows as a shift), gaps for values that are
// no number, values past the range at its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/trend_strip.h"

using namespace panelhost;

namespace {

constexpr int width = 450, lane = 40;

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
        strip.draw(image, font, width, 2 * lane);
        ASSERT_EQ(image.width, width) << c.label;
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(first_high_column(image, k), c.high_column[k]) << c.label << ", series " << k;
    }
    TrendStrip strip({{"a", 0, 10}, {"b", 0, 10}}, 300);
    for (const auto& s : gap) strip.add(s);
    RgbaImage image;
    strip.draw(image, font, width, 2 * lane);
    EXPECT_EQ(trace_row(image, 0, width - 1), -1) << "a value that is no number leaves a gap";
    EXPECT_NE(trace_row(image, 1, width - 1), -1) << "the other series goes on";
}

TEST(TrendStrip, ScrollsOnceFullAndKeepsItsCapacity)
{
    const LabelFont font = LabelFont::built_in();
    TrendStrip strip({{"a", 0, 1}}, 30);
    for (int u = 0; u < 100; ++u) strip.add({u == 90 ? 1.0 : 0.0});
    EXPECT_EQ(strip.samples_kept(), 30);
    RgbaImage image;
    strip.draw(image, font, TrendStrip::label_width + 300, lane);
    // 30 samples over 300 columns, 10 each: sample 90 is 10th from the end, at columns 200..209 of the plot.
    EXPECT_EQ(first_high_column(image, 0), TrendStrip::label_width + 200);
    strip.clear();
    EXPECT_EQ(strip.samples_kept(), 0);
}

}  // namespace
