// png_writer.h - PNG and animated PNG (APNG) files of rendered images, compressed with zlib.
//
//   PngImageData data = png_compress(image, with_alpha);   // filtered rows, deflated: the slow part
//   std::vector<std::uint8_t> file = png_file(data);        // signature, IHDR, IDAT, IEND
//
//   PngColourKey key = png_choose_key(frame_0);             // a colour frame 0 does not show (RGB)
//   ApngBuilder movie(frames, apng_delay_for_rate(30));     // 30 frames a second, looping
//   movie.add(png_compress_change(frame_0, nullptr, with_alpha, key));     // the first frame whole,
//   movie.add(png_compress_change(frame_k, &frame_k_minus_1, with_alpha, key));   // then what changed
//   std::vector<std::uint8_t> file = movie.finish();
//
// A whole image's rows are filtered with PNG's "up" filter and deflated by zlib's run-length
// strategy; an animation frame's rows are left unfiltered and deflated with zlib's full search
// (why these: png_writer.cpp). Compression is the costly step and depends only
// on its own images, so callers may run png_compress and png_compress_change for several frames
// on several threads at once (encode_pool.h).
//
// An APNG is a normal PNG to a reader that knows no animation: its IDAT holds the first frame,
// which covers the whole canvas. After IHDR comes acTL (the number of frames, loops = 0: forever);
// each frame has an fcTL (sequence number, its region: size and offset on the canvas, delay as a
// fraction of seconds, dispose none, blend over or source); the first frame's data is the IDAT,
// every later frame's an fdAT (its sequence number and then the same zlib stream an IDAT would
// carry). Sequence numbers run 0, 1, 2 ... over fcTL and fdAT chunks in file order. A later frame
// is the smallest rectangle in which it differs from the frame before; nothing is disposed, so the
// canvas then shows the new frame whole. A frame the same as the one before lengthens that one's
// delay (acTL counts the frames the file holds), or, when the delay would pass 65535 of its units,
// is a 1 x 1 frame that repeats a pixel.
//
// Within a region, the pixels that did not change are written transparent and the region is
// blended over the canvas, so they leave it as it is and deflate to long runs. An RGBA file writes
// them with alpha 0; that needs every changed pixel fully opaque (over would mix a translucent one
// with the pixel below), and a frame with one that is not is blended source, written as it is. An
// RGB file names one colour transparent (tRNS, the colour key), chosen absent from the first frame;
// a decoder takes that colour as transparent in every frame, whatever its blend. A later frame
// that must show the key colour is blended source, and the builder then turns the whole file into
// RGBA (every frame so far inflated and written again, the key's pixels alpha 0, the rest opaque;
// each later one likewise): slow, but right, and rare, since a dial's later frames mostly repeat
// the colours of its first.
//
// Failure: an image with no pixels gives data with no bytes, and png_file then returns an empty
// vector; ApngBuilder refuses such a frame, a first frame that is not whole, and a later one of
// another kind or reaching outside the canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render.h"

namespace panelhost {

// The colour an RGB animation writes for a pixel that did not change (tRNS makes it transparent).
struct PngColourKey {
    bool set = false;  // false: no key; regions of RGB frames are written as they are
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const PngColourKey&) const = default;
};

struct PngImageData {
    int width = 0;                    // of the region the rows hold
    int height = 0;
    int x = 0;                        // the region's top left corner on the canvas (0,0: a whole image)
    int y = 0;
    bool with_alpha = false;          // RGBA (colour type 6) or RGB (colour type 2), 8 bits each
    bool unchanged = false;           // the frame equals the one before; the region is a 1 x 1 stand-in
    bool over = false;                // blend over: the unchanged pixels are transparent (key or alpha 0)
    bool shows_key = false;           // RGB, blended source, and some pixel is the key's colour
    PngColourKey key;                 // the key the rows were written with (RGB with a key only)
    std::vector<std::uint8_t> zlib;   // the zlib stream of the filtered rows
};

// RGBA when with_alpha, else RGB (alpha dropped; meant for opaque images).
PngImageData png_compress(const RgbaImage& image, bool with_alpha);

// The colour key of an RGB animation whose first frame is `first`: the first of a fixed series of
// colours that no pixel of `first` has (the same image always gives the same key).
PngColourKey png_choose_key(const RgbaImage& first);

// An animation's frame: the smallest rectangle of `image` whose pixels differ from `previous` (of
// the same size), with its offset; the pixel at 0,0 marked unchanged when none differs. With no
// `previous` (the first frame), or one of another size, the whole image at 0,0. The region is
// blended over, its unchanged pixels transparent, when it can be: RGBA with every changed pixel
// opaque, or RGB with a `key` that no changed pixel has; otherwise source.
PngImageData png_compress_change(const RgbaImage& image, const RgbaImage* previous, bool with_alpha,
                                 PngColourKey key = {});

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

    // Appends the next frame (the first whole, at 0,0; a later one any region of the canvas). An
    // RGB first frame with a key that it does not show puts the key in the file (tRNS).
    // False (and nothing appended) for a frame with no pixels, a first one with an offset or one
    // showing its key, a later one that differs in kind from the first, reaches past the canvas
    // or is written with another key, or one more than declared.
    bool add(const PngImageData& frame);
    // Bytes so far, for a caller that bounds the file's size.
    std::size_t size() const { return file_.size(); }
    // The frames the file holds so far (an unchanged frame lengthens the one before).
    std::uint32_t frames_written() const { return written_; }
    // True once a frame had to show the key's colour and the file was made RGBA.
    bool made_rgba() const { return made_rgba_; }
    // The whole file once every declared frame was added; empty otherwise.
    std::vector<std::uint8_t> finish();

private:
    // Where each frame's fcTL starts, and whether its pixels of the key's colour are transparent.
    struct Written {
        std::size_t fctl_at = 0;
        bool key_transparent = true;
    };
    bool append(const PngImageData& frame);
    void make_rgba();
    bool to_rgba(const PngImageData& frame, bool key_transparent, PngImageData& out) const;

    std::uint32_t frames_;
    ApngDelay delay_;
    std::uint32_t added_ = 0;     // frames given to add
    std::uint32_t written_ = 0;   // fcTL chunks in the file
    std::uint32_t sequence_ = 0;
    std::size_t actl_at_ = 0;       // where acTL's chunk starts (its frame count is set at the end)
    std::size_t last_fctl_at_ = 0;  // where the last fcTL's chunk starts (its delay may grow)
    int width_ = 0, height_ = 0;
    bool with_alpha_ = false;     // of the frames given (RGB frames stay RGB after made_rgba)
    PngColourKey key_;            // the file's key (tRNS), if any
    bool made_rgba_ = false;
    std::vector<Written> frames_at_;
    std::vector<std::uint8_t> file_;
};

// The delay of one frame at `rate` frames per second (1 to 1000), as close as 16-bit terms allow.
ApngDelay apng_delay_for_rate(double rate);

}  // namespace panelhost
