// paired_rounds.h - one figure timed in rounds taken in turn with its yardstick (the same kind of
// figure of the baseline module, open beside it): both halves of a pair see the machine as loaded
// in that moment, so their ratio holds on a busy machine where neither figure alone does.
//
//   TimedWork module{"rpm.gau", &session, [&](long long n, double& seconds) { ...; return Outcome{}; }};
//   TimedWork baseline{"bench_baseline.gau", &base, ...};
//   PairedFigure f;
//   Outcome o = time_paired(module, &baseline, 0, 1000, f, failed);  // f.ratio: median of module / baseline
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "guard/outcome.h"
#include "run/session.h"

namespace panelhost {

// One side of a pair. `run(n, seconds)` makes n calls (or draws n frames) under the guard and
// says how long they took. Before each of its rounds, `session`'s module becomes the one the
// guard names and the services serve.
struct TimedWork {
    std::string file;
    Session* session = nullptr;
    std::function<Outcome(long long n, double& seconds)> run;
};

struct PairedFigure {
    double seconds_per_call = 0;      // the work's fastest round, per call
    long long calls = 0;              // per round
    double yardstick_per_call = 0;    // the yardstick's fastest round, per call (0: none)
    double ratio = 0;                 // median over the rounds of work / yardstick (0: none)
};

// Rounds of each side (pairs, when there is a yardstick) in one pass: the fastest round is a
// side's own cost, the median of the pairs' ratios the pass's ratio.
constexpr int paired_rounds = 11;
// Passes of each figure, seconds apart (the other figures are timed between them; frames in
// sessions of their own): a moment of the machine, or one session's layout in memory, that
// favours one side is one pass of three.
constexpr int paired_passes = 3;
// A round lasts at least this long unless `fixed_calls` fixes its calls.
constexpr double paired_round_seconds = 0.01;

// Makes `side`'s module the one the guard and the services serve.
void enter(const TimedWork& side);

// Times `work` (and `yardstick` in turn with it, the first of a pair alternating, when not null).
// `fixed_calls` > 0: that many calls per round on both sides; 0: each side's calls grow from
// `first_calls` until a round lasts paired_round_seconds. A failed round's outcome is returned,
// with the file of the side it failed in in `failed_file`.
Outcome time_paired(const TimedWork& work, const TimedWork* yardstick, long long fixed_calls, long long first_calls,
                    PairedFigure& out, std::string& failed_file);

// The passes of one figure as one: the fastest rounds of each side, the median of the passes'
// ratios.
PairedFigure merge_passes(const std::vector<PairedFigure>& passes);

}  // namespace panelhost
