/*
 * Moves the HDF5 writes of a run to one worker thread, so that the next slab can be computed
 * meanwhile. The computing thread queues an open, slabs and a close per subdomain, and the worker
 * runs them in that order. One mutex guards the queue, the free buffer list and the failure, and
 * one condition variable announces every change to them. Jobs point to their subdomain, which must
 * therefore outlive them.
 */
#include "driver/run_writer.hpp"

#include "driver/hdf5_io.hpp"
#include "driver/run_settings.hpp"

#include <algorithm>
#include <utility>

namespace orvane {

RunWriter::RunWriter(hid_t file, std::size_t buffers, int progress_fd)
    : file_(file), progress_fd_(progress_fd), buffers_(std::max<std::size_t>(1, buffers)),
      thread_([this] { work(); }) {
    // Filled downwards so that buffer 0 is taken first. The worker is already running, but it
    // touches this list only after a slab job, and none can be queued before the constructor
    // returns.
    for (std::size_t b = buffers_.size(); b-- > 0;) free_.push_back(b);
}

RunWriter::~RunWriter() {
    {
        std::lock_guard lock(mutex_);
        // Drops the jobs not yet begun; one already running is completed before the join returns.
        jobs_.clear();
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void RunWriter::push(const Job& job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(job);
    changed_.notify_all();
}

void RunWriter::open(const Subdomain& subdomain) {
    current_ = &subdomain;
    push({Kind::open, &subdomain});
}

void RunWriter::take(std::int64_t x0, std::int64_t x1, SubdomainOutput& slab) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    const std::size_t b = free_.back();
    free_.pop_back();
    // Exchanges storage instead of copying: the caller gets an earlier buffer back to compute
    // into, with whatever it held.
    std::swap(slab, buffers_[b]);
    jobs_.push_back({Kind::slab, current_, x0, x1, b});
    changed_.notify_all();
}

void RunWriter::close() {
    push({Kind::close, current_});
    current_ = nullptr;
}

const Subdomain* RunWriter::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

const Subdomain* RunWriter::finish() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since the worker removes a job before running it.
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    return failed_;
}

void RunWriter::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        const Job job = jobs_.front();
        jobs_.pop_front();
        busy_ = true;
        // After a failure the remaining jobs are taken but not run, and their buffers still return
        // to the free list, so `take` cannot wait forever.
        const bool skip = failed_ != nullptr;
        lock.unlock();
        // Runs without the lock so that the other thread can queue jobs during a write; the slab's
        // buffer is off the free list until the job ends.
        const bool ok = skip || run(job);
        lock.lock();
        if (!ok && failed_ == nullptr) failed_ = job.subdomain;
        if (job.kind == Kind::slab) free_.push_back(job.buffer);
        busy_ = false;
        changed_.notify_all();
    }
}

bool RunWriter::run(const Job& job) {
    const Subdomain& subdomain = *job.subdomain;
    switch (job.kind) {
    case Kind::open: {
        const H5Plist creation = untimed_creation(H5P_GROUP_CREATE);
        group_ = H5Group(
            H5Gcreate2(file_, subdomain.name.c_str(), H5P_DEFAULT, creation.get(), H5P_DEFAULT));
        if (!group_) return false;
        eps_ = create_complex_dataset(group_.get(), "eps", subdomain);
        mu_ = create_complex_dataset(group_.get(), "mu", subdomain);
        return eps_ && mu_;
    }
    case Kind::slab: {
        const SubdomainOutput& slab = buffers_[job.buffer];
        return write_complex_slab(eps_.get(), false, subdomain, job.x0, job.x1, slab) &&
               write_complex_slab(mu_.get(), true, subdomain, job.x0, job.x1, slab);
    }
    case Kind::close: {
        // The datasets close before their group, and progress is reported only once all three
        // closed.
        const bool closed = eps_.reset() && mu_.reset() && group_.reset();
        if (closed) report_line(progress_fd_, subdomain.name);
        return closed;
    }
    }
    return false;
}

} // namespace orvane
