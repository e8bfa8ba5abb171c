// paired_rounds.cpp - rounds of a figure and of its yardstick, taken in turn.
#include "app/bench/paired_rounds.h"

#include <algorithm>
#include <vector>

#include "guard/guard.h"

namespace panelhost {

namespace {

// Times a piece of work in short rounds and, when there is a yardstick, pairs each round with one
// of the yardstick's. Unless the caller fixed the calls per round, calibrate settles them for each
// side first. time_paired then enters a side before each of its rounds, because the guard and the
// current host are state that both sides share. It keeps each side's fastest round and the median
// of the pairs' ratios, and merge_passes folds several such results into one. A failed run ends
// the timing at once. max_calls bounds the growth for work too quick to fill a round.
constexpr long long max_calls = 1ll << 34;

// Sorts its own copy, so the caller's order stays. An even count averages the middle two: 1.0,
// 1.2, 1.4 and 2.0 give 1.3. An empty list gives 0, which stands for no ratio.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The calls of one round of `side`: grown until a round lasts paired_round_seconds (the growing
// rounds warm the caches and the branch predictors up too).
Outcome calibrate(const TimedWork& side, long long first_calls, long long& calls)
{
    long long n = std::max(1ll, first_calls);
    for (;;) {
        enter(side);
        double seconds = 0;
        if (Outcome o = side.run(n, seconds); !o.succeeded()) return o;
        if (seconds >= paired_round_seconds || n >= max_calls) {
            calls = n;
            return {};
        }
        // The factor 1.2 aims a little past the required time, so that the next round can end the
        // search: 1000 calls in 0.002 s give 6000. The clamp keeps each step between 2 and 100
        // times n, however short or noisy the timing was.
        long long next = seconds > 0 ? static_cast<long long>(static_cast<double>(n) * paired_round_seconds * 1.2 / seconds) : n * 10;
        next = std::clamp(next, n * 2, n * 100);
        n = std::min(next, max_calls);
    }
}

}  // namespace

void enter(const TimedWork& side)
{
    guard_start(side.file, guard_timeout_seconds());
    guard_set_image(side.session->module().base(), side.session->module().image_size());
    side.session->host().make_current();
}

Outcome time_paired(const TimedWork& work, const TimedWork* yardstick, long long fixed_calls, long long first_calls,
                    PairedFigure& out, std::string& failed_file)
{
    long long work_calls = fixed_calls, yard_calls = fixed_calls;
    if (fixed_calls <= 0) {
        failed_file = work.file;
        if (Outcome o = calibrate(work, first_calls, work_calls); !o.succeeded()) return o;
        if (yardstick) {
            failed_file = yardstick->file;
            if (Outcome o = calibrate(*yardstick, first_calls, yard_calls); !o.succeeded()) return o;
        }
    }
    // Negative means no round yet, so a round timed at 0 still counts as the fastest.
    double best_work = -1, best_yard = -1;
    std::vector<double> ratios;
    for (int round = 0; round < paired_rounds; ++round) {
        double work_seconds = 0, yard_seconds = 0;
        // Half the pairs start with the yardstick: neither side is always the one that runs
        // right after the other (its caches, the core's clock).
        const bool yard_first = yardstick && round % 2 == 1;
        for (int half = 0; half < (yardstick ? 2 : 1); ++half) {
            // Even rounds run the work first, odd ones the yardstick; without a yardstick this
            // stays false.
            const bool is_yard = yard_first == (half == 0) && yardstick;
            const TimedWork& side = is_yard ? *yardstick : work;
            enter(side);
            failed_file = side.file;
            if (Outcome o = side.run(is_yard ? yard_calls : work_calls, is_yard ? yard_seconds : work_seconds); !o.succeeded())
                return o;
        }
        const double w = work_seconds / static_cast<double>(work_calls);
        if (best_work < 0 || w < best_work) best_work = w;
        if (yardstick) {
            const double y = yard_seconds / static_cast<double>(yard_calls);
            if (best_yard < 0 || y < best_yard) best_yard = y;
            if (y > 0) ratios.push_back(w / y);
        }
    }
    // The name was set before each run, so it is empty only after every round has succeeded.
    failed_file.clear();
    out.seconds_per_call = best_work;
    out.calls = work_calls;
    out.yardstick_per_call = std::max(0.0, best_yard);
    out.ratio = median(ratios);
    return {};
}

PairedFigure merge_passes(const std::vector<PairedFigure>& passes)
{
    PairedFigure out;
    std::vector<double> ratios;
    for (const PairedFigure& p : passes) {
        // Zero or less means no time so far, so a pass without a time never replaces one that has
        // it.
        if (out.seconds_per_call <= 0 || (p.seconds_per_call > 0 && p.seconds_per_call < out.seconds_per_call))
            out.seconds_per_call = p.seconds_per_call;
        if (out.yardstick_per_call <= 0 || (p.yardstick_per_call > 0 && p.yardstick_per_call < out.yardstick_per_call))
            out.yardstick_per_call = p.yardstick_per_call;
        out.calls = p.calls;
        if (p.ratio > 0) ratios.push_back(p.ratio);
    }
    out.ratio = median(ratios);
    return out;
}

}  // namespace panelhost
