// run_failure.h - the one way a run in the child panelhost ends on a failure.
//
//   if (Outcome o = session.open(path); !o.succeeded()) fail_run(path, o);
//
// Prints "panelhost: FILE: what is wrong" on stderr, FILE escaped as every user's or module's
// text that is printed (escape_text), after whatever stdout holds, and ends the process through
// guard_exit_now with the outcome's exit code (1 for an outcome that has none).
#pragma once

#include <string>

#include "guard/outcome.h"

namespace panelhost {

[[noreturn]] void fail_run(const std::string& file, const Outcome& outcome);

}  // namespace panelhost
