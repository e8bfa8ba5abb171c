// view_command.h - `panelhost view`: the gauge live in a window, driven by sliders.
//
//   panelhost view MODULE [--var T=V]... [--range T=MIN:MAX]... [--rate HZ] [--scale K | --width W]
//                  [--panel COLOUR|transparent] [--nearest] [--timeout S] [--install-arg N]
//                  [--phase N] [--frames N] [--trend S] [--record FILE.csv] [--status FILE] [--bench N]
//                  [--allow-unread]
//
// Two processes. The one the user started owns the window and never runs module code; it starts
// an engine: a child panelhost that loads the module as `check` does (the same validation, the
// same guard and watchdog) and runs its lifecycle one step at a time on the window's command,
// drawing each frame with the same code as `render`. A module that faults, hangs or breaks the
// interface ends the engine with the one-line message and exit code `check` would give; the
// window shows the message, stops driving, and ends with that exit code when it is closed.
// Reloading starts a fresh engine, so a rebuilt module gets a fresh lifecycle in a fresh process.
// `view PANEL.json` runs an engine per gauge of the panel (panel_view.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/draw_settings.h"
#include "run/script.h"

namespace panelhost {

struct ViewRange {
    double min = 0;
    double max = 0;
    bool given = false;  // from --range, else the default
};

// What `--range` does not say: the range of the host's own units that both kinds of shipped
// variable cover with room (16384 is full engine speed, 4096 one psi, so 20480 is 125 % or 5 psi).
constexpr double view_default_range_min = 0.0;
constexpr double view_default_range_max = 20480.0;
// Positions of a slider from its range's minimum to its maximum: an arrow key moves one (0.1 %),
// Page Up / Page Down a hundred (10 %).
constexpr int view_slider_positions = 1000;

struct ViewOptions {
    std::string module;
    std::vector<VariableSetting> initial;          // --var, into the store before module_init
    std::map<std::int32_t, ViewRange> ranges;      // --range
    double rate = 30.0;                            // updates per second
    double trend_seconds = 10.0;                   // --trend: what the trend strip shows
    DrawSettings draw;
    double timeout = 2.0;
    std::uint32_t install_argument = 0;
    std::uint32_t phase = 0;
    int frames = -1;            // --frames N: pause after N updates (-1: run on)
    std::string record;         // --record FILE: slider moves as a `values --script` CSV
    std::string status;         // --status FILE: the window's state, rewritten after each change
    int bench = 0;              // --bench N: N frames as fast as they go, then the frame time
};

// The help of `panelhost view` before its options (the window and its keys) and after them;
// the options are panelhost's option table's (app/cli).
extern const char* const view_description;
extern const char* const view_after;

// How the window asks its engine child what to run: the engine's command line after the
// program's path (what a list of processes shows) and variables (name, value) set for that
// child alone (the job it reads, app/cli/gauge_job.h).
struct EngineRequest {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
};

// The command, on options the command line's parser checked, in the process the user started:
// the window, its engine asked by `engine`.
int view_command(const ViewOptions& options, const EngineRequest& engine);

// Internal: the window (its engines are app/engine/gauge_engine.h).
int view_window_main(const ViewOptions& options, const EngineRequest& engine);

// The range a token's slider covers.
ViewRange view_range(const ViewOptions& options, std::int32_t token);

}  // namespace panelhost
