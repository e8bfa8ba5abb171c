// gauge_routines.h - the seven routines of a gauge header, by name instead of by number.
//
//   host.call(LifecycleRoutine::install, argument);
//   lifecycle_routines[int(LifecycleRoutine::generate)].argument   // "phase"
// The enum follows the header's field order; the table gives each routine's name (in the trace,
// the report and messages) and the name of its one argument, where it takes one.
#pragma once

#include <array>

#include "gauge_frame.h"

namespace panelhost {

enum class LifecycleRoutine { query, install, initialize, update, generate, draw, kill };
constexpr int lifecycle_routine_count = 7;

struct LifecycleRoutineInfo {
    LifecycleRoutine routine;
    const char* name;      // "install"
    const char* argument;  // the argument's name in the trace ("arg", "phase"), or nullptr for none
};

inline constexpr std::array<LifecycleRoutineInfo, lifecycle_routine_count> lifecycle_routines{{
    {LifecycleRoutine::query, "query", nullptr},
    {LifecycleRoutine::install, "install", "arg"},
    {LifecycleRoutine::initialize, "initialize", nullptr},
    {LifecycleRoutine::update, "update", nullptr},
    {LifecycleRoutine::generate, "generate", "phase"},
    {LifecycleRoutine::draw, "draw", nullptr},
    {LifecycleRoutine::kill, "kill", nullptr},
}};

inline const LifecycleRoutineInfo& routine_info(LifecycleRoutine r) { return lifecycle_routines[static_cast<int>(r)]; }

// The routine's address as the header holds it (install and generate take their argument).
const void* routine_address(const GaugeHeader& header, LifecycleRoutine r);

}  // namespace panelhost
