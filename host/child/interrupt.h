// interrupt.h - Ctrl+C, Ctrl+Break and a closed console end a run as a failure.
//
//   interrupt_handling_start();                 in main, after end_with_parent()
//   interrupt_watch_output("frames", true);     each output of the command, before it starts
//
// Under Wine a terminal's interrupt reaches every process of the console as its control event.
// In the panelhost the user started, the event ends the run: no child starts any more, every
// process below this one is ended and waited for, the output the run had not finished is removed
// (an output file's temporary, "NAME.PID.tmp", of this process or of one ended; a folder the run
// created, with what it holds), and the run ends with one line, "panelhost: interrupted", and
// exit code interrupted_exit_code. A wait for a child that ends after the event holds its thread
// (interrupt_hold), and the standard handles lead nowhere once the event came, so that no line
// about a child the event ended follows. Finished files in a folder that was there
// before stay: each is whole.
// In a child panelhost the event is left to the panelhost above it, which ends the child.
#pragma once

#include <string>

namespace panelhost {

// As shells report a process ended by an interrupt (128 + SIGINT).
inline constexpr int interrupted_exit_code = 130;

void interrupt_handling_start();

// Once the run is interrupted, holds the calling thread until the handler ends the process (a
// parent whose child was ended by the interrupt says nothing of that child). Else returns.
void interrupt_hold();

// An output of the run: a file (its folder is cleared of its temporaries) or a folder (cleared
// of them too, and removed whole if the run makes it or a folder above it). Call before the
// output is made.
void interrupt_watch_output(const std::string& path, bool folder);

}  // namespace panelhost
