// panel_run.h - what the panel commands share: the run of a panel (its file, its gauges as
// their checks found them), each gauge's child panelhost and the frames the children draw.
//
//   PanelRun r{options, read_panel_file(path), {}};
//   r.gauges = learn_panel_gauges(r.panel, options);
//   Scratch scratch;                                          // a temporary folder of its own
//   std::vector<std::string> files;
//   render_gauges(r, {}, scratch, files);                     // each gauge by its own render
//   std::vector<RgbaImage> frames;  read_frames(r, files, frames);
//   lay_out(r, ground, frames, panel_image);
// Every function returning int gives 0 or the exit code to end with, its one line printed.
#pragma once

#include <string>
#include <vector>

#include "app/cli/each_module.h"
#include "app/cli/options.h"
#include "app/cli/panel_gauges.h"
#include "render/panel_compose.h"
#include "run/panel_file.h"

namespace panelhost {

// A folder of its own under the temporary folder for the gauges' frames, removed with what was
// put in it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool ok() const { return !path_.empty(); }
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
};

// "panelhost: LINE" on stderr, the line made safe to print.
void print_panel_error(const std::string& line);
// The last error line printed (without "panelhost: "), a child's too, for a --json failure document.
void note_panel_error(const std::string& line);
const std::string& last_panel_error();

// The command line of gauge `gauge`'s child: `command` on its module, the options as given but
// those the panel settles itself (--json, --progress, --out, the varied --var of sheet and
// sweep; bench's --calls and --baseline in other commands' children), the panel's variables
// where the command line sets none, and `extra`.
std::vector<std::string> gauge_arguments(const PanelRun& r, const std::string& command, std::size_t gauge,
                                         const std::vector<std::string>& extra);
// The drawing options of a gauge's child: its width on the panel, transparent, into `out`.
std::vector<std::string> drawing_extra(const PanelRun& r, std::size_t gauge, const std::string& out);
// Runs a gauge's child; on failure passes its lines through and returns its exit code.
int run_gauge(const std::vector<std::string>& args, CapturedRun& run);

// The panel's ground: its colour, or its image (which must be the panel's size).
int load_ground(const PanelRun& r, RgbaImage& image, PanelGround& ground);
// Every gauge rendered by its child (with `extra_vars`) into a file of the scratch folder.
int render_gauges(const PanelRun& r, const std::vector<std::string>& extra_vars, Scratch& scratch, std::vector<std::string>& files);
// The gauges' frames (files, in gauge order), read back.
int read_frames(const PanelRun& r, const std::vector<std::string>& files, std::vector<RgbaImage>& frames);
// Lays the frames (in gauge order) on the ground, at the gauges' positions.
void lay_out(const PanelRun& r, const PanelGround& ground, const std::vector<RgbaImage>& frames, RgbaImage& out);
// read_frames and lay_out.
int compose(const PanelRun& r, const PanelGround& ground, const std::vector<std::string>& files, RgbaImage& out);

}  // namespace panelhost
