// A gauge's job, as its child reads it: every setting a command on a panel hands a gauge's child
// comes back as it went (numbers beyond JSON's too: nan, the infinities, the smallest subnormal),
// and a file that is no job is refused, not half read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/cli/gauge_job.h"
#include "app/cli/option_table.h"

namespace {

using namespace panelhost;

// Bits are compared, so -0.0 and 0.0 count as different, which == would miss. Two NaNs count as
// the same whatever their bits, where == would call them different.
bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// The smallest job the cases start from: a command, its row and one module, with the other options
// at their defaults. The row has to be looked up from the same command, since a job read back is
// expected to carry what find_command returns for it.
Options base_job(const std::string& command)
{
    Options o;
    o.command = command;
    o.row = find_command(command);
    o.modules = {"gauges/VOK_QB7.rpm.3.gau"};
    return o;
}

TEST(GaugeJob, EverySettingComesBackAsItWent)
{
    // set changes a fresh base job before it is written, and holds looks at the job read back.
    // Several cases also check fields that set never touched, such as draw.module, which must
    // follow from the ones it did.
    struct Case {
        const char* label;
        const char* command;
        std::function<void(Options&)> set;
        std::function<bool(const Options&)> holds;
    } cases[] = {
        {"the command and its row", "sweep", [](Options&) {},
         [](const Options& o) { return o.command == "sweep" && o.row == find_command("sweep"); }},
        {"the module, for drawing too", "render", [](Options&) {},
         [](const Options& o) { return o.module() == "gauges/VOK_QB7.rpm.3.gau" && o.draw.module == o.module(); }},
        {"a module under a path beyond ASCII", "check", [](Options& o) { o.modules = {"計器/速度計 3.gau"}; },
         [](const Options& o) { return o.module() == "計器/速度計 3.gau"; }},
        {"install argument, phase, updates", "values",
         [](Options& o) {
             // The largest 32-bit unsigned number, which a signed 32-bit field on the way could
             // not hold.
             o.plan.install_argument = 0xFFFFFFFFu;
             o.plan.phase = 7;
             o.plan.updates = 100000000;
             o.updates_given = true;
         },
         [](const Options& o) {
             // Only o.plan was set, yet draw.plan must show the same updates, so reading a job
             // also fills the plan used for drawing.
             return o.plan.install_argument == 0xFFFFFFFFu && o.plan.phase == 7 && o.plan.updates == 100000000 && o.updates_given &&
                    o.draw.plan.updates == 100000000;
         }},
        {"variables beyond JSON's numbers", "values",
         [](Options& o) {
             // JSON has no spelling for nan or the infinities. 5e-324 is the smallest double above
             // zero, and 0.1 has no exact binary form, so its text needs enough digits to give the
             // same bits again.
             o.plan.initial = {{206, std::numeric_limits<double>::quiet_NaN()},
                               {-5, std::numeric_limits<double>::infinity()},
                               {7, -std::numeric_limits<double>::infinity()},
                               {8, 5e-324},
                               {9, 0.1}};
         },
         [](const Options& o) {
             const double want[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), 5e-324, 0.1};
             const int tokens[] = {206, -5, 7, 8, 9};
             // The count is checked first, since the loop below indexes five entries.
             if (o.plan.initial.size() != 5) return false;
             for (int i = 0; i < 5; ++i)
                 if (o.plan.initial[i].token != tokens[i] || !same_double(o.plan.initial[i].value, want[i])) return false;
             return true;
         }},
        {"script rows in order, with their lines", "trace",
         [](Options& o) { o.plan.script = {{0, 7, 25, 2}, {3, 7, -1e300, 5}, {3, 99, 1, 6}}; },
         [](const Options& o) {
             return o.plan.script.size() == 3 && o.plan.script[1].update == 3 && o.plan.script[1].value == -1e300 &&
                    o.plan.script[1].line == 5 && o.plan.script[2].token == 99;
         }},
        {"drawing settings", "render",
         [](Options& o) {
             o.draw.settings.ground = GroundColour{.transparent = false, .rgb = {0x5A, 0x64, 0x70}};
             o.draw.settings.sampling = RenderSampling::nearest;
             o.draw.settings.scale = 3;
             o.draw.settings.width = 241;
             // Backslashes must be escaped in JSON: left as it is, the \f in this path would be
             // read as a form feed.
             o.draw.out = "C:\\frames\\gauge_0.png";
         },
         [](const Options& o) {
             const DrawSettings& s = o.draw.settings;
             return !s.ground.transparent && s.ground.rgb == Rgb8{0x5A, 0x64, 0x70} && s.sampling == RenderSampling::nearest &&
                    s.scale == 3 && s.width == 241 && o.draw.out == "C:\\frames\\gauge_0.png";
         }},
        {"an animation's rate", "render",
         [](Options& o) {
             o.draw.animate = true;
             o.draw.rate = 240;
         },
         [](const Options& o) { return o.draw.animate && o.draw.rate == 240; }},
        {"the varied token, its values and labels", "sheet",
         [](Options& o) {
             o.varied_given = true;
             o.draw.token = 150;
             // The labels travel beside the values as text of their own: 4096 keeps its label
             // "0x1000" and is not printed anew from the number.
             o.draw.values = {0, 4096, std::numeric_limits<double>::infinity()};
             o.draw.labels = {"0", "0x1000", "inf"};
         },
         [](const Options& o) {
             return o.varied_given && o.draw.token == 150 && o.draw.values.size() == 3 && std::isinf(o.draw.values[2]) &&
                    o.draw.labels[1] == "0x1000";
         }},
        {"limits and flags", "check",
         [](Options& o) {
             // 0.01 has no exact binary form either and is compared with ==, so the limit must
             // come back to the last bit.
             o.timeout = 0.01;
             o.json = o.quiet = o.strict = o.allow_unread = true;
             o.mark_tolerance = 2.5;
         },
         [](const Options& o) {
             return o.timeout == 0.01 && o.json && o.quiet && o.strict && o.allow_unread && o.mark_tolerance == 2.5;
         }},
        {"the given settings, for messages", "check",
         [](Options& o) {
             o.settings = {{8, "--var 8=1"}};
             o.script = "rows.csv";
         },
         [](const Options& o) { return o.settings.size() == 1 && o.settings[0].text == "--var 8=1" && o.script == "rows.csv"; }},
        {"bench's calls and baseline", "bench",
         [](Options& o) {
             // 2 to the power 32 less 1, more than a signed 32-bit count can hold.
             o.calls = 4294967295ll;
             o.baseline = "bench_baseline.gau";
         },
         [](const Options& o) { return o.calls == 4294967295ll && o.baseline == "bench_baseline.gau"; }},
        {"bench's file for its figures, beyond ASCII", "bench",
         [](Options& o) { o.figures_file = "C:\\temp\\измерения 1.json"; },
         [](const Options& o) { return o.figures_file == "C:\\temp\\измерения 1.json"; }},
        {"calibrate's swept token", "calibrate",
         [](Options& o) {
             o.range_given = true;
             o.range_token = 241;
             o.range_min = -10;
             o.range_max = 1e6;
         },
         [](const Options& o) { return o.range_given && o.range_token == 241 && o.range_min == -10 && o.range_max == 1e6; }},
        {"a view engine's window settings", "view",
         [](Options& o) {
             o.plan.initial = {{206, 8192}};
             o.draw.settings.width = 120;
             o.timeout = 5;
             o.plan.phase = 2;
         },
         [](const Options& o) {
             // The view's settings are never set directly: module, variables, width, timeout and
             // phase are gathered from the module list, the plan, the drawing settings and the
             // timeout when the job is read. A setting left out of that step would show here.
             return o.view.module == o.module() && o.view.initial.size() == 1 && o.view.initial[0].value == 8192 &&
                    o.view.draw.width == 120 && o.view.timeout == 5 && o.view.phase == 2;
         }},
    };
    for (const Case& c : cases) {
        Options o = base_job(c.command);
        c.set(o);
        const std::string text = job_text(o);
        // A refusal is caught for each case, so that one job that can't be read is reported with
        // its text and the remaining cases still run.
        try {
            const Options back = job_from_text(text);
            EXPECT_TRUE(c.holds(back)) << c.label << ": not as it went, in\n" << text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.label << ": refused (" << e.what() << ")\n" << text;
        }
    }
}

