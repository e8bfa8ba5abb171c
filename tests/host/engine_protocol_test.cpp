// The lines between panelhost view's window and its engine (app/engine/engine_protocol.h): what the
// engine writes reads back the same, and what a misbehaving engine sends is refused, a frame
// larger than its mapping above all (the engine runs module code; the window must not read
// past the section it was handed).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/engine/engine_protocol.h"
#include "app/engine/frame_mapping.h"

namespace {

using namespace panelhost;

TEST(EngineProtocol, WhatTheEngineWritesReadsBackTheSame)
{
    // The second argument is how many needles the reader expects readings for on a frame line;
    // other kinds of line are read here with 0.
    const EngineLine ready = read_engine_line(ready_line(128, 96, "rpm gauge 3"), 0);
    EXPECT_EQ(ready.kind, EngineLine::Kind::ready) << ready.problem;
    EXPECT_EQ(ready.width, 128);
    EXPECT_EQ(ready.height, 96);
    EXPECT_EQ(ready.name, "rpm gauge 3") << "a gauge name may hold blanks";
    // The name mixes a line break, an escape byte, 0xFF, which no UTF-8 text holds, a blank, and a
    // percent sign, which the protocol itself uses to write escapes as %XX. An unescaped line
    // break would end the line early, and a bare % would have the line refused, as "ready 64 64
    // 100%" is further down.
    const std::string odd = "evil\nhostile_gauge: OK\x1b[2J\xff 100%";
    const std::string odd_line = ready_line(64, 64, odd);
    EXPECT_EQ(odd_line.find('\n'), std::string::npos) << "a gauge name's line break stays within its line";
    EXPECT_EQ(read_engine_line(odd_line, 0).name, odd) << "a gauge name reads back byte for byte";

    // On the line the bitmap id stands in decimal, so 0x2001 travels as 8193, the spelling the
    // refused needle lines below use. -500 and 16384.5 are both exact in binary, so the scale's
    // ends can be compared with plain equality.
    const EngineLine needle = read_engine_line(needle_line(2, "elem2", -500, 16384.5, 0x2001, 206), 0);
    EXPECT_EQ(needle.kind, EngineLine::Kind::needle) << needle.problem;
    EXPECT_EQ(needle.resource, 0x2001u);
    EXPECT_EQ(needle.source, 206);
    EXPECT_EQ(needle.index, 2);
    EXPECT_EQ(needle.name, "elem2");
    EXPECT_EQ(needle.min, -500);
    EXPECT_EQ(needle.max, 16384.5);

    const EngineLine role = read_engine_line(role_line(206, true, "drives elem1, elem2 (lookup_var)"), 0);
    EXPECT_EQ(role.kind, EngineLine::Kind::role) << role.problem;
    EXPECT_EQ(role.token, 206);
    // On the wire this is a word of its own, 1 or 0; any other number there makes the line bad, as
    // "role 206 2 drives elem1" shows.
    EXPECT_TRUE(role.moves_needle);
    EXPECT_EQ(role.text, "drives elem1, elem2 (lookup_var)") << "a role's text holds blanks";
    const EngineLine still = read_engine_line(role_line(224, false, "read at initialize only"), 0);
    EXPECT_EQ(still.kind, EngineLine::Kind::role) << still.problem;
    EXPECT_FALSE(still.moves_needle);
    // These two lines are written by hand, not by role_line, so what is tested is the reader's own
    // work. A raw escape byte comes out as the four visible characters \x1b, unlike a name in a
    // ready line, which returns unchanged.
    EXPECT_EQ(read_engine_line("role 1 0 evil\x1b[2J", 0).text, "evil\\x1b[2J") << "a label is shown: its text is escaped";
    EXPECT_EQ(read_engine_line("role 1 0 " + std::string(1000, 'a'), 0).text.size(), 200u) << "a label is bounded";

    // Update -1 stands for no update yet. It goes with size 0 by 0 and the section "-", while
    // "frame -1 64 64 S 10" is refused below for claiming pixels. The needle's reading must still
    // be there, since the reader is told to expect one.
    const EngineLine unanswered = read_engine_line(frame_line(-1, 0, 0, "-", 0, {{"0", "0"}}), 1);
    EXPECT_EQ(unanswered.kind, EngineLine::Kind::frame) << "the answer to a request before the first update: " << unanswered.problem;
    EXPECT_EQ(unanswered.update, -1);

    // Tokens are signed, so -7 is as good as 206, and their order is kept.
    const EngineLine tokens = read_engine_line(tokens_line({1, 206, -7}), 0);
    EXPECT_EQ(tokens.kind, EngineLine::Kind::tokens);
    EXPECT_EQ(tokens.tokens, (std::vector<std::int32_t>{1, 206, -7}));
    EXPECT_EQ(read_engine_line(tokens_line({}), 0).tokens.size(), 0u) << "a module that reads no token";

    // Each needle adds two words, its value and then its angle, so a reader told to expect 2
    // needles finds four words after the microseconds. They are compared as text, which is how
    // "nan" and "-inf" can be checked by equality.
    const EngineLine frame = read_engine_line(frame_line(7, 64, 32, "Local\\panelhost-view-1-1", 250, {{"0.5", "90"}, {"nan", "-inf"}}), 2);
    ASSERT_EQ(frame.kind, EngineLine::Kind::frame) << frame.problem;
    EXPECT_EQ(frame.update, 7);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 32);
    EXPECT_EQ(frame.section, "Local\\panelhost-view-1-1");
    EXPECT_EQ(frame.microseconds, 250);
    // Asserted, not just expected, because the next lines index needles[1], which a shorter list
    // would not have.
    ASSERT_EQ(frame.needles.size(), 2u);
    EXPECT_EQ(frame.needles[1].value, "nan");
    EXPECT_EQ(frame.needles[1].angle, "-inf");
    EXPECT_EQ(read_engine_line(bye_line(), 0).kind, EngineLine::Kind::bye);
    EXPECT_EQ(read_engine_line(started_line(), 0).kind, EngineLine::Kind::started);
    EXPECT_EQ(read_engine_line(finished_line(), 0).kind, EngineLine::Kind::finished);

