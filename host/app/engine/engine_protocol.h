// engine_protocol.h - how a parent panelhost drives a gauge in its child, the engine: every
// message, written and read here and nowhere else. The view's window drives one engine per gauge
// this way, and so do render, sweep, sheet, values, trace and check (app/cli/gauge_driver.h).
//
// The parent starts the engine as a child panelhost asked by a job (its module, drawing
// settings, limits, install argument and phase, app/cli/gauge_job.h); the environment variable
// below carries two inherited pipe handles, "COMMANDS,REPLIES" (decimal). Lines of text, one
// message each, numbers as shortest round-trip decimals:
//
//   parent -> engine
//     open                       load and check the module as check does (a drawing job's frame
//                                work bounded too); a module loaded before is unloaded first. A
//                                job that draws no frames (values) answers every frame line
//                                without one
//     set TOKEN VALUE            before start: into the store before module_init, as the job's
//                                own variables; after: the variable's value from the next update
//     start                      module_init, query, install, initialize
//     step                       update, generate, draw
//     frame                      the last frame again
//     sampling smooth|nearest    redraw the last frame so, and draw on so
//     calibration on|off         each needle's scale points drawn over every frame from then on
//                                (calibrate's overlay), the last frame sent again so
//     finish [drawn]             kill, module_deinit, nothing left behind; a frame the drawer
//                                could not draw refused; with "drawn", a run that drew no frame
//     report                     what the run found
//     quit                       finished if started, unloaded, end
//   engine -> parent
//     needle INDEX NAME MIN MAX RESOURCE SOURCE
//                                after open, one per needle (MIN, MAX: its scale's values;
//                                RESOURCE: its bitmap's id; SOURCE: its source variable's token)
//     warning TEXT               a checking job's engine (check's), after open: a consistency
//                                warning of the module's, before its out lines
//     out TEXT                   a checking job's engine: text for the standard output as check
//                                prints it, line breaks and all (as %0A), after open (the module's
//                                report) and before report's line (the lifecycle's)
//     ready W H GAUGE_NAME       the last line of open's answer: the module is loaded and
//                                checked; its frames are W x H
//     tokens T1 T2 ...           the variables the module reads (after start, again when they
//                                change)
//     role TOKEN 0|1 TEXT        what a token does (1: it moves a needle; run/token_roles.h), for
//                                each token whenever any changes
//     started                    the last line of start's answer
//     trace TEXT                 a service call or callback of the module, as trace prints it,
//                                as it is made (a tracing job's engine only)
//     frame UPDATE W H SECTION MICROSECONDS VALUE ANGLE ...
//                                the last line of the answer to step, frame, sampling and
//                                calibration: the frame's RGBA pixels (premultiplied, top row
//                                first) are in the named file mapping SECTION ("-" for no frame);
//                                each needle's value and angle in needle order; UPDATE -1 before
//                                the first update
//     finished                   the answer to finish
//     verdict TEXT               a checking job's engine, before report's line: what check prints
//                                once the module is unloaded in order (its verdict line, or its
//                                JSON document), as out's text; none when nothing is printed
//     report UPDATES FRAMES      the last line of report's answer: the updates run, the frames drawn
//     bye                        after an orderly quit
//
// set is not answered; every other message is answered by the lines above, in that order,
// ending with the line named: the parent counts on it. A message the engine cannot carry out
// (a module's fault or refusal, a message out of order) ends the engine with its one-line message
// on its standard error and check's exit code, as the module's own run would end.
//
// The engine puts each frame into the next of engine_frame_sections sections in turn (a section
// is named anew when it needs more room), so a frame stays in its section until the engine has
// put that many frames more: a parent may ask that many updates ahead (the drawing commands
// do) if it takes each frame out of its section before it asks the update that many after it.
// The engine writes into a section only while it answers a request, so the parent reads a frame
// without a lock.
//
// The engine runs module code, so the parent reads its lines as input: a line that is no message
// of this table, or a frame larger than its mapping, is refused (read_engine_line,
// read_frame_pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/render.h"

namespace panelhost {

inline constexpr const char* engine_pipes_variable = "PANELHOST_ENGINE";
// The sections the engine's frames take in turn: how many updates a parent may ask ahead.
inline constexpr int engine_frame_sections = 4;

// ---- parent -> engine
std::string open_command();
std::string set_command(std::int32_t token, double value);
std::string start_command();
std::string step_command();
std::string frame_command();
std::string sampling_command(RenderSampling sampling);
std::string calibration_command(bool on);
// `drawn`: a run that drew no frame is refused.
std::string finish_command(bool drawn);
std::string report_command();
std::string quit_command();

struct EngineCommand {
    enum class Kind { none, open, set, start, step, frame, sampling, calibration, finish, report, quit } kind = Kind::none;  // none: not a command
    std::int32_t token = 0;
    double value = 0;
    RenderSampling sampling = RenderSampling::smooth;
    bool on = false;  // calibration; finish: "drawn"
};
EngineCommand read_engine_command(const std::string& line);

// ---- engine -> parent
struct NeedleReading {
    std::string value, angle;  // as the engine wrote them (shortest round-trip decimals)
};
std::string ready_line(int width, int height, const std::string& gauge_name);
std::string needle_line(int index, const std::string& name, double min, double max, std::uint32_t resource,
                        std::int32_t source);
std::string tokens_line(const std::vector<std::int32_t>& tokens);
std::string role_line(std::int32_t token, bool moves_needle, const std::string& text);
std::string frame_line(int update, int width, int height, const std::string& section, long long microseconds,
                       const std::vector<NeedleReading>& needles);
std::string started_line();
std::string trace_line(const std::string& text);
std::string finished_line();
std::string report_line(int updates, long long frames);
std::string bye_line();
std::string warning_line(const std::string& text);
std::string out_line(const std::string& text);
std::string verdict_line(const std::string& text);

struct EngineLine {
    enum class Kind { bad, ready, needle, tokens, role, started, trace, frame, finished, report, bye, warning, out, verdict } kind = Kind::bad;
    std::string problem;           // bad: what is wrong with the line
    int width = 0, height = 0;     // ready, frame
    std::string name;              // ready: the gauge; needle: the element
    int index = 0;                 // needle
    std::uint32_t resource = 0;    // needle: its bitmap's id
    std::int32_t source = 0;       // needle: its source variable's token
    double min = 0, max = 0;       // needle: its scale's values
    std::vector<std::int32_t> tokens;
    std::int32_t token = 0;        // role
    bool moves_needle = false;     // role
    std::string text;              // role: what the token does; trace: the line; warning, out, verdict: the text
    int update = 0;                // frame (-1: before the first update); report: the updates run
    long long frames = 0;          // report: the frames drawn
    std::string section;           // frame: the mapping's name, "-" for none
    long long microseconds = 0;    // frame
    std::vector<NeedleReading> needles;
};
// `needles`: how many needle readings a frame line carries (the needle lines before it).
EngineLine read_engine_line(const std::string& line, std::size_t needles);

// The next message of what a pipe has given so far: the line before the first '\n' of `buffer`,
// taken out of it with its end; false while no whole line has come.
bool take_line(std::string& buffer, std::string& line);

// The frame's pixels from a mapped section of `mapping_bytes`: false, with the problem, when a
// width x height RGBA frame does not fit in it (or the size is no frame's).
bool read_frame_pixels(const void* mapping, std::size_t mapping_bytes, int width, int height, RgbaImage& frame,
                       std::string& problem);

}  // namespace panelhost
