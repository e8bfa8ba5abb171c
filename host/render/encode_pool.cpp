// encode_pool.cpp - the worker threads of EncodePool and the in-order hand-back.
#include "render/encode_pool.h"

#include <cstdlib>

namespace panelhost {

// Frames pass through one deque of jobs: submit appends at the back, workers claim entries through
// a shared cursor and compress them with the mutex released, and the calling thread pops finished
// jobs from the front into the sink. The mutex guards the deque, the cursor, the done flags and
// the stop flag. Without threads, submit compresses and delivers directly, and the deque stays
// empty.
EncodePool::EncodePool(unsigned workers, bool with_alpha, EncodeFrames kind, Sink sink)
    : with_alpha_(with_alpha), kind_(kind), sink_(std::move(sink)), in_flight_limit_(workers > 1 ? 2 * workers : 1)
{
    if (workers > 1)
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

EncodePool::~EncodePool()
{
    // This runs before the stop flag is set, so the sink still receives the queued frames.
    finish();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

PngImageData EncodePool::compress(const Job& job) const
{
    if (kind_ == EncodeFrames::changes) return png_compress_change(*job.frame, job.previous.get(), with_alpha_, key_);
    return png_compress(*job.frame, with_alpha_);
}

void EncodePool::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || next_to_take_ < jobs_.size(); });
        // Stopping alone does not end a worker; it leaves once the cursor has reached the end of
        // the deque.
        if (next_to_take_ >= jobs_.size()) return;  // stopping, nothing left
        Job* job = jobs_[next_to_take_++].get();
        lock.unlock();
        // The job stays valid without the lock, because deliver pops a job only after its done
        // flag is set.
        job->data = compress(*job);
        job->frame.reset();
        job->previous.reset();
        lock.lock();
        job->done = true;
        job_done_.notify_all();
    }
}

void EncodePool::deliver(std::unique_lock<std::mutex>& lock, bool wait_for_all)
{
    for (;;) {
        while (!jobs_.empty() && jobs_.front()->done) {
            std::unique_ptr<Job> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The popped job had been claimed, so the cursor is at least 1 here and must shift
            // with the deque's indices.
            --next_to_take_;
            lock.unlock();
            if (sink_) sink_(job->index, std::move(job->data));
            job.reset();
            lock.lock();
        }
        // With 4 workers the limit is 8, so the submit that queues an eighth unfinished job waits
        // for the front one.
        const bool wait = wait_for_all ? !jobs_.empty() : jobs_.size() >= in_flight_limit_;
        if (!wait) return;
        job_done_.wait(lock, [this] { return jobs_.front()->done; });
    }
}

void EncodePool::submit(const RgbaImage& frame)
{
    auto copy = std::make_shared<const RgbaImage>(frame);
    auto job = std::make_unique<Job>(Job{next_index_++, copy, kind_ == EncodeFrames::changes ? last_ : nullptr, {}, false});
    if (kind_ == EncodeFrames::changes) {
        // The key is chosen here, on the caller's thread, before any later frame's job exists.
        if (!last_ && !with_alpha_) key_ = png_choose_key(*copy);
        last_ = copy;
    }
    if (threads_.empty()) {
        if (sink_) sink_(job->index, compress(*job));
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    work_ready_.notify_one();
    deliver(lock, false);
}

void EncodePool::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    deliver(lock, true);
}

unsigned encode_workers_from_environment()
{
    unsigned n = 0;
    if (const char* jobs = std::getenv("JOBS"); jobs && *jobs) {
        char* end = nullptr;
        const long v = std::strtol(jobs, &end, 10);
        if (*end == '\0' && v >= 1 && v <= 64) n = static_cast<unsigned>(v);
    }
    if (n == 0) n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return n > 8 ? 8 : n;
}

}  // namespace panelhost
