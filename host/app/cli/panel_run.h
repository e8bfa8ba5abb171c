// panel_run.h - what the panel commands share: the run of a panel (its file, its gauges as
// their checks found them), each gauge's child panelhost and the frames the children draw.
//
//   PanelRun r{options, read_panel_file(path), {}};
//   r.gauges = learn_panel_gauges(r.panel, options);
//   drive_gauges(r, "sweep", all_gauges(r), plan, false, [&](int update, const GaugeFrames& frames) {
//       compose(r, ground, frames, panel_image);  ...  return 0;
//   });
// Every function returning int gives 0 or the exit code to end with, its one line printed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/gauge_job.h"
#include "app/cli/options.h"
#include "app/cli/panel_gauges.h"
#include "render/panel_compose.h"
#include "run/panel_file.h"

namespace panelhost {

// A folder of its own under the temporary folder (for the files a child hands back, bench's
// figures), made when first asked for (ok()) and removed with what was put in it.
class Scratch {
public:
    Scratch() = default;
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Makes the folder, the first time; false if it cannot be made.
    bool ok();
    // A name in the folder, remembered for removal (files and folders alike).
    std::string name(const std::string& leaf)
    {
        made_.push_back(path_ + "/" + leaf);
        return made_.back();
    }

private:
    std::string path_;
    std::vector<std::string> made_;
};

struct PanelRun {
    const Options& o;
    PanelFile panel;
    PanelGauges gauges;
    mutable std::string last_error;  // the last error line printed, for a --json failure document
    // A module alone, as a panel of one gauge at (0,0): the gauge is drawn as the module's own
    // run draws it (--scale or --width, on the --panel colour or transparent) and its frame is
    // the picture; its child refuses unread tokens and passes its lines through as it goes.
    bool of_module = false;

    // Prints "panelhost: LINE" on stderr, the line made safe to print, and keeps it.
    void error(const std::string& line) const;
};

// The job of gauge `gauge`'s child (app/cli/gauge_job.h): `command` on its module with the run's
// settings, the panel's variables where the command line sets none.
Options gauge_options(const PanelRun& r, const std::string& command, std::size_t gauge);
// A drawing job's frames at the gauge's width on the panel, transparent (a module alone: the
// run's own drawing settings).
void draw_for_panel(const PanelRun& r, std::size_t gauge, Options& job);
// Runs a gauge's child; on failure passes its lines through and returns its exit code.
int run_gauge(const PanelRun& r, const Options& job, CapturedRun& run);

// The panel's ground: its colour, or its image (which must be the panel's size).
int load_ground(const PanelRun& r, RgbaImage& image, PanelGround& ground);

class GaugeDriver;
class Progress;
// Each gauge's child after an update, in gauge order: its frame (premultiplied, as it drew it)
// and its needles' values.
using GaugeFrames = std::vector<const GaugeDriver*>;
// Every gauge of the run, in order.
std::vector<std::size_t> all_gauges(const PanelRun& r);
// The children of gauges `gauges` of the run (app/cli/gauge_driver.h), each asked by `command`'s
// job, started when first opened; gauges with the same job share a child.
struct GaugeChildren {
    GaugeChildren(const PanelRun& r, const std::string& command, const std::vector<std::size_t>& gauges);
    ~GaugeChildren();
    std::vector<std::size_t> gauges;
    std::vector<std::unique_ptr<GaugeDriver>> drivers;
    std::vector<std::size_t> driver_of;  // each gauge's child
};
// One lifecycle of every child, driven at once: each module loaded (again) and checked (then
// `opened`, if given), the plan's initial variables set over the job's own, started,
// `plan.updates` updates with the plan's script rows set before their update, finished
// (`drawn`: a gauge that drew no frame is refused); each update's frames given to `each` (with
// `every_frame` false, only the last update's: the others are not read), each update ticking
// `progress`. 0, or the exit code with its lines printed (a gauge's child's, or the callbacks').
int run_lifecycle(const PanelRun& r, GaugeChildren& children, const RunPlan& plan, bool drawn,
                  const std::function<int(int update, const GaugeFrames& frames)>& each, const std::function<int()>& opened = {},
                  bool every_frame = true, Progress* progress = nullptr);
// Ends every child (a module alone's warnings passed on): 0 or the first failure's code, printed.
int end_children(const PanelRun& r, GaugeChildren& children);
// The children made, one lifecycle, and their end.
int drive_gauges(const PanelRun& r, const std::string& command, const std::vector<std::size_t>& gauges, const RunPlan& plan,
                 bool drawn, const std::function<int(int update, const GaugeFrames& frames)>& each,
                 const std::function<int()>& opened = {});
// One lifecycle of the children, each gauge's last frame (premultiplied) into frames[gauge], with
// `needles` its needles' values ("elem1 0, elem2 50", "" for none) into needles[gauge]; each
// update ticks `progress`.
int last_frames(const PanelRun& r, GaugeChildren& children, const RunPlan& plan, std::vector<RgbaImage>& frames,
                std::vector<std::string>* needles = nullptr, Progress* progress = nullptr);
// Every gauge's frame after the run's render (its updates, script and variables), one gauge at
// a time: premultiplied as drawn, in gauge order.
int render_frames(const PanelRun& r, std::vector<RgbaImage>& frames);
// The same as straight RGBA, to be laid out.
int draw_gauges(const PanelRun& r, std::vector<RgbaImage>& frames);
// Lays straight frames (in gauge order) on the ground, at the gauges' positions.
void lay_out(const PanelRun& r, const PanelGround& ground, const std::vector<RgbaImage>& frames, RgbaImage& out);
// The picture of an update from its gauges' frames: a module alone's one frame as it was drawn,
// a panel's gauges laid on its ground.
void compose(const PanelRun& r, const PanelGround& ground, const GaugeFrames& frames, RgbaImage& out);
// Writes a picture of the run: with its alpha when a module alone is drawn transparent.
int write_picture(const PanelRun& r, const std::string& path, const RgbaImage& image);

}  // namespace panelhost
