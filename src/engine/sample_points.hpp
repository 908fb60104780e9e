#pragma once

#include <cstddef>
#include <vector>

namespace orvane {

// The fixed random barycentric points of one simplex dimension, made once per run and read-only
// afterwards.
struct SamplePoints {
    int dimension = 0;               // simplex dimension d (3, 2 or 1)
    std::size_t point_count = 0;     // N
    std::size_t probe_count = 0;     // K: the first K points are spread out
    std::vector<double> coordinates; // N * (d + 1) barycentric coordinates, point by point

    std::size_t width() const { return static_cast<std::size_t>(dimension) + 1; }
    const double* point(std::size_t k) const { return coordinates.data() + k * width(); }
};

// The 30 points of the d-simplex (d = 1, 2, 3) from a generator seeded 0, so every run gives the
// same points; the first 8 are ordered to spread out. The generator lives only while they are
// made.
SamplePoints make_sample_points(int dimension);

} // namespace orvane
