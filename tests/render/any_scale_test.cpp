// Drawing a gauge at any width: the area-averaging resampler against a reference in doubles and
// against aliasing, and the real panelhost.exe on the shipped modules: a whole multiple of the
// dial's width is byte for byte the --scale render, and a dial drawn at a fraction (or 1.5 times)
// of its size matches the area average of a fine render of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/resample.h"
#include "cli_refusals.h"
#include "png_reader.h"
#include "table_shard.h"

using namespace panelhost;

namespace {

const std::string out_dir = case_output_dir(OUT_DIR);  // one of its own for each CTest case

// Area average in doubles, written from the definition: output pixel (x, y) is the mean of the
// source over [x w/W, (x+1) w/W) x [y h/H, (y+1) h/H), each source pixel weighted by its
// overlap with that rectangle.
std::vector<double> reference_average(const RgbaImage& in, int width, int height)
{
    std::vector<double> out(static_cast<std::size_t>(width) * height * 4, 0.0);
    const double sx = static_cast<double>(in.width) / width, sy = static_cast<double>(in.height) / height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
            double sum[4] = {0, 0, 0, 0};
            for (int j = static_cast<int>(y0); j < in.height && j < y1; ++j)
                for (int i = static_cast<int>(x0); i < in.width && i < x1; ++i) {
                    const double w = (std::min<double>(i + 1, x1) - std::max<double>(i, x0)) *
                                     (std::min<double>(j + 1, y1) - std::max<double>(j, y0));
                    if (w <= 0) continue;
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += w * in.pixel(i, j)[ch];
                }
            for (int ch = 0; ch < 4; ++ch) out[(static_cast<std::size_t>(y) * width + x) * 4 + ch] = sum[ch] / (sx * sy);
        }
    return out;
}

// A premultiplied test image: random colours, each pixel's alpha at least its colour channels.
RgbaImage noise(int width, int height, unsigned seed)
{
    RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        seed = seed * 1103515245u + 12345u;
        const std::uint8_t a = static_cast<std::uint8_t>(seed >> 24);
        for (int ch = 0; ch < 3; ++ch) {
            seed = seed * 1103515245u + 12345u;
            image.pixels[i + ch] = static_cast<std::uint8_t>(a ? (seed >> 16) % (a + 1u) : 0);
        }
        image.pixels[i + 3] = a;
    }
    return image;
}

TEST(AnyScale, ResamplingIsTheAreaAverage)
{
    struct Case {
        const char* label;
        int from_w, from_h, to_w, to_h;
    };
    const Case cases[] = {
        {"a dial at about half its size", 283, 284, 150, 151},
        {"enlarged by 1.5", 100, 60, 150, 90},
        {"a tiny image shrunk by uneven factors", 7, 5, 3, 2},
        {"wider and lower", 40, 40, 57, 13},
        {"to one pixel", 9, 9, 1, 1},
    };
    for (const Case& c : cases) {
        const RgbaImage in = noise(c.from_w, c.from_h, 7u + static_cast<unsigned>(c.to_w));
        RgbaImage out;
        render_resample_area(in, c.to_w, c.to_h, out);
        ASSERT_EQ(out.width, c.to_w) << c.label;
        ASSERT_EQ(out.height, c.to_h) << c.label;
        const std::vector<double> expected = reference_average(in, c.to_w, c.to_h);
        double worst = 0;
        bool premultiplied = true;
        for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::fabs(out.pixels[i] - expected[i]));
        for (std::size_t i = 0; i < out.pixels.size(); i += 4)
            for (int ch = 0; ch < 3; ++ch) premultiplied = premultiplied && out.pixels[i + ch] <= out.pixels[i + 3];
        // 0.5 of rounding to bytes, 0.05 for the 14-bit weights and 8-bit fraction of the rows pass.
        EXPECT_LE(worst, 0.55) << c.label << ": a channel is " << worst << " away from the area average";
        EXPECT_TRUE(premultiplied) << c.label << ": a colour channel above its alpha";
    }
}

TEST(AnyScale, SameSizeCopiesAndFlatColourStaysExact)
{
    const RgbaImage in = noise(31, 17, 3);
    RgbaImage out;
    render_resample_area(in, 31, 17, out);
    EXPECT_TRUE(out.pixels == in.pixels) << "the same size must be the same pixels";
    const RgbaImage flat{40, 30, [] {
                             std::vector<std::uint8_t> p(40 * 30 * 4);
                             for (std::size_t i = 0; i < p.size(); i += 4) p[i] = 90, p[i + 1] = 100, p[i + 2] = 112, p[i + 3] = 255;
                             return p;
                         }()};
    for (auto [w, h] : {std::pair{23, 17}, {61, 45}, {7, 3}}) {
        render_resample_area(flat, w, h, out);
        bool same = true;
        for (std::size_t i = 0; i < out.pixels.size(); i += 4)
            same = same && out.pixels[i] == 90 && out.pixels[i + 1] == 100 && out.pixels[i + 2] == 112 && out.pixels[i + 3] == 255;
        EXPECT_TRUE(same) << w << " x " << h << ": a flat panel colour changed";
    }
}

