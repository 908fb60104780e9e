#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <omp.h>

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

} // namespace orvane
