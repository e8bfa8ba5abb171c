// panel_file.h - a panel file: several gauge modules placed on one background, driven by one
// set of host variables.
//
//   PanelFile panel = read_panel_file("docs/panel/twin.json");   // throws PanelFileError
//   for (const PanelGauge& g : panel.gauges) ... g.module (the path to open), g.x, g.y, g.width
//
// The file is JSON (UTF-8), format version 1:
//   {
//     "format": "panelhost-panel", "version": 1,
//     "size": [640, 300],                   panel pixels, each side 1 to panel_max_side
//     "background": "#20262C",              a colour, or an image file (PNG or BMP, the
//                                           panel's size) relative to the panel file; default
//                                           the panel grey #5A6470
//     "variables": {"206": 14336},          optional: host variables set before every gauge
//                                           starts (token: number)
//     "gauges": [                           1 to panel_max_gauges, drawn in this order
//       {"module": "VOK_QB7.rpm.3.gau",     relative to the panel file's folder, or absolute
//        "position": [20, 8],               the gauge's top-left corner, panel pixels
//        "width": 300}                      optional: pixels; default the gauge's default_size
//     ]
//   }
// A byte-order mark at its start is skipped. Every key is known or the file is refused; so is a
// bad value. A gauge's height follows its dial's aspect, so whether it fits on the panel is known
// once its module is read (panel_layout.h).
// Errors: PanelFileError, what() = "FILE:LINE: what is wrong" (or "FILE: what is wrong" when
// the file cannot be read at all).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp8.h"
#include "run/script.h"

namespace panelhost {

constexpr int panel_file_version = 1;
constexpr int panel_max_side = 8192;
constexpr int panel_max_gauge_width = 4096;
constexpr int panel_max_gauges = 64;
constexpr int panel_max_variables = 256;
constexpr std::size_t panel_max_path_bytes = 1024;

class PanelFileError : public std::runtime_error {
public:
    PanelFileError(const std::string& what, bool unreadable) : std::runtime_error(what), unreadable(unreadable) {}
    bool unreadable;  // the file could not be read (exit 1); else its contents are wrong (exit 2)
};

struct PanelGauge {
    std::string module;   // the path to open: the file's text joined to the panel file's folder
    std::string given;    // as the file spells it
    int x = 0, y = 0;     // top-left corner on the panel
    int width = 0;        // 0: the gauge's default_size
    int line = 0;         // where the gauge's entry starts, for messages
};

struct PanelFile {
    std::string path;
    int width = 0, height = 0;
    Rgb8 colour{0x5A, 0x64, 0x70};
    std::string background_image;  // "" for a colour; else the path to open
    int background_line = 0;
    std::vector<VariableSetting> variables;
    std::vector<PanelGauge> gauges;
};

PanelFile parse_panel_text(const std::string& path, const std::string& text);
PanelFile read_panel_file(const std::string& path);

// True for an argument that names a panel file rather than a module: it ends in ".json".
bool is_panel_path(const std::string& argument);

}  // namespace panelhost