TEST(GaugeJob, WhatIsNoJobIsRefused)
{
    // Three cases are made from this good job by one change each, so the change alone can be the
    // reason for the refusal. It is a render job because one of them looks for the quoted word
    // "render".
    const std::string good = job_text(base_job("render"));
    struct Case {
        const char* label;
        std::string text;
        const char* why;  // a part of the refusal
    } cases[] = {
        {"empty", "", "no job document"},
        {"not JSON", "render gauge.gau", "no job document"},
        {"another document", R"({"format":"panelhost-panel","version":1})", "no job document"},
        {"cut short", good.substr(0, good.size() / 2), "no job document"},
        {"a field missing", R"({"format":"panelhost-gauge-job","command":"render"})", "incomplete"},
        {"an unknown command", [&] {
             std::string t = good;
             // 8 is the length of "render" with its quotes.
             t.replace(t.find("\"render\""), 8, "\"draw\"");
             return t;
         }(), "no command"},
        {"a number that is none", [&] {
             std::string t = good;
             // Numbers are written as strings in a job, and 13 is the length of "timeout":"2" with
             // its quotes. The 2 is the default, as base_job sets no timeout. If the default or
             // the spacing changes, find returns npos and replace throws std::out_of_range, so
             // this text must change along with them.
             t.replace(t.find("\"timeout\":\"2\""), 13, "\"timeout\":\"two\"");
             return t;
         }(), "no number"},
    };
    for (const Case& c : cases) {
        try {
            // The result is dropped on purpose: getting past this call is itself the failure.
            job_from_text(c.text);
            ADD_FAILURE() << c.label << ": taken as a job";
        } catch (const std::runtime_error& e) {
            // Matching a part of the message shows that the job was refused for the reason the
            // case is about and not for some other one.
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.label << ": " << e.what();
        }
    }
}

}  // namespace