    // A report reuses the field update for a count: 300 updates run, where a frame line's update
    // is the number of one update. 299 frames beside 300 updates keeps the two numbers from being
    // swapped unnoticed.
    const EngineLine report = read_engine_line(report_line(300, 299), 0);
    ASSERT_EQ(report.kind, EngineLine::Kind::report) << report.problem;
    EXPECT_EQ(report.update, 300) << "the updates run";
    EXPECT_EQ(report.frames, 299) << "the frames drawn";
}

// Every message to the engine, as the parent writes it, read back as the engine reads it.
TEST(EngineProtocol, WhatTheParentWritesTheEngineReadsTheSame)
{
    using Kind = EngineCommand::Kind;
    // Lines that are no command belong in the same table: the reader answers them with Kind::none,
    // where read_engine_line answers with Kind::bad. So "finish" followed by an unknown word is
    // not taken as a plain finish.
    struct Case {
        const char* label;
        std::string line;
        Kind kind;
        bool on;  // calibration on, finish drawn
    } cases[] = {
        {"open", open_command(), Kind::open, false},
        {"start", start_command(), Kind::start, false},
        {"step", step_command(), Kind::step, false},
        {"the last frame again", frame_command(), Kind::frame, false},
        {"finish", finish_command(false), Kind::finish, false},
        {"finish, refusing a run without a frame", finish_command(true), Kind::finish, true},
        {"report", report_command(), Kind::report, false},
        {"quit", quit_command(), Kind::quit, false},
        {"calibration on", calibration_command(true), Kind::calibration, true},
        {"calibration off", calibration_command(false), Kind::calibration, false},
        {"sampling", sampling_command(RenderSampling::nearest), Kind::sampling, false},
        {"set", set_command(206, 8192.5), Kind::set, false},
        {"no message", "hello", Kind::none, false},
        {"set without its value", "set 206", Kind::none, false},
        {"finish with a word it does not know", "finish now", Kind::none, false},
        {"open with an argument", "open other.gau", Kind::none, false},
    };
    for (const Case& c : cases) {
        const EngineCommand command = read_engine_command(c.line);
        // The kinds are cast to int so that a failure prints them as numbers, which gtest can't do
        // for a scoped enum by itself.
        EXPECT_EQ(static_cast<int>(command.kind), static_cast<int>(c.kind))
            << c.label << ": \"" << c.line << "\" read as kind " << static_cast<int>(command.kind) << ", expected "
            << static_cast<int>(c.kind);
        // Only finish and calibration carry a yes or no; for the other rows the false in the table
        // is a filler and is not compared.
        if (command.kind == Kind::finish || command.kind == Kind::calibration) {
            EXPECT_EQ(command.on, c.on) << c.label << ": \"" << c.line << "\"";
        }
    }
    // The table has no column for a command's token, value or sampling, so those are checked here.
    // 8192.5 has a fraction to show that the value is not cut to a whole number.
    const EngineCommand set = read_engine_command(set_command(206, 8192.5));
    EXPECT_EQ(set.token, 206);
    EXPECT_EQ(set.value, 8192.5);
    // Both samplings are tried, since a reader that gave back one fixed value would satisfy just
    // one of these lines.
    EXPECT_EQ(read_engine_command(sampling_command(RenderSampling::nearest)).sampling, RenderSampling::nearest);
    EXPECT_EQ(read_engine_command(sampling_command(RenderSampling::smooth)).sampling, RenderSampling::smooth);
}

