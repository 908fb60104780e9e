#include "engine/sample_points.hpp"

#include "common/random.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace orvane {

namespace {

constexpr std::size_t POINT_COUNT = 30;
constexpr std::size_t PROBE_COUNT = 8;
constexpr std::uint32_t SEED = 0u;
// Uniform numbers are kept this far from 0 and 1 before the logarithm.
constexpr double UNIFORM_MARGIN = 1.1920928955078125e-7; // 2^-23

// N uniform points of the simplex as barycentric coordinates: d + 1 exponential variates per
// point, normalised by their sum.
void generate_points(SamplePoints& points) {
    std::mt19937 engine(SEED);
    const std::size_t width = points.width();
    points.coordinates.resize(points.point_count * width);
    for (double& x : points.coordinates) x = uniform_in(0.0, 1.0, engine);
    for (std::size_t k = 0; k < points.point_count; ++k) {
        double* lambda = points.coordinates.data() + k * width;
        double sum = 0.0;
        for (std::size_t j = 0; j < width; ++j) {
            lambda[j] = -std::log(std::clamp(lambda[j], UNIFORM_MARGIN, 1.0 - UNIFORM_MARGIN));
            sum += lambda[j];
        }
        for (std::size_t j = 0; j < width; ++j) lambda[j] /= sum;
    }
}

double squared_distance(const double* a, const double* b, std::size_t width) {
    double s = 0.0;
    for (std::size_t j = 0; j < width; ++j) {
        const double d = a[j] - b[j];
        s += d * d;
    }
    return s;
}

// Farthest-point ordering: the first K points start at the one nearest the centroid and each
// next one is the point farthest from those already taken, so that any prefix up to K covers the
// simplex evenly. The remaining points keep their generation order.
void order_points(SamplePoints& points) {
    const std::size_t n = points.point_count;
    const std::size_t k_count = points.probe_count;
    if (k_count == 0 || k_count >= n) return;
    const std::size_t width = points.width();

    const std::vector<double> centroid(width, 1.0 / static_cast<double>(width));
    std::size_t current = 0;
    double nearest = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = squared_distance(points.point(i), centroid.data(), width);
        if (d < nearest) {
            nearest = d;
            current = i;
        }
    }

    std::vector<double> smallest(n, std::numeric_limits<double>::max());
    std::vector<bool> marked(n, false);
    std::vector<double> ordered;
    ordered.reserve(points.coordinates.size());
    for (std::size_t taken = 0; taken < k_count; ++taken) {
        ordered.insert(ordered.end(), points.point(current), points.point(current) + width);
        marked[current] = true;
        const std::size_t last = current;
        double farthest = -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (marked[i]) continue;
            const double d = squared_distance(points.point(i), points.point(last), width);
            if (d < smallest[i]) smallest[i] = d;
            if (smallest[i] > farthest) {
                farthest = smallest[i];
                current = i;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!marked[i]) ordered.insert(ordered.end(), points.point(i), points.point(i) + width);
    points.coordinates = std::move(ordered);
}

} // namespace

SamplePoints make_sample_points(int dimension) {
    SamplePoints points;
    points.dimension = dimension;
    points.point_count = POINT_COUNT;
    points.probe_count = PROBE_COUNT;
    generate_points(points);
    order_points(points);
    return points;
}

} // namespace orvane
