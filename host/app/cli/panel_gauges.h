// panel_gauges.h - a panel file's gauges, each learnt from a check of its own module, and the
// layout they make: every gauge's size on the panel, what is wrong with the layout, and notes.
//
//   PanelGauges p = learn_panel_gauges(panel, options);   // a child check (a job) per module
//   if (p.worst != 0) ... each failed module's lines are already on stderr
//   for (const LaidGauge& g : p.gauges) ... g.width, g.height, g.module->tokens_read
//
// A module's check runs in a child panelhost of its own, as `check A.gau B.gau` does, so one
// module's fault cannot end the others'; a module that appears on the panel several times is
// checked once. Its error line and warnings are passed through to stderr as the child printed
// them. A gauge that does not fit on the panel is an error of the panel file (exit 2, the
// gauge's line); overlapping gauges and gauges that read the same token are notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/options.h"
#include "run/panel_file.h"

namespace panelhost {

struct PanelModule {
    std::string path;
    int exit_code = 0;                 // of its check
    std::string error;                 // the check's error line without "panelhost: ", or ""
    int default_size = 0;
    int dial_width = 0, dial_height = 0;
    std::vector<std::int32_t> tokens_read;
    nlohmann::ordered_json report;     // the module's object of `check --json`
};

struct LaidGauge {
    const PanelGauge* entry = nullptr;
    const PanelModule* module = nullptr;
    int width = 0, height = 0;         // on the panel; 0 when its module failed
};

struct PanelGauges {
    std::vector<PanelModule> modules;  // one per distinct module path, in first-use order
    std::vector<LaidGauge> gauges;     // one per panel gauge, in order
    std::vector<std::string> layout_errors;  // "FILE:LINE: what is wrong" (exit 2)
    std::vector<std::string> notes;
    int worst = 0;                     // worst exit code of the modules' checks and the layout
};

// Checks every module of the panel (with the run options of `o` that check takes) and lays the
// gauges out. Never exits; the caller reports.
PanelGauges learn_panel_gauges(const PanelFile& panel, const Options& o);

// The tokens that at least one gauge reads, ascending.
std::vector<std::int32_t> panel_tokens_read(const PanelGauges& p);

// "gauge 2 (VOK_ZW3.fuel_press.gau)".
std::string gauge_name(const PanelGauges& p, std::size_t index);

}  // namespace panelhost
