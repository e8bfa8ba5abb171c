// panelhost's drawing commands as a panel builder runs them: the real panelhost.exe on the
// shipped modules. Bad input gives one line and its exit code; the PNG files it writes decode
// to the gauge's size; a frame is the same bytes every time; a sweep shows the RPM delay line; a
// sheet's labels give each needle's value beside the token's.
#include <gtest/gtest.h>

#include "render/contact_sheet.h"
#include "render/draw_settings.h"
#include "render/render.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_refusals.h"
#include "png_reader.h"
#include "table_shard.h"

using namespace panelhost;

namespace {

// Must stay defined above places, which reads it while globals are being initialised: within one
// source file that happens in order of definition.
const std::string out_dir = case_output_dir(OUT_DIR);  // one of its own for each CTest case

// "{R3}", "{R4}", "{FP}" stand for the modules, "{O}" for the output directory.
const Placeholders places = {{"{R3}", RPM3_PATH}, {"{R4}", RPM4_PATH}, {"{FP}", FUEL_PATH}, {"{O}", out_dir}};

// Each call starts the program afresh with the placeholders in args to be filled from places, so
// two calls share nothing but the files they leave on disk.
ProgramRun panelhost(std::vector<std::string> args) { return run_panelhost(std::move(args), places); }

// Table-driven: each row holds a label, the arguments, the exit code and text expected in the
// message. Code 1 goes with commands that are well formed but fail on a file, a directory, a
// module or the sheet's size; code 2 goes with command lines that are themselves wrong.
TEST(DrawCli, BadInputGivesOneLineAndItsExitCode)
{
    // The result is ignored because the directory may already exist; if it really could not be
    // made, the fopen below fails and the assertion stops the test.
    CreateDirectoryA(out_dir.c_str(), nullptr);
    // A file where the sweep wants its directory.
    std::FILE* f = std::fopen((out_dir + "/plain_file").c_str(), "wb");
    // Two rows depend on this file being in the way: without it, sweep would be free to create a
    // directory at that path.
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Each row has one fault, so the message can be tied to it. In "sheet too large", five 283 x
    // 284 frames at scale 16 take 5 * 4528 * 4544 = 102876160 pixels, over the limit of 67108864.
    // That row also shows that 16 is an accepted scale, with 0 and 17 refused on either side of
    // the range.
    const std::vector<Refusal> cases = {
        {"unwritable output", {"render", "{R3}", "--out", "/no_such_directory_here/rpm.png"}, 1,
         "panelhost: /no_such_directory_here/rpm.png: cannot open for writing"},
        {"unwritable sheet", {"sheet", "{FP}", "--var", "150=0,4096", "--out", "/no_such_directory_here/s.png"}, 1,
         "panelhost: /no_such_directory_here/s.png: cannot open for writing"},
        {"sweep into a file", {"sweep", "{R3}", "--var", "206=0:100:2", "--out", "{O}/plain_file"}, 1, "plain_file: not a directory"},
        {"sweep directory uncreatable", {"sweep", "{R3}", "--var", "206=0:100:2", "--out", "{O}/plain_file/a/b"}, 1,
         "plain_file/a/b: cannot create the directory"},
        {"sheet too large", {"sheet", "{R3}", "--var", "206=0,1,2,3,4", "--scale", "16", "--out", "{O}/x.png"}, 1,
         "x.png: the sheet would exceed 67108864 pixels"},
        {"missing module", {"render", "{O}/no_such.gau", "--out", "{O}/x.png"}, 1, "no_such.gau: cannot open"},
        {"bad colour", {"render", "{R3}", "--panel", "#12345", "--out", "{O}/x.png"}, 2, "bad --panel '#12345' (expected '#RRGGBB', six hex digits, or 'transparent')"},
        {"colour not hex", {"render", "{R3}", "--panel", "#GG0000", "--out", "{O}/x.png"}, 2, "bad --panel '#GG0000' (expected '#RRGGBB', six hex digits, or 'transparent')"},
        {"colour name", {"sheet", "{R3}", "--var", "206=0", "--panel", "red", "--out", "{O}/x.png"}, 2, "bad --panel 'red' (expected '#RRGGBB', six hex digits, or 'transparent')"},
        {"value not a number", {"render", "{R3}", "--var", "206=fast", "--out", "{O}/x.png"}, 2, "bad --var '206=fast'"},
        {"sheet value not a number", {"sheet", "{R3}", "--var", "206=0,half,16384", "--out", "{O}/x.png"}, 2,
         "'half' is not a number"},
        {"sheet empty value", {"sheet", "{R3}", "--var", "206=0,,1", "--out", "{O}/x.png"}, 2, "'' is not a number"},
        {"sheet token", {"sheet", "{R3}", "--var", "x=0,1", "--out", "{O}/x.png"}, 2, "expected TOKEN=V1,V2"},
        {"range of two parts", {"sweep", "{R3}", "--var", "206=0:16384", "--out", "{O}/sw"}, 2, "expected TOKEN=FROM:TO:STEPS"},
        {"range of no steps", {"sweep", "{R3}", "--var", "206=0:16384:0", "--out", "{O}/sw"}, 2, "expected TOKEN=FROM:TO:STEPS"},
        {"range steps not whole", {"sweep", "{R3}", "--var", "206=0:16384:2.5", "--out", "{O}/sw"}, 2, "expected TOKEN=FROM:TO:STEPS"},
        {"range end not finite", {"sweep", "{R3}", "--var", "206=0:inf:4", "--out", "{O}/sw"}, 2, "expected TOKEN=FROM:TO:STEPS"},
        {"range not a number", {"sweep", "{R3}", "--var", "206=a:b:4", "--out", "{O}/sw"}, 2, "expected TOKEN=FROM:TO:STEPS"},
        {"scale 0", {"render", "{R3}", "--scale", "0", "--out", "{O}/x.png"}, 2, "bad --scale '0'"},
        {"scale too big", {"render", "{R3}", "--scale", "17", "--out", "{O}/x.png"}, 2, "bad --scale '17'"},
        {"no output", {"render", "{R3}"}, 2, "render needs --out FILE.png"},
        {"sheet without values", {"sheet", "{R3}", "--out", "{O}/x.png"}, 2, "sheet needs --var TOKEN=V1,V2,..."},
        {"no updates", {"render", "{R3}", "--updates", "0", "--out", "{O}/x.png"}, 2, "needs at least one update"},
        {"sweep with updates", {"sweep", "{R3}", "--var", "206=0:1:1", "--updates", "3", "--out", "{O}/sw"}, 2,
         "sweep runs one update per value"},
        {"drawing option elsewhere", {"values", "{R3}", "--panel", "#000000"}, 2, "unknown option '--panel'"},
    };
    // The setup above runs whichever rows are picked here, so no row may rely on another having
    // run first.
    expect_refusals(rows_in_shard(cases), places);
}

// A sheet's labels give the token's value and each needle's value at that frame: the sheet is
// pixel for pixel the contact sheet of render's frames for the same values with those labels.
TEST(DrawCli, SheetLabelsGiveEachNeedlesValueBesideTheTokens)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    struct Case {
        const char* label;
        const char* module;
        const char* token;
        std::vector<std::string> values;
        std::vector<std::string> labels;  // expected under the frames
    };
    const Case cases[] = {
        {"fuel", "{FP}", "150", {"0", "10240", "4096"}, {"0: elem1 0", "10240: elem1 2.5", "4096: elem1 1"}},
        {"rpm.3, both needles", "{R3}", "206", {"8192", "1638.4"}, {"8192: elem1 0, elem2 50", "1638.4: elem1 0, elem2 10"}},
    };
    for (const Case& c : cases) {
        std::string list;
        for (const std::string& v : c.values) list += (list.empty() ? "" : ",") + v;
        const std::string sheet_png = out_dir + "/labelled_sheet.png";
        const ProgramRun r = panelhost({"sheet", c.module, "--var", std::string(c.token) + "=" + list, "--out", sheet_png});
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        std::vector<RgbaImage> frames;
        for (const std::string& v : c.values) {
            const std::string frame_png = out_dir + "/labelled_frame.png";
            const ProgramRun f = panelhost({"render", c.module, "--var", std::string(c.token) + "=" + v, "--out", frame_png});
            ASSERT_EQ(f.exit_code, 0) << c.label << " " << v << ": " << f.err;
            const PngImage p = read_png_file(frame_png, 4);
            ASSERT_TRUE(p.ok) << c.label << " " << v;
            frames.push_back(RgbaImage{p.width, p.height, p.pixels});
        }
        SheetOptions options;
        ASSERT_EQ(render_parse_ground(default_ground_text, options.background), "");
        const RgbaImage expected = render_contact_sheet(frames, c.labels, options, LabelFont::load());
        const PngImage seen = read_png_file(sheet_png, 4);
        ASSERT_TRUE(seen.ok) << c.label;
        ASSERT_EQ(seen.width, expected.width) << c.label;
        ASSERT_EQ(seen.height, expected.height) << c.label;
        int differ = 0;
        for (std::size_t i = 0; i < seen.pixels.size(); i += 4)
            differ += std::memcmp(&seen.pixels[i], &expected.pixels[i], 3) != 0;
        EXPECT_EQ(differ, 0) << c.label << ": the sheet differs from frames labelled '" << c.labels.front() << "' ...";
    }
}

