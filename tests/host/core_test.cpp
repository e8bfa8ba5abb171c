// The host's core: scale geometry, script parsing, and the services' effects on the fixture
// gauge loaded through the Windows loader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <windows.h>

#include "base/text.h"
#include "child/child_process.h"
#include "guard/guard.h"
#include "child/supervise.h"
#include "model/scale.h"
#include "run/script.h"
#include "run/session.h"

using namespace panelhost;

namespace {

// This program as the supervisor's child of the test below: started with one of these words it
// ends at once, before its tests (and before the C++ runtime of this file has done more than
// this), having begun to load a module or not.
const struct ChildMode {
    // Runs while this file's static objects are being built, before main, so the arguments are
    // read from the system. An ordinary test run finds neither word and carries on to its tests.
    ChildMode()
    {
        const std::wstring line = GetCommandLineW();
        if (line.find(L" --child-ends-before-loading") != std::wstring::npos) ExitProcess(0);
        if (line.find(L" --child-ends-loading") != std::wstring::npos) {
            // Under a supervisor this marks that loading has begun, and that mark is what changes
            // the supervisor's verdict. No module is loaded here, and the exit code is 0 in both
            // modes, so the verdict cannot be told from the code.
            if (supervised_child()) supervised_child_loading_module();
            ExitProcess(0);
        }
    }
} child_mode;

// A place on the gauge's image and the value shown there. y grows downwards, as the expected
// angles show: a point with a larger y than the pivot lies towards six o'clock.
struct Point {
    double x, y, value;
};

// px and py are the pivot the angles are measured around. The points keep the order in which they
// are listed, and the tests rely on it when they compare entry angles by index.
Scale make_scale(double px, double py, std::initializer_list<Point> points)
{
    std::vector<ScalePoint> entries;
    for (const Point& p : points) entries.push_back({p.x, p.y, p.value});
    return Scale(px, py, entries);
}

// Chosen for its last segment: from 2 to 5 the needle passes twelve o'clock, so the angle goes
// from 325.71 through 360 to 170.27.
const Scale fuel = make_scale(125, 124, {{106, 228, 0}, {65, 36, 2}, {143, 229, 5}});
// Almost a full turn whose end angle, 356.63, is slightly less than its start, 358.32. Taking the
// shorter way between entries would send the needle round the wrong side.
const Scale vernier = make_scale(90, 88, {{89, 54, 0}, {90, 124, 50}, {88, 54, 100}});
const Scale rpm_main = make_scale(142, 141, {{142, 21, 0}, {261, 123, 30}, {179, 257, 60}, {19, 142, 100}});

// Fuel's first entry shows the geometry: from pivot (125, 124) to (106, 228) is 19 left and 104
// down, which is 10.35 degrees past six o'clock, so 190.35. The expected angles are rounded to two
// decimals, hence the tolerance of 0.005.
TEST(Scale, EntryAnglesAreClockwiseFromTwelve)
{
    struct Row {
        const char* label;
        const Scale& scale;
        std::vector<double> angles;
    };
    const Row rows[] = {
        {"fuel pressure", fuel, {190.35, 325.71, 170.27}},
        {"rpm vernier", vernier, {358.32, 180.00, 356.63}},
        {"rpm main", rpm_main, {0.00, 81.40, 162.31, 269.53}},
    };
    for (const Row& r : rows) {
        // Stops before the loop indexes the scale's angles, so a table of the wrong length is
        // reported and not read past its end.
        ASSERT_EQ(r.scale.entry_angles().size(), r.angles.size()) << r.label;
        for (std::size_t i = 0; i < r.angles.size(); ++i)
            EXPECT_NEAR(r.scale.entry_angles()[i], r.angles[i], 0.005) << r.label << " entry " << i;
    }
}

// Angles between entries are linear and run clockwise as the value rises. Fuel 1 is half-way from
// 0 to 2, so it lies half-way from 190.35 to 325.71, at 258.03. Values outside the table,
// infinities included, rest at the nearer end.
TEST(Scale, InterpolatesTheWayValuesRiseAndClampsAtTheEnds)
{
    struct Row {
        const char* label;
        const Scale& scale;
        double value;
        double angle;
    };
    const Row rows[] = {
        // 2 to 5 spans 204.56 degrees over the top: 3.5 lies half-way, right of 12 o'clock.
        {"fuel 3.5 over the top", fuel, 3.5, 325.71 + 204.56 / 2 - 360},
        {"fuel 2.5 near the top", fuel, 2.5, 325.71 + 204.56 / 6},
        {"fuel 1, first segment", fuel, 1.0, 258.03},
        {"fuel 3", fuel, 3.0, 33.90},
        {"fuel 4", fuel, 4.0, 102.09},
        // Nearly a full turn: 75 lies between 50 (180) and 100 (356.63), at the left.
        {"vernier 75 points left", vernier, 75.0, 268.32},
        {"vernier 25 points right", vernier, 25.0, (358.32 + 540.0) / 2 - 360},
        {"vernier 99", vernier, 99.0, 180.0 + 176.63 * 49.0 / 50.0},
        {"rpm main 45", rpm_main, 45.0, (81.40 + 162.31) / 2},
        {"below the table", fuel, -3.0, 190.35},
        {"above the table", fuel, 9.0, 170.27},
        {"not a number shows the first entry", fuel, std::nan(""), 190.35},
        {"plus infinity", fuel, HUGE_VAL, 170.27},
        {"minus infinity", vernier, -HUGE_VAL, 358.32},
        {"an entry's own value", rpm_main, 60.0, 162.31},
    };
    // Plain numbers are compared, not directions, so results must be brought back below 360: fuel
    // 3.5 has to give 67.99, and 427.99 would fail although it points the same way. The tolerance
    // is wider than for the entries because these figures are worked out from rounded angles.
    for (const Row& r : rows) EXPECT_NEAR(r.scale.angle_of(r.value), r.angle, 0.01) << r.label;
}

// One row per class of character the escaping treats: dropping the handling of any class makes
// its row fail.
TEST(EscapeText, EachClassOfCharacter)
{
    struct Row {
        const char* label;
        // A std::string and not a char pointer, because one row contains a zero byte: its length
        // of 3 is given outright, or the text would end after the a.
        std::string input;
        std::string expected;
    };
    // Bytes that form no valid sequence are escaped one by one, and the text after them is kept:
    // in e8 a8 z the lead byte needs two continuation bytes and gets one, so both bytes are
    // escaped and z stays. The literal for U+009B is split before 2J because a hex escape would
    // otherwise take in the 2 as another digit.
    const Row rows[] = {
        {"printable ASCII stays", "abc XYZ ~!{}", "abc XYZ ~!{}"},
        {"line feed", "a\nb", "a\\nb"},
        {"tab", "a\tb", "a\\tb"},
        {"carriage return", "a\rb", "a\\rb"},
        {"other C0 control (escape)", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"C0 control zero and 0x1f", std::string("a\0\x1f", 3), "a\\x00\\x1f"},
        {"delete", "a\x7f", "a\\x7f"},
        {"two-byte UTF-8 stays (Cyrillic)", "\xd0\x94\xd0\xb0", "\xd0\x94\xd0\xb0"},
        {"three-byte UTF-8 stays (CJK)", "\xe8\xa8\x88\xe5\x99\xa8", "\xe8\xa8\x88\xe5\x99\xa8"},
        {"four-byte UTF-8 stays (U+1F600)", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"C1 control as UTF-8 (U+009B, CSI)", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
        {"C1 control as UTF-8 (U+0085, next line)", "\xc2\x85", "\\xc2\\x85"},
        {"first character past C1 stays (U+00A0)", "\xc2\xa0", "\xc2\xa0"},
        {"lone continuation byte", "\x80", "\\x80"},
        {"overlong two-byte lead (0xC0, 0xC1)", "\xc0\xaf\xc1\xbf", "\\xc0\\xaf\\xc1\\xbf"},
        {"overlong three-byte form (U+002F)", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"overlong four-byte form (U+FFFF)", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        {"UTF-16 surrogate (U+D800)", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF (0xF4 0x90)", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"lead bytes 0xF5 to 0xFF", "\xf5\xff", "\\xf5\\xff"},
        {"sequence cut by the end", "a\xe8\xa8", "a\\xe8\\xa8"},
        {"sequence cut by an ASCII byte", "\xe8\xa8z", "\\xe8\\xa8z"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(escape_text(r.input), r.expected) << r.label << ": expected \"" << r.expected << "\"";
}

// A path's folder, one rule for every caller (making folders, a sweep's folder, a panel's
// gauges beside it, bench's baseline beside the module). A drive's root keeps its backslash:
// "C:" alone is the drive's current folder, somewhere else.
TEST(PathFolder, TheFolderThatHoldsAPath)
{
    struct Row {
        const char* label;
        // An empty parent means that the path names no folder above it, as for a bare name, a root
        // or a drive alone.
        std::string path, parent, beside;  // beside: path_beside(path, "b.gau")
    };
    const Row rows[] = {
        {"file in a folder", "a/b/c.png", "a/b", "a/b/b.gau"},
        {"backslashes", "a\\b\\c.png", "a\\b", "a\\b\\b.gau"},
        {"mixed separators", "a/b\\c.png", "a/b", "a/b\\b.gau"},
        {"folder with a trailing slash", "a/b/", "a/b", "a/b/b.gau"},
        {"bare name", "c.png", "", "b.gau"},
        {"file at the root", "/c.png", "/", "/b.gau"},
        {"file at a drive's root", "C:\\c.png", "C:\\", "C:\\b.gau"},
        {"file at a drive's root, forward slash", "C:/c.png", "C:/", "C:/b.gau"},
        {"file in a drive's folder", "C:\\a\\c.png", "C:\\a", "C:\\a\\b.gau"},
        {"file in a drive's current folder", "C:c.png", "C:", "C:b.gau"},
        {"the root", "/", "", "/b.gau"},
        {"a drive's root", "C:\\", "", "C:\\b.gau"},
        {"a drive alone", "C:", "", "C:b.gau"},
        {"empty", "", "", "b.gau"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(parent_folder(r.path), r.parent) << r.label << ": the folder of \"" << r.path << "\", expected \"" << r.parent << "\"";
        // The result is not simply the parent, a separator and the name. The path's own last
        // separator is kept, so a/b\c.png gives a/b\b.gau; C:c.png gives C:b.gau without one,
        // since a backslash there would move the file to the drive's root; and the root, whose
        // parent is empty, still gives /b.gau.
        EXPECT_EQ(path_beside(r.path, "b.gau"), r.beside) << r.label << ": b.gau beside \"" << r.path << "\", expected \"" << r.beside << "\"";
    }
}

// Which of panelhost's lines says why a run failed: the one a --json failure document quotes,
// a panel's gauge reports, and whose absence makes a child's end unexplained.
TEST(ErrorLine, TheLastLineThatIsNeitherAWarningNorANote)
{
    struct Row {
        const char* label;
        // errors is everything written, possibly several lines; expected is the chosen line
        // without its panelhost: prefix and line break, or empty when no line qualifies.
        std::string errors, expected;
    };
    // The prefix counts only at the start of a line, so VOK: panelhost: x is passed over. A later
    // warning or note does not hide an earlier error, but a later error replaces it.
    const Row rows[] = {
        {"one error line", "panelhost: a.gau: no Linkage export\n", "a.gau: no Linkage export"},
        {"after warnings", "panelhost: warning: a.gau: w\npanelhost: a.gau: e\n", "a.gau: e"},
        {"a warning alone", "panelhost: warning: a.gau: w\n", ""},
        {"a note alone", "panelhost: note: a.gau: on the Unix side: x\n", ""},
        {"a note after the error", "panelhost: a.gau: e\npanelhost: note: a.gau: n\n", "a.gau: e"},
        {"the last of two", "panelhost: a.gau: first\npanelhost: b.gau: second\n", "b.gau: second"},
        {"a module's text is no line of panelhost's", "VOK: panelhost: x\n", ""},
        {"a line without its line break", "panelhost: a.gau: e", "a.gau: e"},
        {"nothing", "", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(last_error_line(r.errors), r.expected) << r.label << ": expected \"" << r.expected << "\"";
}

TEST(Script, ParsesRowsAndRefusesMalformedOnes)
{
    // Header, comment and blank line yield no row. Blanks round a field are dropped, and nan and
    // -inf are accepted as values.
    const auto rows = parse_script_text("s.csv", "update,token,value\n# c\n\n0,150,4096\n0, 206 ,nan\n3,-1,-inf\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].token, 150);
    EXPECT_EQ(rows[0].value, 4096.0);
    // A NaN equals nothing, itself included, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(rows[1].value));
    EXPECT_EQ(rows[1].line, 5);
    EXPECT_EQ(rows[2].update, 3);
    EXPECT_EQ(rows[2].value, -HUGE_VAL);

    struct Bad {
        const char* text;
        // Part of the expected text, searched for within the exception's message; some rows give
        // only its beginning.
        const char* message;
    };
    // Update numbers may repeat but not fall: the good script has two rows for update 0, while 1
    // after 2 is refused. The header is recognised on the first line only; further down, its first
    // word is read as an update number and refused.
    const Bad bad[] = {
        {"0,1\n", "s.csv:1: expected 3 fields"},
        {"0,1,2,3\n", "s.csv:1: expected 3 fields (update,token,value), found 4"},
        {"x,1,2\n", "s.csv:1: update 'x' is not a whole number from 0"},
        {"-1,1,2\n", "s.csv:1: update '-1'"},
        {"0,1.5,2\n", "s.csv:1: token '1.5' is not a 32-bit whole number"},
        {"0,99999999999,2\n", "s.csv:1: token '99999999999'"},
        {"0,1,\n", "s.csv:1: value '' is not a number"},
        {"0,1,0x10\n", "s.csv:1: value '0x10' is not a number"},
        {"0,1,1e999\n", "s.csv:1: value '1e999' is beyond the largest double (about 1.8e308)"},
        {"# a\n2,1,1\n1,1,1\n", "s.csv:3: update 1 comes after update 2"},
        {"0,1,1\nupdate,token,value\n", "s.csv:2: update 'update'"},
    };
    for (const Bad& b : bad) {
        try {
            parse_script_text("s.csv", b.text);
            // Reached only when the parser did not throw. An exception of another type passes the
            // handler below, and the framework reports it as a failure.
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.text << " gave " << e.what();
        }
    }
}

TEST(Script, VariableSettings)
{
    // One object serves the accepted cases in turn, so its fields are checked straight after the
    // call that filled them.
    VariableSetting s;
    EXPECT_TRUE(parse_var_setting("206=8192", s));
    EXPECT_EQ(s.token, 206);
    EXPECT_EQ(s.value, 8192.0);
    EXPECT_TRUE(parse_var_setting("-3=-inf", s));
    EXPECT_EQ(s.value, -HUGE_VAL);
    // Missing separator, empty token, empty value, a token that is no number, and a second equals
    // sign: each must make the parser return false.
    for (const char* bad : {"206", "=1", "206=", "x=1", "1=2=3"}) EXPECT_FALSE(parse_var_setting(bad, s)) << bad;
}

TEST(Script, ValuesAtTheEdgesOfTheDoubleRange)
{
    // Every finite double is taken, subnormals included, and a value below them as the nearest
    // double, zero; a value beyond the largest double is refused.
    struct Case {
        const char* text;
        bool accepted;
        // Compared only in accepted rows; the zeros in the refused rows are fillers.
        double value;
    };
    const Case cases[] = {
        {"4.9406564584124654e-324", true, std::numeric_limits<double>::denorm_min()},
        {"-4.9406564584124654e-324", true, -std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072009e-308", true, 2.2250738585072009e-308},  // the largest subnormal
        {"2.2250738585072014e-308", true, std::numeric_limits<double>::min()},
        {"1.7976931348623157e308", true, std::numeric_limits<double>::max()},
        {"-0.0", true, -0.0},
        {"1e-400", true, 0.0},
        {"1e999", false, 0},
        {"-1e999", false, 0},
    };
    for (const Case& c : cases) {
        // A start value that no row expects, so a parser that reports success without storing a
        // result fails the comparison below.
        double v = 12345;
        const bool accepted = parse_double(c.text, v);
        EXPECT_EQ(accepted, c.accepted) << c.text;
        // When the two disagree, the check above has already reported it, and comparing v would
        // only add noise.
        if (accepted && c.accepted) {
            EXPECT_EQ(v, c.value) << c.text;
            // -0.0 and 0.0 compare equal, so the lost sign of a negative zero would show only
            // here.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        }
    }
}

// Each test gets its own session with the fixture gauge freshly opened, so records changed by one
// test are not carried over through the session object. The guard, by contrast, is started once,
// before the first of these tests.
class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() { guard_start("test", 5.0); }
    // A fatal failure here makes the framework skip the test's body, so the bodies can use the
    // session without checking that it opened. TearDown still runs then, so close is also called
    // after a failed open.
    void SetUp() override { ASSERT_TRUE(session.open(FIXTURE_GAUGE_PATH).succeeded()); }
    void TearDown() override { session.close(); }
    // Looked up in the model at each call. The record lies inside the loaded module's image, as
    // the pointer test below confirms, so the pointer must not be used once the session is closed.
    NeedleElement* needle() { return session.model().elements[1].needle_element(); }
    StaticImageElement* dial() { return session.model().elements[0].image_element(); }
    Session session;
};

// Follows the image records over one life of the gauge: none at the start, one for each of the two
// elements after install, none after kill. The count is not asked of the session, so a record left
// behind by an earlier test would also show at the first check.
TEST_F(Host, InstallBuildsImagesAndAnglesAndKillReleasesThem)
{
    HostServices& h = session.host();
    EXPECT_EQ(live_image_records(), 0);
    ASSERT_TRUE(h.call(LifecycleRoutine::query).succeeded());
    ASSERT_TRUE(h.call(LifecycleRoutine::install, 7).succeeded());
    EXPECT_EQ(live_image_records(), 2) << "one image record per element";
    // Fatal, because the next line does arithmetic on this pointer.
    ASSERT_NE(dial()->image, nullptr);
    // An address inside a record is described by the record's name and the distance from its start
    // in bytes, hence the cast to char* before adding 4.
    EXPECT_EQ(h.describe(static_cast<char*>(dial()->image) + 4), "image_record(elem0)+4");
    const double angles[] = {0.0, 90.0, 180.0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(needle()->scale_table[i].angle, angles[i], 1e-9) << "entry " << i;
    ASSERT_EQ(h.mouse_list().size(), 3u);
    EXPECT_EQ(h.mouse_list()[0].help_id, 0xF1F1u);
    EXPECT_TRUE(h.mouse_list_registered());
    ASSERT_TRUE(h.call(LifecycleRoutine::kill).succeeded());
    EXPECT_EQ(live_image_records(), 0);
    EXPECT_EQ(dial()->image, nullptr) << "the background no longer names a released record";
    EXPECT_FALSE(h.mouse_list_registered());
}

// Follows a variable from the host into the module's record and on to the drawing. The test makes
// no install or initialize call of its own: start has to see to both, since update is refused
// without them.
TEST_F(Host, UpdateRefreshesTheSourceVarAndPlotPlacesElementsInDrawingOrder)
{
    HostServices& h = session.host();
    std::vector<PlacedElement> placed;
    // The host hands its placed elements to this callback when the gauge draws. The copy lets the
    // test look at them after the call has returned, so it must be set before the draw routine
    // runs.
    h.draw = [&](const std::vector<PlacedElement>& p) { placed = p; };
    RunPlan plan;
    // Variable 7 starts at 75, which is what the needle's source must read after the first update.
    plan.initial = {{7, 75.0}};
    ASSERT_TRUE(session.start(plan).succeeded());
    ASSERT_TRUE(h.call(LifecycleRoutine::update).succeeded());
    EXPECT_EQ(needle()->source_var.value, 75.0);
    // The host's own state for element 1 must agree with the module's record checked just before.
    // The angle of 135 lies half-way between the scale's second and third entries, at 90 and 180
    // degrees.
    EXPECT_EQ(h.needle(1).value, 75.0);
    EXPECT_NEAR(h.needle(1).angle, 135.0, 1e-9);
    ASSERT_TRUE(h.call(LifecycleRoutine::draw).succeeded());
    ASSERT_EQ(placed.size(), 2u);
    // The background comes first and is not rotated; the needle follows, so it is drawn on top.
    // The widths, 64 and 40, tell the two bitmaps apart.
    EXPECT_FALSE(placed[0].rotated);
    EXPECT_EQ(placed[0].bitmap->width, 64);
    EXPECT_TRUE(placed[1].rotated);
    EXPECT_EQ(placed[1].bitmap->width, 40);
    EXPECT_EQ(placed[1].position_x, 32);
    EXPECT_EQ(placed[1].offset_x, 4);
    EXPECT_NEAR(placed[1].angle_degrees, 135.0, 1e-9);
    h.set_variable(7, -1);  // below the scale: the needle rests at its first entry
    ASSERT_TRUE(h.call(LifecycleRoutine::update).succeeded());
    EXPECT_NEAR(h.needle(1).angle, 0.0, 1e-9);
    EXPECT_TRUE(session.finish_run().succeeded());
}

// The steps share one session, so their order matters: each outcome depends on what the earlier
// calls left behind. A refusal must leave the state as it was: after the second install is
// refused, initialize and update still work on the first one.
TEST_F(Host, CallsOutOfOrderAreRefusedWithAMessage)
{
    HostServices& h = session.host();
    struct Step {
        LifecycleRoutine routine;
        // Only part of the message is given, as the check searches for it within the full text.
        const char* refusal;  // nullptr: accepted
    };
    const Step steps[] = {
        {LifecycleRoutine::update, "element_list_update called before element_list_install (called from update)"},
        {LifecycleRoutine::draw, "element_list_plot called before element_list_install"},
        {LifecycleRoutine::kill, "mouse_list_unregister called before mouse_list_register"},
        {LifecycleRoutine::install, nullptr},
        {LifecycleRoutine::update, "element_list_update called before element_list_initialize"},
        {LifecycleRoutine::install, "element_list_install called again before element_list_kill"},
        {LifecycleRoutine::initialize, nullptr},
        {LifecycleRoutine::update, nullptr},
        {LifecycleRoutine::kill, nullptr},
    };
    for (const Step& s : steps) {
        const Outcome o = h.call(s.routine);
        if (!s.refusal) {
            EXPECT_TRUE(o.succeeded()) << routine_info(s.routine).name << ": " << o.message;
        } else {
            // A refusal is a kind of its own with exit code 1, so a call that failed in some other
            // way does not pass for one.
            EXPECT_EQ(o.kind, Outcome::refused) << routine_info(s.routine).name;
            EXPECT_EQ(o.exit_code, 1);
            EXPECT_NE(o.message.find(s.refusal), std::string::npos) << "expected " << s.refusal << ", got " << o.message;
        }
    }
    // The kill released the records of the accepted install, and the refused one left none behind.
    EXPECT_EQ(live_image_records(), 0);
}

TEST_F(Host, PointersOutsideTheImageAreRefused)
{
    const ModuleImage& m = session.module();
    // The bounds are exact: the whole image is inside, while one byte more, or the byte before the
    // base, is outside.
    EXPECT_TRUE(m.contains(reinterpret_cast<void*>(m.base()), m.image_size()));
    EXPECT_FALSE(m.contains(reinterpret_cast<void*>(m.base()), m.image_size() + 1));
    EXPECT_FALSE(m.contains(reinterpret_cast<void*>(m.base() - 1)));
    // Four bytes before the end, so a 32-bit read just fits and a 64-bit read from the same
    // address would run four bytes past the image.
    const void* last = reinterpret_cast<void*>(m.base() + m.image_size() - 4);
    EXPECT_NO_THROW(m.record<std::uint32_t>(last, "last word"));
    EXPECT_THROW(m.record<std::uint64_t>(last, "record past the end"), ModuleError);
    EXPECT_THROW(m.record<std::uint32_t>(nullptr, "null"), ModuleError);
    // Null is refused by default, as the line above shows; the final true is what permits it, for
    // fields that may be empty.
    EXPECT_NO_THROW(m.record<std::uint32_t>(nullptr, "null allowed", 1, true));
    EXPECT_THROW(m.record<std::uint32_t>(reinterpret_cast<void*>(0x100), "low"), ModuleError);
    // The two kinds of memory are told apart: the callback points into code, while the needle's
    // record is data that the host must be able to write, as updates store values in it.
    EXPECT_TRUE(m.executable(reinterpret_cast<const void*>(needle()->update_callback)));
    EXPECT_FALSE(m.executable(needle()));
    EXPECT_TRUE(m.writable(needle(), sizeof(NeedleElement)));
}

// The supervisor's line for a child that ended without its report: the module's doing only
// once the child had begun to load the module. A child that ends before (Wine could not start
// it, it was ended from outside) ran no module code.
TEST(ChildReport, AChildEndedBeforeLoadingTheModuleIsNotTheModulesDoing)
{
    struct Row {
        const char* label;
        const char* mode;
        const char* expected;
    } rows[] = {
        {"ended before loading", "--child-ends-before-loading",
         "the module's child process ended before it loaded the module (exit code 0)"},
        {"ended while loading", "--child-ends-loading",
         "the module's code brought down the process it ran in before its report was complete (exit code 0)"},
    };
    for (const Row& row : rows) {
        // Declared before the child and so destroyed after it: the channel outlives the process
        // object that was started with it. Both are new for each row, so a loading mark cannot
        // carry over.
        ChildReportChannel report;
        ChildProcess child;
        // An empty string means that the child started; anything else is the reason it did not,
        // which the next check prints.
        const std::string error = child.start(ChildProcess::command_line({row.mode}),
                                              {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                               GetStdHandle(STD_ERROR_HANDLE)},
                                              &report);
        ASSERT_EQ(error, "") << row.label;
        // Fatal, because the exit code read below means something only once the child has ended.
        ASSERT_TRUE(child.wait(600000)) << row.label << ": the child did not end";
        // Both children end with code 0, so the loading mark in the channel alone decides which of
        // the two sentences comes out.
        EXPECT_EQ(report.verdict(child.exit_code(), -1, ""), row.expected) << row.label;
    }
}

}  // namespace
