// frame_output.h - where the frames of a run go: numbered PNG files in a folder, or one
// animated PNG. Either way the frames are compressed on several threads (render/encode_pool.h)
// and written in order; an animation holds each frame after the first as the rectangle in which
// it differs from the one before (render/png_writer.h).
//
//   FrameOutput out = FrameOutput::numbered_files("frames", with_alpha);   // frames/frame_0000.png ...
//   FrameOutput out = FrameOutput::animation("sweep.png", 301, apng_delay_for_rate(30), with_alpha);
//   out.add(drawer.frame());      // after each update, on the run's thread
//   Outcome o = out.finish(failed_file);
//
// Failure: the first file that cannot be written (or an animation grown past
// max_animation_bytes) stops the output; later frames are dropped, and finish() returns that
// failure with `failed_file` naming the file. An animation is written whole at the end, or not
// at all (base/output_file.h). The host's work of compressing and writing counts as progress for
// the supervisor; the run's thread waits here only when the encoders are behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "guard/outcome.h"
#include "render/encode_pool.h"
#include "render/png_writer.h"

namespace panelhost {

// An animated PNG is built in memory: past this many bytes the command is refused.
constexpr std::size_t max_animation_bytes = std::size_t{256} << 20;

class FrameOutput {
public:
    static FrameOutput numbered_files(const std::string& folder, bool with_alpha);
    static FrameOutput animation(const std::string& path, std::uint32_t frames, ApngDelay delay, bool with_alpha);

    void add(const RgbaImage& frame);
    // Waits for the frames in flight and writes the animation; `failed_file` is set on failure.
    Outcome finish(std::string& failed_file);
    // Waits for the frames in flight and writes no animation (the run failed).
    void abandon();

private:
    struct State;
    explicit FrameOutput(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace panelhost
