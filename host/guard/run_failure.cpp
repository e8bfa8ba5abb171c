// run_failure.cpp - the failure line of a run and its end (run_failure.h).
#include "guard/run_failure.h"

#include <cstdio>

#include "base/text.h"
#include "guard/guard.h"

namespace panelhost {

void fail_run(const std::string& file, const Outcome& outcome)
{
    std::fflush(stdout);
    std::fprintf(stderr, "panelhost: %s: %s\n", escape_text(file).c_str(), outcome.message.c_str());
    guard_exit_now(outcome.exit_code ? outcome.exit_code : 1);
}

}  // namespace panelhost
