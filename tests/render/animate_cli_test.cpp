// The animated output of the real panelhost.exe (sweep and render --animate), read back by the
// test's own APNG reader (apng_reader.h), which composes each frame's region as a browser does:
// what is shown at update k is pixel for pixel what `render` writes for the same updates; each
// frame after the first is the smallest rectangle that changed, blended over the canvas where
// every changed pixel is opaque (an RGB file with a colour key); an update that changes nothing
// costs next to no bytes; the frames' delay follows --rate; bad input is one line and its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apng_reader.h"
#include "cli_refusals.h"
#include "png_reader.h"
#include "table_shard.h"

namespace {

const std::string out_dir = case_output_dir(OUT_DIR);  // one of its own for each CTest case

// Must stay below out_dir: globals of one source file are initialized in the order they are
// defined, and {O} takes its value from out_dir here.
const Placeholders places = {{"{R3}", RPM3_PATH}, {"{R4}", RPM4_PATH}, {"{FP}", FUEL_PATH}, {"{O}", out_dir}};

// Runs the real program with the placeholders above. The arguments are taken by value so that they
// can be moved on.
ProgramRun panelhost(std::vector<std::string> args) { return run_panelhost(std::move(args), places); }

// The smallest rectangle in which two canvases of `width` x `height` x `channels` differ; width 0
// when they are the same.
ApngRegion changed_region(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                          int height, int channels)
{
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * channels;
            if (std::memcmp(&a[at], &b[at], channels) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

std::string region_text(const ApngRegion& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

// The pixel at `i` (pixel index) of `channels`-channel bytes as straight RGBA (alpha 255 for RGB).
std::uint32_t rgba_at(const std::vector<std::uint8_t>& pixels, std::size_t i, int channels)
{
    const std::uint8_t* p = &pixels[i * static_cast<std::size_t>(channels)];
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | (channels == 4 ? p[3] : 255u);
}

// How many pixels of an animation's frame differ from a picture, both taken as RGBA (so a pixel a
// colour key made transparent differs from an opaque one); -1 if their sizes differ.
int differing_pixels(const ApngFrame& frame, const PngImage& picture)
{
    if (frame.width != picture.width || frame.height != picture.height) return -1;
    int n = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(frame.width) * frame.height; ++i)
        n += rgba_at(frame.pixels, i, frame.channels) != rgba_at(picture.pixels, i, picture.pixel_size());
    return n;
}

// Whether every pixel that differs between two canvases is opaque in the second: then the frame
// can be blended over (its unchanged pixels transparent), and otherwise it must replace them.
bool changes_are_opaque(const ApngFrame& before, const ApngFrame& after)
{
    for (std::size_t i = 0; i < static_cast<std::size_t>(after.width) * after.height; ++i)
        if (rgba_at(before.pixels, i, before.channels) != rgba_at(after.pixels, i, after.channels) &&
            (rgba_at(after.pixels, i, after.channels) & 0xFF) != 255)
            return false;
    return true;
}

// A script of rows `update,token,value`, one per (update, value).
std::string script_text(const char* token, const std::vector<std::pair<int, double>>& rows)
{
    std::string s = "update,token,value\n";
    // std::to_string writes a double with six decimals, so the row {2, 8192} for token 206 becomes
    // 2,206,8192.000000. Smaller fractions would be lost; the values used here are whole numbers.
    for (auto [update, value] : rows) s += std::to_string(update) + "," + token + "," + std::to_string(value) + "\n";
    return s;
}

TEST(AnimateCli, EveryFrameIsWhatRenderDrawsForTheSameUpdates)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    // Each case makes an animation of `frames` frames from the rows of a script (for a sweep, the
    // rows the sweep itself applies); frame k must equal `render --script` of the rows up to k
    // with k + 1 updates, in the same drawing options.
    struct Case {
        const char* label;
        std::vector<std::string> command;  // without --animate
        const char* token;
        std::vector<std::pair<int, double>> rows;
        int frames;
        std::vector<std::string> drawing;  // drawing options given to both
        int colour_type;  // 2: RGB with a colour key for the unchanged pixels; 6: RGBA
    };
    std::vector<std::pair<int, double>> sweep_rows;
    for (int k = 0; k <= 7; ++k) sweep_rows.push_back({k, 2048.0 * k});
    const Case cases[] = {
        {"rpm.3 sweep, smooth, grey panel", {"sweep", "{R3}", "--var", "206=0:14336:7"}, "206", sweep_rows, 8, {}, 2},
        {"rpm.4 sweep, nearest, transparent", {"sweep", "{R4}", "--var", "241=0:14336:7"}, "241", sweep_rows, 8,
         {"--nearest", "--panel", "transparent"}, 6},
        {"rpm.3 step by script", {"render", "{R3}", "--updates", "8"}, "206", {{0, 0}, {2, 8192}}, 8, {}, 2},
        {"fuel steps by script, scale 2", {"render", "{FP}"}, "150", {{0, 0}, {1, 10240}, {3, 20480}}, 4, {"--scale", "2"}, 2},
    };
    for (const Case& c : cases) {
        if (!row_in_shard(static_cast<std::size_t>(&c - cases))) continue;
        const std::string movie = out_dir + "/anim_" + std::to_string(&c - cases) + ".png";
        std::vector<std::string> args = c.command;
        if (args[0] == "render") {
            const std::string script = out_dir + "/anim_script_" + std::to_string(&c - cases) + ".csv";
            ASSERT_TRUE(write_text_file(script, script_text(c.token, c.rows))) << script;
            args.insert(args.end(), {"--script", script});
        }
        args.insert(args.end(), c.drawing.begin(), c.drawing.end());
        args.insert(args.end(), {"--animate", movie});
        const ProgramRun r = panelhost(args);
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.out + r.err, "") << c.label << ": nothing to say on success";
        const std::string bytes = read_whole_file(movie);
        const ApngRead a = apng_read(bytes);
        ASSERT_EQ(a.error, "") << c.label;
        std::string tick_error;
        const std::vector<int> shown = apng_ticks(a, 1, 30, tick_error);  // the frame up at each update
        ASSERT_EQ(tick_error, "") << c.label;
        ASSERT_EQ(static_cast<int>(shown.size()), c.frames) << c.label << ": updates shown";
        EXPECT_EQ(a.loops, 0u) << c.label << ": loops forever";
        EXPECT_EQ(a.colour_type, c.colour_type) << c.label;
        EXPECT_EQ(a.keyed, c.colour_type == 2) << c.label << ": an RGB animation has a colour key";
        // A reader without animation (the tRNS key applied) sees a PNG whose image is the first
        // frame, opaque where render's is: no pixel of it has the key's colour.
        const PngImage still = decode_png(bytes, 4);
        ASSERT_TRUE(still.ok) << c.label << ": " << still.error;
        EXPECT_EQ(differing_pixels(a.frames[0], still), 0) << c.label << ": the default image is not frame 0";
        for (std::size_t k = 0; k < a.frames.size(); ++k) {
            const ApngFrame& f = a.frames[k];
            EXPECT_EQ(f.dispose, 0) << c.label << " frame " << k;
            if (k == 0) continue;
            // Over where every changed pixel is opaque (the unchanged ones are then transparent and
            // leave the canvas), else source.
            const int blend = changes_are_opaque(a.frames[k - 1], f) ? 1 : 0;
            EXPECT_EQ(f.blend, blend) << c.label << " frame " << k << ": expected blend " << blend << ", saw " << f.blend;
            // Each later frame holds exactly what changed since the one before, and something did.
            const ApngRegion changed = changed_region(a.frames[k - 1].pixels, f.pixels, a.width, a.height, f.channels);
            EXPECT_EQ(region_text(f.region), region_text(changed))
                << c.label << " frame " << k << ": its region is not the rectangle that changed";
        }
        for (int k = 0; k < c.frames; ++k) {
            const ApngFrame& f = a.frames[static_cast<std::size_t>(shown[static_cast<std::size_t>(k)])];
            std::vector<std::pair<int, double>> upto;
            for (auto row : c.rows)
                if (row.first <= k) upto.push_back(row);
            const std::string script = out_dir + "/anim_render.csv";
            ASSERT_TRUE(write_text_file(script, script_text(c.token, upto))) << script;
            const std::string png = out_dir + "/anim_render.png";
            std::vector<std::string> render = {"render", c.command[1], "--script", script, "--updates", std::to_string(k + 1)};
            render.insert(render.end(), c.drawing.begin(), c.drawing.end());
            render.insert(render.end(), {"--out", png});
            const ProgramRun rr = panelhost(render);
            ASSERT_EQ(rr.exit_code, 0) << c.label << " render of frame " << k << ": " << rr.err;
            EXPECT_EQ(differing_pixels(f, decode_png(read_whole_file(png))), 0)
                << c.label << ": frame " << k << " differs from render after " << k + 1 << " updates";
        }
    }
}

TEST(AnimateCli, AnUpdateThatChangesNothingCostsAtMostAFewDozenBytes)
{
    // One step of the engine speed, then the needles rest: the same step drawn over 8 and over 40
    // updates (32 more frames, each the same as the one before) may differ by a few dozen bytes.
    CreateDirectoryA(out_dir.c_str(), nullptr);
    const std::string script = out_dir + "/still_script.csv";
    ASSERT_TRUE(write_text_file(script, script_text("206", {{0, 0}, {2, 8192}})));
    struct Case {
        const char* label;
        std::vector<std::string> command;
        int updates;
    };
    const Case cases[] = {
        {"8 updates", {"render", "{R3}", "--script", script, "--updates", "8"}, 8},
        {"40 updates", {"render", "{R3}", "--script", script, "--updates", "40"}, 40},
    };
    std::size_t sizes[2] = {};
    for (const Case& c : cases) {
        const std::size_t i = static_cast<std::size_t>(&c - cases);
        const std::string movie = out_dir + "/still_" + std::to_string(i) + ".png";
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--animate", movie});
        const ProgramRun r = panelhost(args);
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        const std::string bytes = read_whole_file(movie);
        const ApngRead a = apng_read(bytes);
        ASSERT_EQ(a.error, "") << c.label;
        std::string tick_error;
        EXPECT_EQ(static_cast<int>(apng_ticks(a, 1, 30, tick_error).size()), c.updates) << c.label << tick_error;
        sizes[i] = bytes.size();
    }
    EXPECT_LE(sizes[1], sizes[0] + 36) << "32 frames that change nothing grew the file from " << sizes[0] << " to "
                                       << sizes[1] << " bytes";
    EXPECT_GE(sizes[1], sizes[0]) << "more updates, fewer bytes";
}

// Numerator and denominator are compared as stored, so an equal delay written as another fraction
// fails.
TEST(AnimateCli, FramesLastOneOverTheRate)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    struct Case {
        const char* label;
        std::vector<std::string> rate;
        int numerator, denominator;
    };
    // A whole rate gives 1 over the rate. 12.5 gives 80/1000, that is 0.08 seconds or 1 / 12.5.
    // Without --rate the delay is 1/30.
    const Case cases[] = {
        {"the panel rate", {}, 1, 30},
        {"a whole rate", {"--rate", "18"}, 1, 18},
        {"a fraction", {"--rate", "12.5"}, 80, 1000},
        {"one a second", {"--rate", "1"}, 1, 1},
    };
    for (const Case& c : cases) {
        const std::string movie = out_dir + "/rate.png";
        // Two steps give three frames, at 0, 10240 and 20480.
        std::vector<std::string> args = {"sweep", "{FP}", "--var", "150=0:20480:2", "--animate", movie};
        args.insert(args.end(), c.rate.begin(), c.rate.end());
        const ProgramRun r = panelhost(args);
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        const ApngRead a = apng_read(read_whole_file(movie));
        ASSERT_EQ(a.error, "") << c.label;
        ASSERT_EQ(a.frames.size(), 3u) << c.label;
        for (const ApngFrame& f : a.frames) {
            EXPECT_EQ(f.delay_numerator, c.numerator) << c.label;
            EXPECT_EQ(f.delay_denominator, c.denominator) << c.label;
        }
    }
}

