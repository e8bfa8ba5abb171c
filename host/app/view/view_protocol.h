// view_protocol.h - how `panelhost view`'s window talks to its engine.
//
// The window starts the engine as a child panelhost with the same command line; the environment
// variable below carries two inherited pipe handles, "COMMANDS,REPLIES" (decimal). Lines of text,
// one message each, numbers as shortest round-trip decimals:
//
//   window -> engine                     engine -> window
//   set TOKEN VALUE   before the next     ready GAUGE_NAME          the gauge is installed and
//                     update                                        initialised
//   step              update, generate,   needle INDEX NAME         one per needle, after ready
//                     draw                tokens T1 T2 ...          the variables the module
//   sampling smooth|nearest  redraw the                             reads (again when it grows)
//                     last frame so, and  frame UPDATE W H SECTION MICROSECONDS VALUE ANGLE ...
//                     draw on so              after a step or a redraw: the frame's RGBA pixels
//   quit              kill, deinit,           (premultiplied, top row first) are in the named
//                     unload, end             file mapping SECTION ("-" for no frame); each
//                                             needle's value and angle in needle order
//                                         bye                       after an orderly quit
//
// The engine writes into a section only while the window waits for its reply, so the window
// reads it without a lock. A failure ends the engine with the one-line message on its standard
// error and check's exit code; its standard error goes to a third pipe the window reads.
#pragma once

namespace panelhost {

inline constexpr const char* view_engine_variable = "PANELHOST_VIEW_ENGINE";

}  // namespace panelhost
