// art_preview.h - PNG pictures of gauge bitmaps, for looking at the artwork.
//
// An ArtPreview is an RGB picture on which bitmaps are laid as a host would draw them: the
// transparent entry 0 leaves the panel colour showing, and a needle is turned about its pivot so
// that its +x direction points at the given angle (degrees clockwise from up). Turning samples
// the nearest needle pixel; a real host may smooth, this is only for the eye.
//
//   ArtPreview p(283, 284, {96, 64, 160});
//   p.draw(dial, 0, 0);
//   p.draw_needle(needle, {0, 6}, {142, 141}, 81.0);
//   std::string error = p.write_png("rpm.png", 2);   // each pixel as a 2 x 2 block
#pragma once

#include "art_canvas.h"
#include "bmp8.h"

#include <string>
#include <vector>

class ArtPreview {
public:
    ArtPreview(int width, int height, Rgb8 panel);
    void draw(const Bitmap8& b, int x, int y);
    void draw_needle(const Bitmap8& needle, ArtPoint pivot, ArtPoint position, double angle);
    // Returns "" or what is wrong.
    std::string write_png(const std::string& path, int scale) const;

private:
    int width_, height_;
    std::vector<Rgb8> px_;
};
