// bench.h - what a gauge costs the host: each needle callback and one whole update, in ns per
// call over millions of calls, beside baselines from the fixture module bench_baseline (a
// callback that does one lookup_var through the services table and returns the value, and one
// that only returns its record's value); and whole frames per second of update and draw.
#pragma once

#include <string>

#include "app/report/report_json.h"
#include "guard/guard.h"
#include "run/session.h"

namespace panelhost {

struct BenchReport {
    std::string text;
    Json figures;             // the module's object of the bench JSON document (docs/json.md)
    std::string failed_file;  // the module whose failure the outcome describes
    std::string baseline_file;  // bench_baseline.gau as found by run_bench ("": none)
};

// `baseline` may be empty: then bench_baseline.gau is looked for beside the module and in the
// build tree's fixtures directory; without it the ratios are left out.
// The baseline module is open beside the module, and each figure is timed in rounds taken in
// turn with its yardstick (paired_rounds.h): a figure is its fastest round, its ratio to the
// yardstick the median of the rounds' ratios.
// `calls` > 0 fixes the number of calls per round; 0 grows it until a round lasts 10 ms.
Outcome run_bench(const std::string& module, const std::string& baseline, const RunPlan& plan, long long calls,
                  BenchReport& report);

// Frames per second of a full update, generate and draw of the module at 1x (or `width` pixels
// wide when positive), smooth and nearest, each frame a new value on every variable the gauge
// reads, in turn with the baseline module's frames (report.baseline_file, from run_bench).
// `frames` > 0 fixes the number of frames per round; 0 draws for at least 10 ms a round. The
// baseline module's frames are drawn as wide as the module's.
// Appends its lines and its figures.
Outcome bench_frames(const std::string& module, const RunPlan& plan, int width, long long frames, BenchReport& report);

}  // namespace panelhost
