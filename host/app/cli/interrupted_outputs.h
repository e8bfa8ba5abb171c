// interrupted_outputs.h - what a command writes, named to the interrupt's handler (child/interrupt.h)
// before the command starts, so that an interrupted run leaves no unfinished output.
//
//   const Options o = parse_options(...);
//   watch_interrupted_outputs(o);    // render's PNG, sweep's and calibrate's folders ...
#pragma once

#include "app/cli/options.h"

namespace panelhost {

// In the panelhost the user started; a child panelhost's outputs are its parent's.
void watch_interrupted_outputs(const Options& o);

}  // namespace panelhost
