// view_protocol.h - how `panelhost view`'s window talks to its engine.
//
// The window starts the engine as a child panelhost with the same command line; the environment
// variable below carries two inherited pipe handles, "COMMANDS,REPLIES" (decimal). Lines of text,
// one message each, numbers as shortest round-trip decimals:
//
//   window -> engine                     engine -> window
//   set TOKEN VALUE   before the next     ready GAUGE_NAME          the gauge is installed and
//                     update                                        initialised
//   step              update, generate,   needle INDEX NAME MIN MAX  one per needle, after ready
//                     draw                                          (MIN, MAX: its scale's values)
//   sampling smooth|nearest  redraw the   tokens T1 T2 ...          the variables the module
//                     last frame so, and                            reads (again when it grows)
//                     draw on so          role TOKEN 0|1 TEXT       what a token does (1: it moves
//   quit              kill, deinit,                                 a needle; run/token_roles.h),
//                     unload, end                                   for each token whenever any changes
//                                         frame UPDATE W H SECTION MICROSECONDS VALUE ANGLE ...
//                                             after a step or a redraw: the frame's RGBA pixels
//                                             (premultiplied, top row first) are in the named
//                                             file mapping SECTION ("-" for no frame); each
//                                             needle's value and angle in needle order
//                                         bye                       after an orderly quit
//
// Every step and every sampling command is answered by exactly one frame line, a sampling
// command before the first frame too (with SECTION "-"): the window counts on it.
//
// The engine writes into a section only while the window waits for its reply, so the window
// reads it without a lock. A failure ends the engine with the one-line message on its standard
// error and check's exit code; its standard error goes to a third pipe the window reads.
#pragma once

namespace panelhost {

inline constexpr const char* view_engine_variable = "PANELHOST_VIEW_ENGINE";

}  // namespace panelhost
