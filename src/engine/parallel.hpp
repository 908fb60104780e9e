#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <omp.h>
#include <vector>

namespace orvane {

// The axes of a box's loop nest: v (the longest extent; ties go to the later axis), u = v + 1 and
// r = v + 2 (mod 3). v and u are the collapsed outer loops, r runs serially inside.
inline std::array<int, 3> loop_axes(const std::int64_t extent[3]) {
    int v;
    if (extent[0] > extent[1] && extent[0] > extent[2])
        v = 0;
    else if (extent[1] > extent[2])
        v = 1;
    else
        v = 2;
    return {v, (v + 1) % 3, (v + 2) % 3};
}

// Runs body(index) for every index of the box [lo, hi) as a parallel region over the collapsed
// (v, u) loops, on `threads` threads when `parallel` holds and on the calling thread alone
// otherwise. The (v, u) pairs are handed out dynamically in runs of consecutive ones, some eight
// runs a thread: neighbouring rows then mostly fall to one thread, whose per-thread caches meet
// the points they share as they would on one thread (one pair at a time, a thread's caches
// answered half as often on eight threads as on one).
template <typename Body>
void for_each_in_box(const std::int64_t lo[3], const std::int64_t hi[3], std::uint64_t threads,
                     bool parallel, Body&& body) {
    const std::int64_t extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    if (extent[0] <= 0 || extent[1] <= 0 || extent[2] <= 0) return;
    const std::array<int, 3> axes = loop_axes(extent);
    const int v = axes[0], u = axes[1], r = axes[2];
    const std::int64_t v0 = lo[v], v1 = hi[v], u0 = lo[u], u1 = hi[u], r0 = lo[r], r1 = hi[r];
    const int team = parallel && threads > 1 ? static_cast<int>(threads) : 1;
    const std::int64_t rows = (v1 - v0) * (u1 - u0);
    const auto run = static_cast<int>(std::max<std::int64_t>(rows / (8 * team), 1));
#pragma omp parallel for collapse(2) schedule(dynamic, run) num_threads(team)
    for (std::int64_t a = v0; a < v1; ++a)
        for (std::int64_t b = u0; b < u1; ++b)
            for (std::int64_t c = r0; c < r1; ++c) {
                std::int64_t index[3];
                index[v] = a;
                index[u] = b;
                index[r] = c;
                body(index);
            }
}

// Runs of consecutive rows, dealt out as contiguous shares: share t holds runs [first, end) and
// is taken from the front by thread t and from the back by any thread whose own share is done.
// A thread thus walks its rows in their order (its per-thread caches meet what neighbouring rows
// share, as on one thread), and the work left in a slow share still goes to every thread.
class RunShares {
public:
    RunShares(std::int64_t runs, int team) : shares_(static_cast<std::size_t>(team)) {
        for (int t = 0; t < team; ++t) {
            const auto first = static_cast<std::uint64_t>(runs * t / team);
            const auto end = static_cast<std::uint64_t>(runs * (t + 1) / team);
            shares_[static_cast<std::size_t>(t)].range.store(first | end << 32,
                                                             std::memory_order_relaxed);
        }
    }

    // The next run for thread `own`: the front of its share, else the back of the share with
    // the most runs left; -1 when every share is done. A team smaller than asked for takes the
    // shares of the missing threads from the back too.
    std::int64_t next(int own) {
        if (own >= 0 && static_cast<std::size_t>(own) < shares_.size()) {
            const std::int64_t run = take(shares_[static_cast<std::size_t>(own)], true);
            if (run >= 0) return run;
        }
        for (;;) {
            Share* most = nullptr;
            std::uint64_t left = 0;
            for (Share& s : shares_) {
                const std::uint64_t range = s.range.load(std::memory_order_relaxed);
                const std::uint64_t first = range & 0xffffffffu, end = range >> 32;
                if (end > first && end - first > left) {
                    left = end - first;
                    most = &s;
                }
            }
            if (most == nullptr) return -1;
            const std::int64_t run = take(*most, false);
            if (run >= 0) return run;
        }
    }

private:
    struct alignas(64) Share {
        std::atomic<std::uint64_t> range{0}; // first | end << 32
    };