TEST(DrawCli, RenderWritesTheGaugesSizeAndTheSameBytesEveryTime)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        // A width of 0 means the exact size is not given, and only lower bounds are checked.
        // Channels is 4 when the panel is transparent and 3 otherwise.
        int width, height, channels;
    };
    // The fuel gauge is 250 x 255 at scale 1, hence 500 x 510 at scale 2.
    const Case cases[] = {
        {"rpm.3 smooth grey", {"render", "{R3}", "--var", "206=9830.4"}, 283, 284, 3},
        {"rpm.4 nearest transparent", {"render", "{R4}", "--var", "241=4915.2", "--nearest", "--panel", "transparent"}, 283, 284, 4},
        {"fuel scaled", {"render", "{FP}", "--var", "150=10240", "--scale", "2", "--panel", "#00FF00"}, 500, 510, 3},
        {"rpm.3 script", {"render", "{R3}", "--script", TEST_DATA_DIR "/data/rpm_steps.csv"}, 283, 284, 3},
        {"fuel sheet", {"sheet", "{FP}", "--var", "150=0,10240,20480"}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        std::string first;
        for (int run = 0; run < 2; ++run) {
            // The runs write to different names, so a second run that wrote nothing cannot pass by
            // having the first run's file read back.
            const std::string png = out_dir + "/repeat_" + std::to_string(run) + ".png";
            // A fresh copy for each run, since --out is appended to it and the table's arguments
            // must stay as they are.
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--out", png});
            const ProgramRun r = panelhost(args);
            ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
            EXPECT_EQ(r.out + r.err, "") << c.label << ": nothing to say on success";
            const std::string bytes = read_whole_file(png);
            const PngImage d = decode_png(bytes);
            ASSERT_TRUE(d.ok) << c.label << ": not a PNG";
            if (c.width) {
                EXPECT_EQ(d.width, c.width) << c.label;
                EXPECT_EQ(d.height, c.height) << c.label;
            } else {
                // Three frames side by side with labels below.
                EXPECT_GE(d.width, 3 * 250) << c.label;
                // Strictly more than the 255 rows of one frame, because the labels need room below
                // it.
                EXPECT_GT(d.height, 255) << c.label;
            }
            EXPECT_EQ(d.channels, c.channels) << c.label;
            // Whole files are compared, not decoded pixels, so a difference in the PNG encoding
            // fails too.
            if (run == 0) first = bytes;
            else EXPECT_TRUE(bytes == first) << c.label << ": the second run wrote different bytes";
        }
    }
}

