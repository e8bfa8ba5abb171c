// interrupted_outputs.cpp - each command's outputs for the interrupt's handler (see
// interrupted_outputs.h).
#include "app/cli/interrupted_outputs.h"

#include "app/cli/option_table.h"
#include "child/interrupt.h"
#include "child/parent_watch.h"

namespace panelhost {

void watch_interrupted_outputs(const Options& o)
{
    if (started_by_panelhost()) return;
    // What the command writes is said by its row: a drawing command's PNG file (or, for one
    // whose --out names a folder, that folder unless it animates), or a folder that --out
    // names and that defaults to '.' (calibrate's).
    const unsigned flags = o.row->flags;
    if (flags & draws_frames)
        interrupt_watch_output(o.draw.out, (flags & out_folder) && !o.draw.animate);
    else if (flags & out_folder)
        interrupt_watch_output(o.draw.out.empty() ? "." : o.draw.out, true);
}

}  // namespace panelhost