// A checking engine's findings: each text comes back byte for byte, in one line, as its kind.
TEST(EngineProtocol, ACheckingEnginesTextsReadBackTheSame)
{
    using Kind = EngineLine::Kind;
    // The text column repeats what was given to the writer, so a row passes when escaping and
    // unescaping cancel out. Take "%0A%25": were its percent signs sent as they are, the reader
    // would turn them into a line break and a single %. An empty warning is a message too, while
    // the bare word "warning" is refused in the next test.
    struct Case {
        const char* label;
        std::string line;
        Kind kind;
        std::string text;
    } cases[] = {
        {"a warning", warning_line("default_size 64 is not the dial's width 128"), Kind::warning,
         "default_size 64 is not the dial's width 128"},
        {"a warning of a module's name with a line break", warning_line("elem\nX: OK"), Kind::warning, "elem\nX: OK"},
        {"a report of several lines", out_line("module a.gau\n  elem1: 40 x 9\n"), Kind::out, "module a.gau\n  elem1: 40 x 9\n"},
        {"text holding '%' and control characters", out_line("100% \x1b[2J\t\r\n"), Kind::out, "100% \x1b[2J\t\r\n"},
        {"text that looks like an escape", out_line("%0A%25"), Kind::out, "%0A%25"},
        {"a verdict line", verdict_line("rpm gauge 3: OK\n"), Kind::verdict, "rpm gauge 3: OK\n"},
        {"a JSON document", verdict_line("{\"format\":\"panelhost-check\",\"modules\":[]}\n"), Kind::verdict,
         "{\"format\":\"panelhost-check\",\"modules\":[]}\n"},
        {"an empty warning", warning_line(""), Kind::warning, ""},
    };
    for (const Case& c : cases) {
        // take_line ends a line at '\n', so one raw break inside a text would split it in two:
        // "module a.gau" would arrive as the message and "  elem1: 40 x 9" as a line of its own.
        // Carriage returns are kept out as well.
        EXPECT_EQ(c.line.find_first_of("\r\n"), std::string::npos) << c.label << ": the text left its line: " << c.line;
        const EngineLine l = read_engine_line(c.line, 0);
        EXPECT_EQ(static_cast<int>(l.kind), static_cast<int>(c.kind)) << c.label << ": \"" << c.line << "\": " << l.problem;
        EXPECT_EQ(l.text, c.text) << c.label << ": expected the text back as written, saw it as read";
    }
}

