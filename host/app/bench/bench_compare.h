// bench_compare.h - `bench --compare BASELINE.json`: this run's figures against an earlier one's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/report/report_json.h"

namespace panelhost {

// Each figure (a callback's ns per call, the update's, microseconds per frame) of `current`
// (a panelhost-bench document) that is worse than the same figure of the module of the same
// file in the baseline by more than `tolerance` (0.2: 20 %): one line each, "FILE: what". A
// figure is judged as its ratio to the baseline module (bench_baseline.gau), which each run timed
// in turn with it (the median of the rounds' ratios), so that a machine busier now than then does
// not fail the gate; a difference worth under 2 ns per call (1 us per frame) of the baseline's
// never counts. A run without the baseline module's figures is judged on the figures
// themselves. A baseline that cannot be read or is no bench document gives one line in `problem`.
// The baseline is read within its kind's bound (base/input_file.h) and every key it is read by is
// checked for its type first ("BASELINE.json: modules[0].file is a number, not a string").
// `keys`, when given, gets each line's figure as "FILE\nNAME"; `compared`, when given, the
// number of figures compared.
std::vector<std::string> bench_regressions(const Json& current, const std::string& baseline_path, double tolerance,
                                           std::string& problem, std::vector<std::string>* keys = nullptr,
                                           int* compared = nullptr);

// Reads and checks a baseline document: "" or the line's text, "FILE: what is wrong".
std::string read_bench_baseline(const std::string& path, Json& document);

// "" or what is wrong with a bench document's types, without the file's name.
std::string bench_document_problem(const Json& document);

// The gate's verdict: bench_regressions, each figure worse in `current` measured again (its
// module's figures anew, from `measure_again(FILE, figures)`, false if that failed) up to twice
// more, and counted only when it is worse every time: a moment of a loaded machine that slowed
// one figure of one run fails nothing, a figure that got slower fails each time. The lines are
// those of the last measurement.
std::vector<std::string> confirmed_regressions(const Json& current, const std::string& baseline_path, double tolerance,
                                               std::string& problem,
                                               const std::function<bool(const std::string& file, Json& figures)>& measure_again,
                                               int* compared = nullptr);

}  // namespace panelhost
