#pragma once

#include <algorithm>
#include <array>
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

// As `for_each_in_box`, with the (v, u) rows handed out in runs of about equal weight, some
// eight runs a thread: `row_weight`(first, r, length) estimates the cost of the row whose first
// index is `first` (length indexes along axis r). Work that gathers in a few rows (the cells
// around a thin structure) is then shared by every thread; with runs of equal row counts, a
// thread that drew the run holding them finished well after the others. The rows' weights are
// estimated in parallel first. One thread runs the rows in the order `for_each_in_box` does.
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
    const std::int64_t runs = std::min<std::int64_t>(rows, 8 * team);
    std::vector<std::int64_t> start(static_cast<std::size_t>(runs) + 1, rows);
    start[0] = 0;
    const double total = sum.back();
    for (std::int64_t k = 1, row = 0; k < runs; ++k) {
        const double share = total * static_cast<double>(k) / static_cast<double>(runs);
        while (row < rows && sum[static_cast<std::size_t>(row)] < share) ++row;
        start[static_cast<std::size_t>(k)] = row;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (std::int64_t k = 0; k < runs; ++k)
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

} // namespace orvane
