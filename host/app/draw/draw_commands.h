// draw_commands.h - what panelhost's drawing commands ask, and the bounds they are held to.
//
//   render MODULE ... --out FILE.png     the frame of the last draw call after N updates
//   sheet  MODULE --var TOKEN=V1,V2,...  one frame per value, each from a freshly loaded module
//                 --out FILE.png         after N updates (default 8), the value under it
//   sweep  MODULE --var TOKEN=A:B:STEPS  STEPS+1 values from A to B through one lifecycle, one
//                 --out DIR              update each, as DIR/frame_0000.png ...
//   render and sweep --animate FILE.png  every update's frame in one animated PNG instead, each
//                                        shown 1 / --rate seconds (the panel rate, 30 Hz)
//
// Each gauge runs in its engine (app/engine/gauge_engine.h), driven from the panelhost the user
// started, which composes the frames and writes them (app/cli/panel_command.h, frame_output.h).
// A sheet loads the module afresh for every value: a module's delay line (the RPM needles')
// survives kill and install, so only a fresh load shows each value on its own. With a constant
// value, N updates past the delay show both RPM needles on it; the default of 8 clears a delay of
// up to 8 samples. A sweep runs one lifecycle on purpose: its frames show the needles lagging by
// the delay line, as the gauge does in the simulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guard/guard.h"
#include "render/draw_settings.h"
#include "run/session.h"

namespace panelhost {

struct DrawRequest {
    std::string module;
    RunPlan plan;            // constant variables (--var), script, updates
    DrawSettings settings;
    std::string out;         // the PNG file, or the sweep's directory; with animate the APNG file
    bool animate = false;    // render, sweep: every update's frame in one animated PNG
    double rate = 30;        // animate: frames per second
    // sheet and sweep: the variable that changes from frame to frame
    std::int32_t token = 0;
    std::vector<double> values;
    std::vector<std::string> labels;  // sheet: printed under each frame
};

// The sweep's folder, made in a folder that exists (as render's file is): a missing folder
// above it is a mistyped path more often than a wish. `failed_file` names it on failure.
Outcome make_output_folder(const std::string& path, std::string& failed_file);

// Refuses, before any module code runs, drawing frames of the opened module whose work (the
// canvas at the scale, each turned needle's cover, the samples per pixel) would take more than a
// few seconds each.
Outcome check_frame_work(Session& session, const DrawSettings& settings);

constexpr int max_sheet_frames = 64;
constexpr int max_sweep_steps = 100000;
constexpr int max_animation_frames = max_sweep_steps + 1;

}  // namespace panelhost