TEST(AnimateCli, BadInputGivesOneLineAndItsExitCode)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    // The exit code is 2 where the request itself is refused and 1 where the output file cannot be
    // opened. 100002 updates is one past the limit, and token 150 belongs to the fuel module, not
    // to rpm.3.
    const std::vector<Refusal> cases = {
        {"both outputs", {"sweep", "{R3}", "--var", "206=0:1:1", "--out", "{O}/d", "--animate", "{O}/a.png"}, 2,
         "give one of --out and --animate, once"},
        {"not a png name", {"sweep", "{R3}", "--var", "206=0:1:1", "--animate", "{O}/a.gif"}, 2,
         "bad --animate '"},
        {"rate without animation", {"render", "{R3}", "--rate", "10", "--out", "{O}/a.png"}, 2, "--rate belongs to --animate"},
        {"rate zero", {"sweep", "{R3}", "--var", "206=0:1:1", "--rate", "0", "--animate", "{O}/a.png"}, 2, "bad --rate '0'"},
        {"rate not a number", {"sweep", "{R3}", "--var", "206=0:1:1", "--rate", "fast", "--animate", "{O}/a.png"}, 2,
         "bad --rate 'fast'"},
        {"sheet does not animate", {"sheet", "{R3}", "--var", "206=0,1", "--animate", "{O}/a.png"}, 2,
         "sheet: unknown option '--animate'"},
        {"too many frames", {"render", "{R3}", "--updates", "100002", "--animate", "{O}/a.png"}, 2,
         "--animate draws a frame per update: at most 100001 updates, not 100002"},
        {"unwritable", {"sweep", "{R3}", "--var", "206=0:1:1", "--animate", "/no_such_directory_here/a.png"}, 1,
         "panelhost: /no_such_directory_here/a.png: cannot open for writing"},
        {"unread token", {"sweep", "{R3}", "--var", "150=0:1:1", "--animate", "{O}/a.png"}, 2, "the module never reads"},
    };
    expect_refusals(cases, places);
}