TEST(DrawCli, SweepFramesShowTheRpmDelayLine)
{
    // One lifecycle, one update per value. A fresh module's ring shows the current value until
    // it fills; then each needle shows the sample of `delay` main-needle updates earlier, so
    // frame k repeats frame k - delay for the first values, and every other frame differs.
    struct Case {
        const char* label;
        const char* module;
        const char* token;
        // Counted in updates, which here equals frames because sweep runs one update per value.
        int delay;
    };
    const Case cases[] = {{"rpm.3", "{R3}", "206", 4}, {"rpm.4", "{R4}", "241", 2}};
    for (const Case& c : cases) {
        // A directory for each module, so that one sweep's frames are not taken for the other's.
        const std::string dir = out_dir + "/sweep_" + c.label;
        // Seven steps from 0 to 14336 are 2048 apart and give eight values, both ends included.
        const ProgramRun r = panelhost({"sweep", c.module, "--var", std::string(c.token) + "=0:14336:7", "--nearest", "--out", dir});
        ASSERT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
        std::vector<std::string> frames;
        for (int k = 0; k <= 7; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04d.png", k);
            frames.push_back(read_whole_file(dir + name));
            // A missing file reads as an empty string, so without this check two missing frames
            // would compare as equal.
            ASSERT_TRUE(decode_png(frames.back()).ok) << c.label << " frame " << k;
        }
        EXPECT_EQ(read_whole_file(dir + "/frame_0008.png"), "") << c.label << ": STEPS + 1 frames, no more";
        for (int k = 0; k <= 7; ++k)
            for (int j = 0; j < k; ++j) {
                const bool same = frames[k] == frames[j];
                // With a delay of 4, frames 4 to 7 repeat 0 to 3. With a delay of 2, frames 2 and
                // 3 repeat 0 and 1, while frame 4 shows the third value, 4096, for the first time,
                // so the repeats end at 2 * delay.
                const bool expected = k >= c.delay && k < 2 * c.delay && j == k - c.delay;
                EXPECT_EQ(same, expected) << c.label << ": frames " << j << " and " << k;
            }
    }
}

