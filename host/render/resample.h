// resample.h - an RGBA frame brought to any size by area averaging.
//
//   RgbaImage small;
//   render_resample_area(frame, 150, 151, small);   // 283 x 284 down to 150 x 151
//
// Each output pixel is the mean of the source area it covers: output pixel (x, y) of a W x H
// image made from a w x h one covers source [x w/W, (x+1) w/W) x [y h/H, (y+1) h/H), and every
// source pixel counts by the part of it inside that rectangle (a box filter of the output
// pixel's own size, separable: rows, then columns). Colours are premultiplied, so averaging
// them blends transparent edges without dark fringes. Shrinking this way does not alias (a
// one-pixel line becomes a fainter one, never a broken one); enlarging, each output pixel
// blends the at most two source pixels under it along each axis.
//
// The weights are 14-bit fixed point and the rows pass keeps 8 fractional bits, so a channel
// lies within 0.5 + 0.05 of the exact average (0.5 of it the rounding to bytes); a flat colour
// stays exactly that colour. At the same size the image is copied unchanged. An empty source or a target size below 1
// gives an empty image.
//
// The drawing hook turns "draw the dial W pixels wide" into: render at the smallest whole scale
// K with K x dial width >= W (so that enlarging draws the needles at the finer scale), then
// resample to W x round(W x dial height / dial width). A whole multiple is rendered directly
// (render_scale_for_width), so it is byte for byte the frame of --scale K.
#pragma once

#include <vector>

#include "render/render.h"

namespace panelhost {

void render_resample_area(const RgbaImage& in, int width, int height, RgbaImage& out);

// The same, keeping its weights and working buffer between frames of one size: for a frame
// every panel update.
class AreaResampler {
public:
    void resample(const RgbaImage& in, int width, int height, RgbaImage& out);
    // A row's changed pixels, [left, right); none when right <= left.
    struct RowSpan {
        int left = 0, right = 0;
    };
    // When only the source pixels in `changed` (one span per source row) changed since `out` was
    // resampled from it at this size: redoes only the output pixels they reach, which come out
    // exactly as a whole resample would give them (the others cannot have changed). Falls back on
    // resample() when `out` is not of this size or `changed` not one span per row.
    void resample_changed(const RgbaImage& in, int width, int height, const std::vector<RowSpan>& changed, RgbaImage& out);

private:
    struct Taps {
        int from = 0, to = 0;
        std::vector<int> first;      // per output index, its first tap; one extra at the end
        std::vector<int> source;           // per tap
        std::vector<std::uint32_t> weight; // per tap, in 1 / 2^14; an output index's sum to 2^14
    };
    static void make_taps(int from, int to, Taps& taps);
    // The rows pass of source row y over output columns [x0, x1); the columns pass of output
    // row y over output columns [x0, x1).
    void rows_pass(const RgbaImage& in, int y, int x0, int x1);
    void columns_pass(int y, int x0, int x1, RgbaImage& out);
    std::vector<RowSpan> output_spans_, source_spans_;
    Taps columns_, rows_;
    std::vector<std::uint16_t> across_;   // the rows pass, in 1 / 256
    std::vector<std::uint32_t> sum_;
};

// The whole scale a frame `width` pixels wide is rendered at before resampling, for a dial
// `dial_width` pixels wide: width / dial_width when that is whole, else the next whole scale
// above (at least 1). 0 if either is not positive.
int render_scale_for_width(int width, int dial_width);
// The height that keeps the dial's aspect: dial_height x width / dial_width, rounded, at least 1.
int render_height_for_width(int width, int dial_width, int dial_height);

}  // namespace panelhost
