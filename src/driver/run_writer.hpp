#pragma once

#include "driver/subdomain.hpp"
#include "engine/pipeline.hpp"
#include "hdf5/hdf5_handle.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// Writes the subdomains of a run into the output file on a thread of its own, in the order they
// are handed over: each subdomain's group and datasets, its slabs, then the closing of both and
// its progress line. The computation hands a slab over by swapping it for a free buffer of the
// writer's, and waits only when every buffer is still queued; so the writes overlap the
// computation of later slabs and of later subdomains. From construction until `finish` (or the
// destructor) only the writer's thread calls the library.
//
// A failed write ends the writing: later jobs are dropped, and `failed` names the first
// subdomain that could not be written. The file must outlive the writer.
class RunWriter final : public SlabSink {
public:
    // `buffers`: how many handed-over slabs may wait at once (at least one); `progress_fd` gets
    // each subdomain's name once its group is closed (none when negative).
    RunWriter(hid_t file, std::size_t buffers, int progress_fd);
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;
    // Drops what is still queued and waits for the job in progress.
    ~RunWriter();

    // Starts the slabs of `subdomain`, which must outlive the writer; `close` ends them.
    void open(const Subdomain& subdomain);
    void take(std::int64_t x0, std::int64_t x1, SubdomainOutput& slab) override;
    void close();

    // The first subdomain that could not be written so far, or nullptr.
    const Subdomain* failed() const;
    // Waits for every queued job; then as `failed`.
    const Subdomain* finish();

private:
    enum class Kind : std::uint8_t { open, slab, close };
    struct Job {
        Kind kind;
        const Subdomain* subdomain;
        std::int64_t x0 = 0, x1 = 0;
        std::size_t buffer = 0;
    };

    void push(const Job& job);
    void work();
    // Runs one job on the writer's thread; false when it fails.
    bool run(const Job& job);

    const hid_t file_;
    const int progress_fd_;
    const Subdomain* current_ = nullptr; // the subdomain whose slabs are handed over now

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::vector<SubdomainOutput> buffers_;
    std::vector<std::size_t> free_; // buffers that no queued job holds
    bool stopping_ = false;
    bool busy_ = false; // a job is running
    const Subdomain* failed_ = nullptr;

    // The writer thread's own: the open subdomain's group and datasets.
    H5Group group_;
    H5Dataset eps_, mu_;

    std::thread thread_; // last: it starts once the rest is built
};

} // namespace orvane