// The tests' reader of panelhost's PNG files checks every chunk's CRC: a frame panelhost wrote
// reads, the same frame with one byte of a chunk changed (its IDAT's data, its IHDR's width, a
// stored CRC) does not, and says which chunk.
TEST(DrawCli, TheTestsPngReaderChecksEveryChunksCrc)
{
    CreateDirectoryA(out_dir.c_str(), nullptr);
    const std::string png = out_dir + "/crc.png";
    const ProgramRun r = panelhost({"render", "{FP}", "--var", "150=10240", "--out", png});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bytes = read_whole_file(png);
    ASSERT_TRUE(decode_png(bytes).ok) << decode_png(bytes).error;
    const std::size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const struct {
        const char* label;
        std::size_t at;
        const char* chunk;
    } rows[] = {
        {"a byte of the image data", idat + 4 + 10, "chunk IDAT at "},
        {"the image header's width", 8 + 8 + 3, "chunk IHDR at 8: "},
        {"the image header's stored CRC", 8 + 8 + 13, "chunk IHDR at 8: "},
    };
    for (const auto& row : rows) {
        std::string damaged = bytes;
        damaged[row.at] = static_cast<char>(damaged[row.at] ^ 0x01);
        const PngImage d = decode_png(damaged);
        EXPECT_FALSE(d.ok) << row.label << ": a damaged file read as a PNG";
        EXPECT_EQ(d.error.rfind(row.chunk, 0), 0u) << row.label << ": expected \"" << row.chunk << "...\", saw \"" << d.error << "\"";
    }
}

TEST(DrawCli, BenchReportsFramesPerSecondSmoothAndNearest)
{
    // The report's lines, not the figures: a few frames a round (an RPM frame is ~0.2 ms, and
    // each figure is 33 rounds of the module's beside 33 of the baseline's).
    const ProgramRun r = panelhost({"bench", "{R3}", "--calls", "20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The fragments leave out the measured figures, so the test does not depend on the machine's
    // speed.
    for (const char* e : {"frames (update, generate and draw, 283 x 284 at 1x, smooth): ",
                          "frames (update, generate and draw, 283 x 284 at 1x, nearest): ", " frames per second, ",
                          " us per frame over 20 frames"})
        EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
}

TEST(DrawCli, HelpNamesTheDrawingOptionsAndTheDefaultPanel)
{
    // Help is asked of render alone and without a module, yet the text must cover sheet and sweep
    // as well.
    const ProgramRun r = panelhost({"render", "--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Searched for in standard output only; help printed to the error stream would fail.
    for (const char* e : {"panelhost render MODULE", "panelhost sheet MODULE", "panelhost sweep MODULE", "--panel",
                          "default '#5A6470'", "--scale K", "--nearest", "frame_0000.png"})
        EXPECT_NE(r.out.find(e), std::string::npos) << "expected \"" << e << "\" in\n" << r.out;
}

}  // namespace
