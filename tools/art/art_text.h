// art_text.h - numerals and labels from TrueType fonts, placed by their ink.
//
// A gauge's description gives each numeral and label as the pixel box its ink fills, not as a
// font size and a baseline. art_text_shape renders the string large (in a binary mask at many
// times the target size), optionally thickens its strokes, measures the ink's bounding box and
// maps that box onto the target box, so the drawn ink fills exactly the given columns and rows.
// The result is an ArtShape, drawn with any paint by art_fill.
//
//   ArtFont sans;
//   std::string error = sans.load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
//   art_fill(canvas, art_text_shape(sans, "30", {225, 117, 248, 134}, 0.35), mark_paint);
//
// Emboldening adds the given width in target pixels to every side of every stroke, so a font
// whose stems come out 2.3 px wide at the target size reaches 3 px with 0.35.
#pragma once

#include "art_canvas.h"

#include <memory>
#include <string>
#include <string_view>

class ArtFont {
public:
    ArtFont();
    ~ArtFont();
    ArtFont(const ArtFont&) = delete;
    ArtFont& operator=(const ArtFont&) = delete;

    // Reads a TrueType file. Returns "" or what is wrong (the file name included).
    std::string load(const std::string& path);
    bool loaded() const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A numeral or label: its text and the box its ink fills, columns left-right and rows
// top-bottom, both included.
struct ArtLettering {
    const char* text;
    ArtBox box;
};

// The ink of text in a box. `tracking` widens (or, negative, narrows) the gap between letters by
// that many target pixels before the fit.
ArtShape art_text_shape(const ArtFont& font, std::string_view text, ArtBox box, double embolden = 0.0,
                        double tracking = 0.0);

// How the text's natural ink compares with the box: the horizontal stretch (box width / ink
// width at the scale that fits the box's height) the fit applies; 1 means undistorted.
double art_text_stretch(const ArtFont& font, std::string_view text, ArtBox box, double embolden = 0.0,
                        double tracking = 0.0);