TEST(EngineProtocol, LinesNoEngineShouldSendAreRefused)
{
    // Each row breaks one rule, so that the label names the reason for the refusal. 4294967296,
    // for one, is 2 to the power 32, one more than the largest 32-bit id, and a lower-case %0a is
    // refused though %0A is read, which leaves one spelling for an escape.
    struct Case {
        const char* label;
        const char* line;
        // How many needles the reader is told to expect. It decides the two rows about readings:
        // "0.5" alone is one word short of the two that 1 needle needs, and "0.5 90" is two words
        // too many for 0 needles.
        std::size_t needles;
    } cases[] = {
        {"not a message", "hello", 0},
        {"empty line", "", 0},
        {"ready without a size", "ready gauge", 0},
        {"ready with a negative size", "ready -1 64 gauge", 0},
        {"ready larger than any frame", "ready 70000 64 gauge", 0},
        {"ready with a name's % that is no %XX", "ready 64 64 100%", 0},
        {"needle without an index", "needle elem1", 0},
        {"needle without its scale's values", "needle 2 elem2", 0},
        {"needle whose scale runs backwards", "needle 2 elem2 10 5 8193 206", 0},
        {"needle with an infinite scale", "needle 2 elem2 0 inf 8193 206", 0},
        {"needle without its bitmap and source", "needle 2 elem2 0 5", 0},
        {"needle of a bitmap id beyond 32 bits", "needle 2 elem2 0 5 4294967296 206", 0},
        {"needle of a source that is no token", "needle 2 elem2 0 5 8193 x", 0},
        {"role without a text", "role 206 1", 0},
        {"role that is neither 0 nor 1", "role 206 2 drives elem1", 0},
        {"role of no token", "role x 1 drives elem1", 0},
        {"tokens that are no tokens", "tokens 1 x", 0},
        {"frame missing a needle's reading", "frame 0 64 64 S 10 0.5", 1},
        {"frame with a reading too many", "frame 0 64 64 S 10 0.5 90", 0},
        {"frame of a negative update", "frame -2 64 64 S 10", 0},
        {"frame before the first update with pixels", "frame -1 64 64 S 10", 0},
        {"frame with a negative width", "frame 0 -64 64 S 10", 0},
        {"frame without microseconds", "frame 0 64 64 S x", 0},
        {"started with words after it", "started now", 0},
        {"finished with words after it", "finished 3", 0},
        {"report without its frames", "report 3", 0},
        {"report of a negative count of updates", "report -1 0", 0},
        {"report of frames that are no number", "report 1 x", 0},
        {"report with a count too many", "report 1 1 1", 0},
        {"a command sent back", "step", 0},
        {"warning without a text", "warning", 0},
        {"out without a text", "out", 0},
        {"verdict without a text", "verdict", 0},
        {"out with a % that is no %XX", "out 100%", 0},
        {"warning with a % of one digit", "warning 5%4", 0},
        {"verdict with a % of lower-case digits", "verdict ok%0a", 0},
    };
    for (const Case& c : cases) {
        const EngineLine l = read_engine_line(c.line, c.needles);
        EXPECT_EQ(l.kind, EngineLine::Kind::bad) << c.label << ": \"" << c.line << "\" was taken";
        // A bad line must bring a reason with it, since problem is what the messages of these
        // tests print to explain a refusal.
        EXPECT_FALSE(l.problem.empty()) << c.label << ": refused without saying why";
    }
}

