// encode_pool.h - frames compressed to PNG data on several threads, handed back in order.
//
//   EncodePool pool(4, with_alpha, EncodeFrames::whole, [&](int index, PngImageData data) { ... });
//   pool.submit(frame);      // a copy is queued; waits while 2 x workers frames are in flight
//   pool.finish();           // waits for the rest; every frame has gone to the sink, in order
//
// With EncodeFrames::changes, frame 0 is compressed whole and each later one as the region in
// which it differs from the frame submitted before it (png_compress_change): an animation's frames.
// RGB frames use one colour key, chosen from frame 0 when it is submitted (png_choose_key).
// A job keeps the frame before its own alive until it is done, so the frames in flight hold at
// most one frame more.
// The sink runs on the thread that calls submit and finish, never on a worker, so it may write
// files and touch the caller's state without locks; it gets frame 0, 1, 2 ... in the order they
// were submitted, whatever order the workers finish in. With one worker (or none) no thread is
// started: submit compresses the frame itself. The frames in flight bound the memory used.
// The destructor finishes the frames in flight (the sink sees them) and joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/png_writer.h"

namespace panelhost {

// What each frame after the first becomes: the whole image, or the part that changed.
enum class EncodeFrames { whole, changes };

class EncodePool {
public:
    using Sink = std::function<void(int index, PngImageData data)>;

    EncodePool(unsigned workers, bool with_alpha, EncodeFrames kind, Sink sink);
    ~EncodePool();
    EncodePool(const EncodePool&) = delete;
    EncodePool& operator=(const EncodePool&) = delete;

    void submit(const RgbaImage& frame);
    void finish();

private:
    struct Job {
        int index = 0;
        std::shared_ptr<const RgbaImage> frame;
        std::shared_ptr<const RgbaImage> previous;  // the frame before (EncodeFrames::changes, not frame 0)
        PngImageData data;
        bool done = false;
    };
    PngImageData compress(const Job& job) const;
    void work();
    // Hands the finished frames at the front to the sink (the lock released around it), then
    // waits for the front one while too many are in flight, or, with wait_for_all, any is.
    void deliver(std::unique_lock<std::mutex>& lock, bool wait_for_all);

    bool with_alpha_;
    EncodeFrames kind_;
    Sink sink_;
    std::shared_ptr<const RgbaImage> last_;  // the frame submitted last (for EncodeFrames::changes)
    PngColourKey key_;                       // RGB changes: chosen from frame 0, then read by the workers
    std::size_t in_flight_limit_;
    std::mutex mutex_;
    std::condition_variable work_ready_, job_done_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in submit order
    std::size_t next_to_take_ = 0;  // jobs_[next_to_take_ ...] wait for a worker
    bool stopping_ = false;
    int next_index_ = 0;
    std::vector<std::thread> threads_;
};

// The workers a command uses to compress frames: JOBS from the environment when set (1 to 64),
// else the machine's processors; at most 8 (past that the module's own updates are the limit).
unsigned encode_workers_from_environment();

}  // namespace panelhost
