// png_writer.h - PNG and animated PNG (APNG) files of rendered images, compressed with zlib.
//
//   PngImageData data = png_compress(image, with_alpha);   // filtered rows, deflated: the slow part
//   std::vector<std::uint8_t> file = png_file(data);        // signature, IHDR, IDAT, IEND
//
//   ApngBuilder movie(frames, apng_delay_for_rate(30));     // 30 frames a second, looping
//   movie.add(png_compress(frame_k, with_alpha));           // for k = 0 .. frames - 1, in order
//   std::vector<std::uint8_t> file = movie.finish();
//
// Each row is filtered with PNG's "up" filter and the whole image deflated by zlib (why these:
// png_writer.cpp). Compression is the costly step and depends only on its own image, so callers
// may run png_compress for several frames on several threads at once (encode_pool.h).
//
// An APNG is a normal PNG to a reader that knows no animation: its IDAT holds the first frame.
// After IHDR comes acTL (the number of frames, loops = 0: forever); each frame has an fcTL
// (sequence number, full-canvas region at 0,0, delay as a fraction of seconds, dispose none,
// blend source); the first frame's data is the IDAT, every later frame's an fdAT (its sequence
// number and then the same zlib stream an IDAT would carry). Sequence numbers run 0, 1, 2 ...
// over fcTL and fdAT chunks in file order.
//
// Failure: an image with no pixels gives data with no bytes, and png_file then returns an empty
// vector; ApngBuilder refuses such a frame, and a frame of another size or kind than the first.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render.h"

namespace panelhost {

struct PngImageData {
    int width = 0;
    int height = 0;
    bool with_alpha = false;          // RGBA (colour type 6) or RGB (colour type 2), 8 bits each
    std::vector<std::uint8_t> zlib;   // the zlib stream of the filtered rows
};

// RGBA when with_alpha, else RGB (alpha dropped; meant for opaque images).
PngImageData png_compress(const RgbaImage& image, bool with_alpha);

std::vector<std::uint8_t> png_file(const PngImageData& data);

// How long each frame stays on screen: numerator / denominator seconds (both 1 to 65535).
struct ApngDelay {
    std::uint16_t numerator = 1;
    std::uint16_t denominator = 30;
};

// An APNG built frame by frame, in order, as the frames are compressed: it holds the file so far
// and never the frames' pixels. The number of frames is fixed first (acTL comes before them).
class ApngBuilder {
public:
    ApngBuilder(std::uint32_t frames, ApngDelay delay);

    // Appends the next frame. False (and nothing appended) for a frame with no pixels, one that
    // differs in size or kind from the first, or one more than declared.
    bool add(const PngImageData& frame);
    // Bytes so far, for a caller that bounds the file's size.
    std::size_t size() const { return file_.size(); }
    // The whole file once every declared frame was added; empty otherwise.
    std::vector<std::uint8_t> finish();

private:
    std::uint32_t frames_;
    ApngDelay delay_;
    std::uint32_t added_ = 0;
    std::uint32_t sequence_ = 0;
    int width_ = 0, height_ = 0;
    bool with_alpha_ = false;
    std::vector<std::uint8_t> file_;
};

// The delay of one frame at `rate` frames per second (1 to 1000), as close as 16-bit terms allow.
ApngDelay apng_delay_for_rate(double rate);

}  // namespace panelhost
