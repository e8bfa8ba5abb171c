// view_command.cpp - `panelhost view`: its help, the sliders' ranges and the window.
#include "app/view/view_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "render/render.h"

namespace panelhost {

// Adjacent literals join into one string, so a help line breaks only where its own \n stands. The
// text holds bare percent signs ("0.1 %", "125 %") and must be printed as data, not as a printf
// format. The range 0 to 20480 is typed here by hand, apart from the constants view_range falls
// back to, so a change to those needs one here too. UPDATE in the PNG's name counts from 0: saved
// after 31 updates, the file is GAUGE-30.png.
const char* const view_description =
    "  The gauge live in a window: the module is loaded and checked as by check, then updated,\n"
    "  generated and drawn at the panel rate (default 30 Hz), the frame drawn as render draws it.\n"
    "  One slider and edit box per variable the module reads; the slider's range comes from\n"
    "  --range, else 0 to 20480 (125 % engine speed, 5 psi). Every needle's value and angle\n"
    "  are shown each frame.\n"
    "keys:\n"
    "  on a slider: Left/Right (and Down/Up) one step of 0.1 %, Page Down/Page Up 10 %, Home/End\n"
    "  the ends; in an edit box: a value and Enter. Tab moves between them.\n"
    "  F6 pause or run on, F7 one update (while paused), F8 smooth or nearest sampling,\n"
    "  F9 calibrate's overlay (each needle at its scale points, ringed by their marks),\n"
    "  F5 reload the module from disk (a fresh lifecycle), Ctrl+S save the frame as PNG\n"
    "  (GAUGE-UPDATE.png in the current folder), Ctrl+R record the slider moves as a\n"
    "  values --script CSV (--record FILE, else GAUGE-session.csv; a later recording gets a\n"
    "  new name, -2, -3 ...), F1 these keys, Ctrl+Q or closing the window quits.\n"
    "  Under the gauge, the trend strip: each needle's value and each slider's over the last\n"
    "  --trend seconds (default 10), one update per step, so the delay line shows as a lag.\n";

// The key list mirrors ViewWindow: its toggles for F9 and Ctrl+R return at once unless the window
// holds a single gauge. PANEL is the panel file's name without .json, and UPDATE follows the
// running gauge that has shown the fewest updates.
const char* const view_after =
    "A module that faults, hangs or breaks the interface stops: the window shows the message and,\n"
    "when closed, panelhost prints it and ends with the exit code check gives (1, 3 or 4).\n"
    "Closed normally, the gauge is killed and unloaded in order and panelhost ends with 0.\n"
    "--width PIXELS draws the gauge that wide (its height the dial's aspect), as render does\n"
    "(F9's overlay is drawn at whole scales only: --scale).\n"
    "\n"
    "view PANEL.json: the whole panel in one window, every gauge at its place and width as\n"
    "render PANEL.json draws it, each gauge's module in a child panelhost of its own; one\n"
    "slider per token across all gauges (a token read by several gauges drives them all; its\n"
    "label names each gauge and what the token does there), starting at the panel file's\n"
    "variables (--var over them). A gauge that faults or hangs stops alone: its area shows its\n"
    "one line and the others run on; closing prints each stopped gauge's line and ends with\n"
    "the worst exit code (0 when none stopped). The keys F5 (every gauge's module afresh), F6,\n"
    "F7, F8, F1, Ctrl+S (the whole panel, PANEL-UPDATE.png, as render PANEL.json writes it) and\n"
    "Ctrl+Q work there, and the options --var, --range, --rate, --frames, --nearest, --status,\n"
    "--timeout, --install-arg, --phase and --allow-unread. F9 and Ctrl+R are the single gauge's;\n"
    "--trend, --record and --bench are refused (exit 2), and so are --panel, --scale and\n"
    "--width (the panel file gives the ground and the sizes).\n";

ViewRange view_range(const ViewOptions& options, std::int32_t token)
{
    const auto found = options.ranges.find(token);
    // An entry is returned whole, with no merging or clamping to the defaults: one of 0 to 4096
    // stays 0 to 4096.
    if (found != options.ranges.end()) return found->second;
    // A token without an entry is no error; it gets the default ends, with the third member false.
    return ViewRange{view_default_range_min, view_default_range_max, false};
}

// Adds no check of its own: both arguments pass on unchanged, and the window's result is returned
// as it comes.
int view_command(const ViewOptions& options, const EngineRequest& engine)
{
    return view_window_main(options, engine);
}

}  // namespace panelhost