    // The first (front) or last run of a share, or -1 when it holds none.
    static std::int64_t take(Share& s, bool front) {
        std::uint64_t range = s.range.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t first = range & 0xffffffffu, end = range >> 32;
            if (first >= end) return -1;
            const std::uint64_t taken = front ? first : end - 1;
            const std::uint64_t rest = front ? (first + 1) | end << 32 : first | (end - 1) << 32;
            if (s.range.compare_exchange_weak(range, rest, std::memory_order_relaxed))
                return static_cast<std::int64_t>(taken);
        }
    }

    std::vector<Share> shares_;
};

// As `for_each_in_box`, with the (v, u) rows cut into runs of about equal weight, some sixteen a
// thread, dealt out as one contiguous share a thread (`RunShares`): `row_weight`(first, r,
// length) estimates the cost of the row whose first index is `first` (length indexes along axis
// r). Work that gathers in a few rows (the cells around a thin structure) is then shared by
// every thread; with runs of equal row counts, a thread that drew the run holding them finished
// well after the others. And each thread meets the rows of its share in their order: with runs
// handed out one by one, a thread's probe cache answered a fifth less often on eight threads
// than on one. The rows' weights are estimated in parallel first. One thread runs the rows in
// the order `for_each_in_box` does.
template <typename RowWeight, typename Body>
void for_each_in_box_balanced(const std::int64_t lo[3], const std::int64_t hi[3],
                              std::uint64_t threads, bool parallel, RowWeight&& row_weight,
                              Body&& body) {
    const std::int64_t extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    if (extent[0] <= 0 || extent[1] <= 0 || extent[2] <= 0) return;
    const int team = parallel && threads > 1 ? static_cast<int>(threads) : 1;
    if (team == 1) {
        for_each_in_box(lo, hi, threads, false, body);
        return;
    }
    const std::array<int, 3> axes = loop_axes(extent);
    const int v = axes[0], u = axes[1], r = axes[2];
    const std::int64_t width = extent[u], rows = extent[v] * extent[u];
    const auto first_of = [&](std::int64_t row, std::int64_t index[3]) {
        index[v] = lo[v] + row / width;
        index[u] = lo[u] + row % width;
        index[r] = lo[r];
    };
    std::vector<double> sum(static_cast<std::size_t>(rows) + 1, 0.0);
#pragma omp parallel for schedule(static) num_threads(team)
    for (std::int64_t row = 0; row < rows; ++row) {
        std::int64_t index[3];
        first_of(row, index);
        sum[static_cast<std::size_t>(row) + 1] =
            row_weight(static_cast<const std::int64_t*>(index), r, extent[r]);
    }
    for (std::size_t k = 1; k < sum.size(); ++k) sum[k] += sum[k - 1];
    // Run k starts at the first row whose preceding weight reaches k / runs of the whole.
    const std::int64_t runs = std::min<std::int64_t>(rows, 16 * team);
    std::vector<std::int64_t> start(static_cast<std::size_t>(runs) + 1, rows);
    start[0] = 0;
    const double total = sum.back();
    for (std::int64_t k = 1, row = 0; k < runs; ++k) {
        const double share = total * static_cast<double>(k) / static_cast<double>(runs);
        while (row < rows && sum[static_cast<std::size_t>(row)] < share) ++row;
        start[static_cast<std::size_t>(k)] = row;
    }
    RunShares shares(runs, team);
#pragma omp parallel num_threads(team)
    {
        const int own = omp_get_thread_num();
        for (std::int64_t k; (k = shares.next(own)) >= 0;)
            for (std::int64_t row = start[static_cast<std::size_t>(k)];
                 row < start[static_cast<std::size_t>(k) + 1]; ++row) {
                std::int64_t index[3];
                first_of(row, index);
                for (std::int64_t c = lo[r]; c < hi[r]; ++c) {
                    index[r] = c;
                    body(static_cast<const std::int64_t*>(index));
                }
            }
    }
}

} // namespace orvane
