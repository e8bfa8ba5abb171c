// gauge_engine.h - the engine: a child panelhost that runs one gauge's module message by message
// for its parent (engine_protocol.h), loaded and checked as by check, each frame drawn as render
// draws it.
//
//   if (engine_requested()) return gauge_engine_main(job);   // in the child, once its job is read
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/draw_settings.h"
#include "run/run_plan.h"

namespace panelhost {

// What the engine's job says: its module and limit, how it draws, and how its lifecycle starts.
struct EngineJob {
    std::string module;
    double timeout = 2.0;
    DrawSettings draw;
    std::vector<VariableSetting> initial;  // into the store before module_init
    std::uint32_t install_argument = 0;
    std::uint32_t phase = 0;
    bool bounded = false;  // open refuses a frame whose drawing would take too long (render's bound)
    bool draws = true;     // frames drawn (else each frame line carries the needles' values alone)
    bool traces = false;   // every service call and callback sent as a trace line
    // check's job: open's answer carries the module's warnings and report, report's the
    // lifecycle's and the verdict (warning, out and verdict lines), as check prints them.
    bool checks = false;
    bool strict = false;   // a consistency warning refused
    bool json = false;     // the JSON document instead of the text
    bool quiet = false;    // the text's verdict and reports left out
    double mark_tolerance = 0;
};

// True in a supervised child panelhost started with an engine's pipes.
bool engine_requested();

// Answers the parent's messages until it says quit or goes away; returns the exit code (a
// failure ends the process with its line, as a module's run does).
int gauge_engine_main(const EngineJob& job);

}  // namespace panelhost
