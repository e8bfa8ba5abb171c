// view_protocol.h - how `panelhost view`'s window talks to its engine: every message, written
// and read here and nowhere else.
//
// The window starts the engine as a child panelhost asked by a job (its module, variables and
// drawing, app/cli/gauge_job.h); the environment variable below carries two inherited pipe
// handles, "COMMANDS,REPLIES" (decimal). Lines of text, one message each, numbers as shortest
// round-trip decimals:
//
//   window -> engine
//     set TOKEN VALUE            the variable's value from the next update on
//     step                       update, generate, draw
//     sampling smooth|nearest    redraw the last frame so, and draw on so
//     calibration on|off         each needle's scale points drawn over every frame from then on
//                                (calibrate's overlay), the last frame sent again so
//     quit                       kill, deinit, unload, end
//   engine -> window
//     ready W H GAUGE_NAME       the gauge is installed and initialised; its frames are W x H
//     needle INDEX NAME MIN MAX  one per needle, after ready (MIN, MAX: its scale's values, for
//                                the trend strip)
//     tokens T1 T2 ...           the variables the module reads (again when they change)
//     role TOKEN 0|1 TEXT        what a token does (1: it moves a needle; run/token_roles.h), for
//                                each token whenever any changes
//     frame UPDATE W H SECTION MICROSECONDS VALUE ANGLE ...
//                                after a step or a redraw: the frame's RGBA pixels
//                                (premultiplied, top row first) are in the named file mapping
//                                SECTION ("-" for no frame); each needle's value and angle in
//                                needle order; UPDATE -1 before the first update
//     bye                        after an orderly quit
//
// Every step, sampling and calibration command is answered by exactly one frame line, one before
// the first frame too (with SECTION "-"): the window counts on it.
//
// The engine runs module code, so the window reads its lines as input: a line that is no message
// of this table, or a frame larger than its mapping, is refused (read_engine_line,
// read_frame_pixels). The engine writes into a section only while the window waits for its
// reply, so the window reads it without a lock. A failure ends the engine with the one-line
// message on its standard error and check's exit code; its standard error goes to a third pipe
// the window reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/render.h"

namespace panelhost {

inline constexpr const char* view_engine_variable = "PANELHOST_VIEW_ENGINE";

// ---- window -> engine
std::string set_command(std::int32_t token, double value);
std::string step_command();
std::string sampling_command(RenderSampling sampling);
std::string calibration_command(bool on);
std::string quit_command();

struct EngineCommand {
    enum class Kind { none, set, step, sampling, calibration, quit } kind = Kind::none;  // none: not a command
    std::int32_t token = 0;
    double value = 0;
    RenderSampling sampling = RenderSampling::smooth;
    bool on = false;  // calibration
};
EngineCommand read_engine_command(const std::string& line);

// ---- engine -> window
struct NeedleReading {
    std::string value, angle;  // as the engine wrote them (shortest round-trip decimals)
};
std::string ready_line(int width, int height, const std::string& gauge_name);
std::string needle_line(int index, const std::string& name, double min, double max);
std::string tokens_line(const std::vector<std::int32_t>& tokens);
std::string role_line(std::int32_t token, bool moves_needle, const std::string& text);
std::string frame_line(int update, int width, int height, const std::string& section, long long microseconds,
                       const std::vector<NeedleReading>& needles);
std::string bye_line();

struct EngineLine {
    enum class Kind { bad, ready, needle, tokens, role, frame, bye } kind = Kind::bad;
    std::string problem;           // bad: what is wrong with the line
    int width = 0, height = 0;     // ready, frame
    std::string name;              // ready: the gauge; needle: the element
    int index = 0;                 // needle
    double min = 0, max = 0;       // needle: its scale's values
    std::vector<std::int32_t> tokens;
    std::int32_t token = 0;        // role
    bool moves_needle = false;     // role
    std::string text;              // role: what the token does
    int update = 0;                // frame (-1: before the first update)
    std::string section;           // frame: the mapping's name, "-" for none
    long long microseconds = 0;    // frame
    std::vector<NeedleReading> needles;
};
// `needles`: how many needle readings a frame line carries (the needle lines before it).
EngineLine read_engine_line(const std::string& line, std::size_t needles);

// The frame's pixels from a mapped section of `mapping_bytes`: false, with the problem, when a
// width x height RGBA frame does not fit in it (or the size is no frame's).
bool read_frame_pixels(const void* mapping, std::size_t mapping_bytes, int width, int height, RgbaImage& frame,
                       std::string& problem);

}  // namespace panelhost
