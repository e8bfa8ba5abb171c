// contact_sheet.h - labelled grids of rendered frames, and the font their labels are set in.
//
//   LabelFont font = LabelFont::load();            // DejaVu Sans, or the built-in font
//   if (verbose) std::printf("label font: %s\n", font.description().c_str());
//   RgbaImage sheet = render_contact_sheet(frames, {"0 %", "30 %"}, SheetOptions{}, font);
//
// Labels are set in DejaVu Sans (stb_truetype) when its file can be read, otherwise in the
// stb_easy_font face compiled into the program. Either way the result depends only on which
// font was loaded, and description() says which one that was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/render.h"

namespace panelhost {

// Where Debian's fonts-dejavu-core puts the face the labels use.
inline constexpr const char* render_default_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class LabelFont {
public:
    // The TrueType face in `path` (under Wine also tried as Z:path), or the built-in face if the
    // file cannot be read or is not a font.
    static LabelFont load(const std::string& path = render_default_font_path);
    static LabelFont built_in();

    bool is_truetype() const { return face_ != nullptr; }
    // "DejaVuSans.ttf (PATH)" or "built-in stb_easy_font (PATH not found)" and the like.
    const std::string& description() const { return description_; }

    // Horizontal extent of `text` set `pixel_height` tall (ascender to descender).
    int text_width(const std::string& text, int pixel_height) const;
    // Draws `text` with the top of its line at y and its left edge at x, blending the glyphs'
    // coverage in `colour` over the image.
    void draw(RgbaImage& image, int x, int y, const std::string& text, int pixel_height, Rgb8 colour) const;

private:
    struct Face;
    std::shared_ptr<const Face> face_;
    std::string description_;
};

struct SheetOptions {
    int columns = 0;          // frames per row; 0 chooses: all in one row up to 6, else a square-ish grid
    GroundColour background{}; // the sheet's ground (transparent by default)
    int label_height = 16;    // pixel height of the label text
    int gap = 8;              // space around and between cells
};

// Frames left to right, top to bottom, each centred in a cell with its label centred under it.
// `labels` may be shorter than `frames`; missing labels are empty.
RgbaImage render_contact_sheet(const std::vector<RgbaImage>& frames, const std::vector<std::string>& labels,
                               const SheetOptions& options, const LabelFont& font);

}  // namespace panelhost