TEST(AnyScale, ResamplingWhatChangedGivesTheWholeResample)
{
    // A frame resampled, then changed where a needle moved and resampled again from its changed
    // rows' spans: every output pixel as a whole resample of the new frame gives it.
    struct Change {
        const char* label;
        int x0, y0, x1, y1;  // the changed box of the source, or a diagonal band when diagonal
        bool diagonal;
    };
    const Change changes[] = {
        {"a box in the middle", 100, 90, 180, 200, false}, {"a corner pixel", 282, 283, 283, 284, false},
        {"the first row", 0, 0, 283, 1, false},           {"a diagonal band", 20, 20, 260, 260, true},
        {"the whole frame", 0, 0, 283, 284, false},        {"nothing", 0, 0, 0, 0, false},
    };
    for (auto [width, height] : {std::pair{150, 151}, {240, 241}, {425, 427}})
        for (const Change& c : changes) {
            RgbaImage before = noise(283, 284, 11), after = before;
            std::vector<AreaResampler::RowSpan> spans(284);
            const RgbaImage fresh = noise(283, 284, 12);
            for (int y = c.y0; y < c.y1; ++y) {
                const int left = c.diagonal ? y - 3 : c.x0, right = c.diagonal ? y + 4 : c.x1;
                for (int x = left; x < right; ++x) std::copy_n(fresh.pixel(x, y), 4, after.pixel(x, y));
                spans[y] = {left, right};
            }
            AreaResampler resampler;
            RgbaImage out, whole;
            resampler.resample(before, width, height, out);
            resampler.resample_changed(after, width, height, spans, out);
            render_resample_area(after, width, height, whole);
            EXPECT_TRUE(out.pixels == whole.pixels) << c.label << " at " << width << " x " << height
                                                    << ": not the whole resample of the changed frame";
        }
}

TEST(AnyScale, AThinLineShrunkStaysWholeInsteadOfAliasing)
{
    // A one-pixel diagonal line, 283 x 283, shrunk to 150: point sampling keeps it in some output
    // rows and loses it in others; area averaging leaves every row the same share of its ink,
    // 255 x 150 / 283 in each row's alpha sum.
    RgbaImage line{283, 283, std::vector<std::uint8_t>(283 * 283 * 4, 0)};
    for (int i = 0; i < 283; ++i) std::fill_n(line.pixel(i, (i * 3) % 283), 4, std::uint8_t{255});
    RgbaImage out;
    render_resample_area(line, 150, 150, out);
    const double expected = 255.0 * 150 / 283;
    for (int y = 0; y < 150; ++y) {
        double ink = 0;
        for (int x = 0; x < 150; ++x) ink += out.pixel(x, y)[3];
        EXPECT_NEAR(ink, expected, 0.1 * expected + 2) << "row " << y << " of the shrunk line";
    }
}

// The shipped modules through panelhost.exe.
struct Decoded {
    RgbaImage image;  // straight RGBA as the file holds it; opaque files have alpha 255
    bool ok = false;
};

Decoded decode_file(const std::string& path)
{
    const PngImage png = read_png_file(path, 4);
    return {RgbaImage{png.width, png.height, png.pixels}, png.ok};
}

std::string render(const std::string& module, std::vector<std::string> args, const std::string& name)
{
    const std::string png = out_dir + "/" + name + ".png";
    args.insert(args.begin(), {"render", module});
    args.insert(args.end(), {"--out", png});
    const ProgramRun r = run_panelhost(args);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;
    return png;
}

TEST(AnyScale, WholeMultiplesAreTheScaleRenderByteForByte)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    struct Case {
        const char* label;
        const char* module;
        int dial_width;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        {"rpm.3 smooth", RPM3_PATH, 283, {"--var", "206=9830.4"}},
        {"rpm.4 nearest", RPM4_PATH, 283, {"--var", "241=4915.2", "--nearest"}},
        {"fuel transparent", FUEL_PATH, 250, {"--var", "150=10240", "--panel", "transparent"}},
    };
    for (const Case& c : cases)
        for (int k : {1, 2}) {
            const std::string label = std::string(c.label) + " at " + std::to_string(k) + "x";
            std::vector<std::string> scaled = c.settings, sized = c.settings;
            if (k > 1) scaled.insert(scaled.end(), {"--scale", std::to_string(k)});
            sized.insert(sized.end(), {"--width", std::to_string(k * c.dial_width)});
            const std::string a = read_whole_file(render(c.module, scaled, "whole_scale"));
            const std::string b = read_whole_file(render(c.module, sized, "whole_width"));
            EXPECT_FALSE(a.empty()) << label;
            EXPECT_TRUE(a == b) << label << ": --width " << k * c.dial_width << " wrote other bytes than --scale " << k;
        }
}

