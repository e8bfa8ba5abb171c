// panel_run.h - what the panel commands share: the run of a panel (its file, its gauges as
// their checks found them), each gauge's child panelhost and the frames the children draw.
//
//   PanelRun r{options, read_panel_file(path), {}};
//   r.gauges = learn_panel_gauges(r.panel, options);
//   Scratch scratch;  scratch.ok();                           // a temporary folder of its own
//   std::vector<std::string> files;
//   render_gauges(r, {}, scratch, files);                     // each gauge by its own render (a job)
//   std::vector<RgbaImage> frames;  read_frames(r, files, frames);
//   lay_out(r, ground, frames, panel_image);
// Every function returning int gives 0 or the exit code to end with, its one line printed.
#pragma once

#include <string>
#include <vector>

#include "app/cli/gauge_job.h"
#include "app/cli/options.h"
#include "app/cli/panel_gauges.h"
#include "render/panel_compose.h"
#include "run/panel_file.h"

namespace panelhost {

// A folder of its own under the temporary folder for the gauges' frames, made when first asked
// for (ok()) and removed with what was put in it.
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
// A drawing job's frames at the gauge's width on the panel, transparent, into `out`.
void draw_for_panel(const PanelRun& r, std::size_t gauge, const std::string& out, Options& job);
// Runs a gauge's child; on failure passes its lines through and returns its exit code.
int run_gauge(const PanelRun& r, const Options& job, CapturedRun& run);

// The panel's ground: its colour, or its image (which must be the panel's size).
int load_ground(const PanelRun& r, RgbaImage& image, PanelGround& ground);
// Every gauge rendered by its child (with `extra_vars` over the run's) into a file of the scratch folder.
int render_gauges(const PanelRun& r, const std::vector<VariableSetting>& extra_vars, Scratch& scratch, std::vector<std::string>& files);
// The gauges' frames (files, in gauge order), read back.
int read_frames(const PanelRun& r, const std::vector<std::string>& files, std::vector<RgbaImage>& frames);
// Lays the frames (in gauge order) on the ground, at the gauges' positions; a module alone's
// one frame is the picture.
void lay_out(const PanelRun& r, const PanelGround& ground, const std::vector<RgbaImage>& frames, RgbaImage& out);
// read_frames and lay_out.
int compose(const PanelRun& r, const PanelGround& ground, const std::vector<std::string>& files, RgbaImage& out);
// Writes a picture of the run: with its alpha when a module alone is drawn transparent.
int write_picture(const PanelRun& r, const std::string& path, const RgbaImage& image);

}  // namespace panelhost
