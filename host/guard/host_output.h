// host_output.h - module code cannot write to panelhost's standard output or error.
//
// The C runtime is shared with the module: its start-up code, abort() and any stray call print
// through the same stdout and stderr FILEs, descriptors 1 and 2 and the Win32 standard handles.
// guard_start moves the host's two streams to private duplicates of descriptors 1 and 2 and
// points 1, 2 and the standard handles at NUL for the rest of the run. While a guarded call
// runs, the stdout and stderr FILEs lead to NUL too; host code reached from inside a guarded call
// (a service that traces) holds a GuardHostOutput to write to the host's streams again until it
// returns.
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