// How far a frame is from a reference, channel by channel.
struct Difference {
    double mean = 0;
    double share_over_16 = 0;  // of channels more than 16 away
};

Difference difference(const RgbaImage& frame, const std::vector<double>& reference)
{
    Difference d;
    std::size_t over = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double e = std::fabs(frame.pixels[i] - reference[i]);
        d.mean += e;
        over += e > 16;
    }
    d.mean /= static_cast<double>(reference.size());
    d.share_over_16 = static_cast<double>(over) / static_cast<double>(reference.size());
    return d;
}

// Point sampling of the fine render at the output pixels' centres: what a renderer that only
// maps coordinates would draw. The test's threshold must tell it apart.
RgbaImage point_sampled(const RgbaImage& fine, int width, int height)
{
    RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = static_cast<int>((x + 0.5) * fine.width / width), j = static_cast<int>((y + 0.5) * fine.height / height);
            std::copy_n(fine.pixel(i, j), 4, out.pixel(x, y));
        }
    return out;
}

TEST(AnyScale, ADialAtAFractionMatchesTheAreaAverageOfAFineRender)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    struct Case {
        const char* label;
        const char* module;
        std::vector<std::string> settings;
        int width, height;
        int fine_scale;  // the reference: this whole-scale render, area-averaged to width x height
    };
    const Case cases[] = {
        {"rpm.3 283 px at 150", RPM3_PATH, {"--var", "206=12000"}, 150, 151, 4},
        {"fuel 250 px at 97", FUEL_PATH, {"--var", "150=7000"}, 97, 99, 4},
        {"rpm.4 283 px enlarged to 425", RPM4_PATH, {"--var", "241=6000"}, 425, 427, 6},
    };
    for (const Case& c : cases) {
        std::vector<std::string> sized = c.settings, fine = c.settings;
        sized.insert(sized.end(), {"--width", std::to_string(c.width)});
        fine.insert(fine.end(), {"--scale", std::to_string(c.fine_scale)});
        const Decoded frame = decode_file(render(c.module, sized, "fraction"));
        const Decoded reference = decode_file(render(c.module, fine, "fraction_reference"));
        ASSERT_TRUE(frame.ok && reference.ok) << c.label;
        ASSERT_EQ(frame.image.width, c.width) << c.label;
        ASSERT_EQ(frame.image.height, c.height) << c.label << ": the height follows the dial's aspect";
        const std::vector<double> expected = reference_average(reference.image, c.width, c.height);
        const Difference ours = difference(frame.image, expected);
        EXPECT_LT(ours.mean, 1.0) << c.label << ": mean channel error " << ours.mean;
        EXPECT_LT(ours.share_over_16, 0.002) << c.label << ": " << ours.share_over_16 * 100 << " % of channels off by more than 16";
        // Sampling points instead of areas is caught by these bounds.
        const Difference aliased = difference(point_sampled(reference.image, c.width, c.height), expected);
        EXPECT_TRUE(aliased.mean >= 1.0 || aliased.share_over_16 >= 0.002)
            << c.label << ": point sampling (mean " << aliased.mean << ", " << aliased.share_over_16 * 100
            << " % over 16) would pass too";
    }
}

TEST(AnyScale, WidthsOutOfBoundsAreOneLine)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    const std::string png = out_dir + "/bad_width.png";
    const std::vector<Refusal> cases = {
        {"width 0", {"render", RPM3_PATH, "--width", "0", "--out", png}, 2, "panelhost: bad --width '0' (expected 1 to 4096 pixels)"},
        {"width too large", {"render", RPM3_PATH, "--width", "5000", "--out", png}, 2, "panelhost: bad --width '5000'"},
        {"width and scale", {"render", RPM3_PATH, "--width", "300", "--scale", "2", "--out", png}, 2,
         "panelhost: --width and --scale both size the frame; give one"},
        {"width past 16 times the dial", {"render", FUEL_PATH, "--width", "4010", "--out", png}, 1,
         "--width 4010 is more than 16 times the dial's width (250)"},
    };
    expect_refusals(cases);
}

}  // namespace
