// host_output.h - module code cannot write to panelhost's standard output or error.
//
// The C runtime is shared with the module: its start-up code, abort() and any stray call print
// through the same stdout and stderr FILEs, descriptors 1 and 2 and the Win32 standard handles,
// from any thread the module starts, between the host's calls as much as during them.
// guard_start moves the host's two streams to FILEs of its own on private duplicates of
// descriptors 1 and 2 (`stdout` and `stderr` in panelhost's code name those from then on), and
// points the shared FILEs, 1, 2 and the standard handles at NUL for the rest of the run. Around
// each guarded call the host's pending output is flushed first (a report that could not be
// written ends the run); GuardHostOutput, held by host code reached from inside a guarded call
// (a service that traces), marks that stretch as the host's again.
#pragma once

namespace panelhost {

class GuardHostOutput {
public:
    GuardHostOutput();
    ~GuardHostOutput();
    GuardHostOutput(const GuardHostOutput&) = delete;
    GuardHostOutput& operator=(const GuardHostOutput&) = delete;

private:
    bool was_muted_;
};

}  // namespace panelhost
