// frame_output.cpp - numbered PNG files or one APNG, from frames compressed by an EncodePool.
#include "app/draw/frame_output.h"

#include <cstdio>
#include <optional>

#include "base/output_file.h"
#include "guard/guard.h"

namespace panelhost {

// Takes a run's frames through add, has the pool compress them, and receives them back in take,
// which writes a numbered file at once or appends to the animation that finish writes. The first
// failure is kept here, and from then on add and take drop frames. A run ends with either finish
// or abandon, and both drain the pool before touching the result.
struct FrameOutput::State {
    std::string target;  // the folder, or the animation's file
    bool with_alpha = false;
    std::optional<ApngBuilder> movie;  // only for an animation
    std::string failed_file;           // set by the first failure
    std::string failure;
    // Declared last so that it is destroyed first, while the members its sink uses still exist.
    std::unique_ptr<EncodePool> pool;

    // On the run's thread (the pool's sink), frame by frame in order.
    void take(int index, PngImageData data)
    {
        guard_progress();
        if (!failure.empty()) return;
        if (movie) {
            if (!movie->add(data)) return fail(target, "cannot encode an empty image as PNG");
            // Checked after the add, so the builder can pass the limit by one frame's data;
            // exactly 268435456 bytes is still accepted.
            if (movie->size() > max_animation_bytes)
                fail(target, "the animation would exceed " + std::to_string(max_animation_bytes) +
                                 " bytes; use fewer frames or a smaller --scale");
            return;
        }
        char name[32];
        // Four digits is a minimum: index 7 gives frame_0007.png and 100000 gives
        // frame_100000.png, which still fits the buffer.
        std::snprintf(name, sizeof name, "/frame_%04d.png", index);
        const std::string path = target + name;
        const std::vector<std::uint8_t> png = png_file(data);
        if (png.empty()) return fail(path, "cannot encode an empty image as PNG");
        if (const std::string error = write_whole_file(path, png.data(), png.size()); !error.empty()) fail(path, error);
    }
    void fail(const std::string& file, const std::string& what)
    {
        // Overwrites without checking, so callers must first see that failure is empty; that test
        // is what keeps the first failure.
        failed_file = file;
        failure = what;
    }
};

FrameOutput::FrameOutput(std::shared_ptr<State> state) : state_(std::move(state))
{
    State* s = state_.get();
    // An animation stores each frame after the first as what changed; numbered files are whole.
    const EncodeFrames kind = s->movie ? EncodeFrames::changes : EncodeFrames::whole;
    s->pool = std::make_unique<EncodePool>(encode_workers_from_environment(), s->with_alpha, kind,
                                           [s](int index, PngImageData data) { s->take(index, std::move(data)); });
}

FrameOutput FrameOutput::numbered_files(const std::string& folder, bool with_alpha)
{
    auto s = std::make_shared<State>();
    s->target = folder;
    s->with_alpha = with_alpha;
    return FrameOutput(s);
}

FrameOutput FrameOutput::animation(const std::string& path, std::uint32_t frames, ApngDelay delay, bool with_alpha)
{
    auto s = std::make_shared<State>();
    s->target = path;
    s->with_alpha = with_alpha;
    s->movie.emplace(frames, delay);
    return FrameOutput(s);
}

void FrameOutput::add(const RgbaImage& frame)
{
    if (!state_->failure.empty()) return;
    const GuardHostWork work;  // waiting for the encoders is the host's work, bounded by the frame's size
    state_->pool->submit(frame);
}

void FrameOutput::abandon()
{
    const GuardHostWork work;
    // Must precede the reset: take picks its branch by movie, so a late frame would otherwise be
    // written as a numbered file.
    state_->pool->finish();
    state_->movie.reset();
}

Outcome FrameOutput::finish(std::string& failed_file)
{
    State& s = *state_;
    {
        const GuardHostWork work;
        s.pool->finish();
    }
    // Tested after the pool has drained, since the last frames can still fail in take.
    if (s.failure.empty() && s.movie) {
        const GuardHostWork work;
        const std::vector<std::uint8_t> file = s.movie->finish();
        if (file.empty()) s.fail(s.target, "the animation is missing frames");
        else if (const std::string error = write_whole_file(s.target, file.data(), file.size()); !error.empty())
            s.fail(s.target, error);
    }
    if (s.failure.empty()) return {};
    failed_file = s.failed_file;
    return Outcome::refusal(s.failure);
}

}  // namespace panelhost