// The other tests rely on an empty error meaning a sound file, which is worth something only if
// the reader reports damaged ones.
TEST(AnimateCli, ReaderRefusesWhatIsNoWholeAnimation)
{
    // The reader can fail: a file cut short, a CRC changed, a still PNG (no acTL), no PNG at all.
    CreateDirectoryA(out_dir.c_str(), nullptr);
    const std::string movie = out_dir + "/reader.png", still = out_dir + "/reader_still.png";
    ProgramRun r = panelhost({"sweep", "{FP}", "--var", "150=0:20480:2", "--animate", movie});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = panelhost({"render", "{FP}", "--out", still});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string good = read_whole_file(movie);
    // The undamaged file must read without error first, so that the errors below come from the
    // damage done to it.
    ASSERT_EQ(apng_read(good).error, "");
    std::string bad_crc = good;
    // The file ends with the 12 bytes of IEND, preceded by the 4 bytes of the last fdAT's CRC, so
    // 20 bytes from the end lies in that chunk's data. Flipping one bit there leaves the stored
    // CRC as it was, and the two no longer agree.
    bad_crc[bad_crc.size() - 20] ^= 1;  // inside the last fdAT
    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    };
    // Cutting 30 bytes removes IEND, the last fdAT's CRC and 14 bytes before it, so the length
    // that chunk states runs past the end of the file.
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 30), "a chunk longer than the file"},
        {"a wrong CRC", bad_crc, "fdAT chunk with a wrong CRC"},
        {"a still PNG", read_whole_file(still), "no acTL"},
        {"no PNG", "GIF89a", "no PNG signature"},
    };
    for (const Case& c : cases) {
        const ApngRead a = apng_read(c.bytes);
        // Looks for part of the message. An empty error, meaning the bytes were accepted, fails
        // here too.
        EXPECT_NE(a.error.find(c.error), std::string::npos) << c.label << ": expected \"" << c.error << "\", saw \"" << a.error << "\"";
    }
}

}  // namespace