// A real mapping, as the engine makes one, of one page; frames that fit it and one that does not.
TEST(EngineProtocol, AFrameIsReadOnlyWithinItsMapping)
{
    // With INVALID_HANDLE_VALUE the mapping is backed by the paging file and not by a file on
    // disk. Its 4096 bytes are exactly one 32 by 32 frame at 4 bytes a pixel, which gives the
    // table its edge case.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(mapping, nullptr);
    // A length of 0 maps the whole section, up to its end.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(view, &region, sizeof region), 0u);
    // The size comes from the system, which counts in whole pages, and not from anything a line
    // claims. The frame's width and height are measured against it.
    const std::size_t bytes = region.RegionSize;  // what the window knows of the mapping
    // Index 4095 is the fourth byte of the last pixel in a 32 by 32 frame. The check of
    // pixels.back() below finds this mark, so a copy that stops short or is shifted shows up.
    static_cast<unsigned char*>(view)[4095] = 0xAB;

    // At 4 bytes a pixel, 16 by 8 needs 512 bytes and 64 by 64 needs 16384, four times the
    // mapping. 65536 by 16385 needs 4295229440, which is 262144 past 2 to the power 32, so the
    // size has to be worked out in more than 32 bits. A width of 0 is refused and not read as an
    // empty image.
    struct Case {
        const char* label;
        int width, height;
        bool read;
    } cases[] = {
        {"the whole mapping", 32, 32, true},
        {"less than the mapping", 16, 8, true},
        {"a frame larger than its mapping", 64, 64, false},
        {"a frame whose size wraps 32 bits", 65536, 16385, false},
        {"no frame at all", 0, 32, false},
    };
    for (const Case& c : cases) {
        RgbaImage frame;
        std::string problem;
        const bool read = read_frame_pixels(view, bytes, c.width, c.height, frame, problem);
        EXPECT_EQ(read, c.read) << c.label << ": " << problem;
        if (read) {
            // The cast comes first so that the whole product is computed as size_t and not as int.
            EXPECT_EQ(frame.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.label;
        } else {
            EXPECT_NE(problem.find("frame"), std::string::npos) << c.label << ": " << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << c.label << ": one line";
        }
    }
    // The loop compares sizes only; this further read looks at the bytes themselves.
    RgbaImage whole;
    std::string problem;
    ASSERT_TRUE(read_frame_pixels(view, bytes, 32, 32, whole, problem));
    EXPECT_EQ(whole.pixels.back(), 0xAB) << "the frame's last byte is the mapping's";
    // The view is released after the last read from it, then the handle.
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

// The parent's end of the sections an engine takes in turn: each frame read from the section its
// line names; a section the parent has opened keeps its frame when the engine lets go of it (so
// that a parent asking ahead reads frames the engine has moved past); a section that cannot be
// opened, or a frame larger than its section, is refused and leaves no frame standing.
TEST(EngineProtocol, FramesAreReadFromTheSectionsTheirLinesName)
{
    // The table below reaches names[4], so engine_frame_sections has to be at least 4; with fewer,
    // that row would index past the array.
    constexpr int sections = engine_frame_sections + 1;  // one renamed, as for a larger frame
    HANDLE made[sections] = {};
    std::string names[sections];
    for (int i = 0; i < sections; ++i) {
        // The process id keeps two runs of the tests at the same time from opening each other's
        // sections, and the index keeps the names within one run apart.
        names[i] = "Local\\panelhost-protocol-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
        // The handle stays in made because a named section goes away, name and all, once its last
        // handle and view are gone.
        made[i] = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, names[i].c_str());
        ASSERT_NE(made[i], nullptr) << names[i];
        void* view = MapViewOfFile(made[i], FILE_MAP_ALL_ACCESS, 0, 0, 0);
        ASSERT_NE(view, nullptr);
        // Section 0 is filled with 10, section 1 with 11, and so on up to 14 for the last, so one
        // byte of a frame tells which section it was read from.
        std::memset(view, 10 + i, 4096);  // each section's frame is its own
        UnmapViewOfFile(view);
    }
    // One FrameMapping serves the whole test, so what it opened for one row is still there for the
    // next. The order of the rows matters: the first section comes back after the second, and the
    // loop at the end counts on what the table opened.
    FrameMapping mapping;
    // The line goes through frame_line and read_engine_line, so take() is given what a parent
    // would get from the pipe and not a hand-made struct.
    const auto line = [](const std::string& section, int width, int height) {
        return read_engine_line(frame_line(0, width, height, section, 0, {}), 0);
    };
    struct Case {
        const char* label;
        std::string section;
        int width, height;
        bool read;
        // -1 marks the rows with no bytes to compare, the refused ones and "no frame", which
        // succeeds with an empty image.
        int byte;  // the frame's bytes, when read
    } cases[] = {
        {"the first section", names[0], 8, 8, true, 10},
        {"the second section", names[1], 8, 8, true, 11},
        {"the first section again, kept open", names[0], 4, 4, true, 10},
        {"the third section", names[2], 32, 32, true, 12},
        {"the fourth section", names[3], 8, 8, true, 13},
        {"a section renamed for a larger frame", names[4], 8, 8, true, 14},
        {"no frame", "-", 0, 0, true, -1},
        {"a section that does not exist", "Local\\panelhost-protocol-test-none", 8, 8, false, -1},
        {"a frame larger than its section", names[1], 64, 64, false, -1},
    };
    for (const Case& c : cases) {
        RgbaImage frame;
        // The image starts as a 1 by 1 picture, so it can only be empty afterwards if take()
        // emptied it.
        frame.width = frame.height = 1;
        frame.pixels = {1, 2, 3, 4};  // the last frame, which a refused one must not leave standing
        std::string problem;
        const bool read = mapping.take(line(c.section, c.width, c.height), frame, problem);
        EXPECT_EQ(read, c.read) << c.label << ": " << problem;
        // The row "no frame" returns true with byte -1 and therefore falls to the other branch,
        // where its pixels must be empty just like those of a refusal.
        if (read && c.byte >= 0) {
            // Asserted because front() on an empty image is undefined. One byte is enough after
            // that, since the section holds the same byte throughout.
            ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.label;
            EXPECT_EQ(frame.pixels.front(), c.byte) << c.label << ": expected the bytes of " << c.section;
        } else {
            EXPECT_TRUE(frame.pixels.empty()) << c.label << ": expected no frame, saw " << frame.pixels.size() << " bytes";
        }
        if (!read) {
            EXPECT_NE(problem.find("frame"), std::string::npos) << c.label << ": " << problem;
        }
    }
    // The engine lets go of its sections (it moved on, or ended): those the parent has open keep
    // their frames.
    for (HANDLE h : made) CloseHandle(h);
    // These are the last three sections the table read a frame from. The test's own handles are
    // closed by now and its views unmapped, so a section lives on only if mapping still holds it;
    // otherwise its name could no longer be opened and take() would fail.
    for (int i : {2, 3, 4}) {
        RgbaImage frame;
        std::string problem;
        ASSERT_TRUE(mapping.take(line(names[i], 8, 8), frame, problem)) << names[i] << ": " << problem;
        EXPECT_EQ(frame.pixels.front(), 10 + i) << names[i] << ": expected its frame after the engine let go of it";
    }
}

// A pipe's bytes come in chunks that cut lines anywhere: each whole line is taken once, in order,
// and a line's start waits in the buffer for its end.
TEST(EngineProtocol, LinesAreTakenWholeAsTheirChunksCome)
{
    // The chunks are fed in order and the lines compared at the end, so a row says what must come
    // out and not after which chunk. Lines come without their '\n'.
    struct Case {
        const char* label;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;  // every line taken after all the chunks
        std::string left;                // what waits for its end
    };
    const Case cases[] = {
        {"one line", {"step\n"}, {"step"}, ""},
        {"a line cut in two", {"st", "ep\n"}, {"step"}, ""},
        {"two lines in a chunk, a third begun", {"set 7 1\nstep\nqu"}, {"set 7 1", "step"}, "qu"},
        {"an empty line is a line", {"\n\nstep\n"}, {"", "", "step"}, ""},
        {"no end yet", {"ready 2 2 G"}, {}, "ready 2 2 G"},
    };
    for (const Case& c : cases) {
        // The buffer lives across the chunks of one case, which is how "st" waits until "ep\n"
        // makes it "step\n".
        std::string buffer, line;
        std::vector<std::string> taken;
        for (const std::string& chunk : c.chunks) {
            // After each chunk the buffer is drained until take_line returns false. From "set 7
            // 1\nstep\nqu" that takes two lines and leaves "qu". The return value has to end the
            // loop and not an empty line, because "\n\nstep\n" yields two empty lines before
            // "step".
            buffer += chunk;
            while (take_line(buffer, line)) taken.push_back(line);
        }
        EXPECT_EQ(taken, c.lines) << c.label << ": expected the whole lines in order";
        EXPECT_EQ(buffer, c.left) << c.label << ": expected the unended line to wait";
    }
}

}  // namespace
