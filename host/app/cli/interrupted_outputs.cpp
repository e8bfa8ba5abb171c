// interrupted_outputs.cpp - each command's outputs for the interrupt's handler (see
// interrupted_outputs.h).
#include "app/cli/interrupted_outputs.h"

#include "child/interrupt.h"
#include "child/parent_watch.h"

namespace panelhost {

void watch_interrupted_outputs(const Options& o)
{
    if (started_by_panelhost()) return;
    const bool sweep_folder = o.command == "sweep" && !o.draw.animate;
    if (o.command == "render" || o.command == "sheet" || o.command == "sweep")
        interrupt_watch_output(o.draw.out, sweep_folder);
    if (o.command == "calibrate") interrupt_watch_output(o.draw.out.empty() ? "." : o.draw.out, true);
}

}  // namespace panelhost
