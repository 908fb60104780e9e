#include "geometry/polygon/slanted_slab_outline.hpp"

#include "common/constants.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvane {

namespace {

// Twice the signed area of (a, b, c).
double orientation(const Vec2& a, const Vec2& b, const Vec2& c) {
    return cross(b - a, c - a);
}

// The two edges of an outline cross at one point inside both, or run along each other in the
// same direction (the outline would go round that stretch twice), beyond a tolerance relative to
// their lengths. Touching, and running back along an edge (where a slab narrows to a line), is
// not crossing.
bool properly_cross(const Vec2& p0, const Vec2& p1, const Vec2& q0, const Vec2& q1) {
    const double lp = norm(p1 - p0), lq = norm(q1 - q0);
    const double margin = EPS_ZERO * lp * lq;
    const double a = orientation(p0, p1, q0), b = orientation(p0, p1, q1);
    const double c = orientation(q0, q1, p0), d = orientation(q0, q1, p1);
    const auto opposite = [margin](double x, double y) {
        return (x > margin && y < -margin) || (x < -margin && y > margin);
    };
    if (opposite(a, b) && opposite(c, d)) return true;
    const bool collinear = std::fabs(a) <= margin && std::fabs(b) <= margin;
    if (!collinear || !(dot(p1 - p0, q1 - q0) > 0)) return false;
    // Overlap of the two along p's direction.
    const Vec2 u = (p1 - p0) / lp;
    const double from = std::max(0.0, std::min(dot(q0 - p0, u), dot(q1 - p0, u)));
    const double to = std::min(lp, std::max(dot(q0 - p0, u), dot(q1 - p0, u)));
    return to - from > EPS_ZERO * std::max(lp, lq);
}

} // namespace

std::string outline_fault(const Polygon& reference, const Polygon& outline, const char* which) {
    const std::ptrdiff_t turned = first_reversed_edge(reference, outline);
    if (turned >= 0)
        return std::string(which) + " turns edge " + std::to_string(turned) +
               " round (the edge shrinks past zero length)";
    // Edges by their lowest u, each compared with the later ones that overlap it along u.
    const std::size_t n = outline.size();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i)
        if (!(outline.vertices[i] == outline.vertex(std::ptrdiff_t(i) + 1))) order.push_back(i);
    const auto low = [&](std::size_t i) {
        return std::min(outline.vertices[i].x, outline.vertex(std::ptrdiff_t(i) + 1).x);
    };
    const auto high = [&](std::size_t i) {
        return std::max(outline.vertices[i].x, outline.vertex(std::ptrdiff_t(i) + 1).x);
    };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return low(a) < low(b); });
    for (std::size_t a = 0; a < order.size(); ++a) {
        const std::size_t i = order[a];
        const Vec2 &p0 = outline.vertices[i], &p1 = outline.vertex(std::ptrdiff_t(i) + 1);
        for (std::size_t b = a + 1; b < order.size() && low(order[b]) <= high(i); ++b) {
            const std::size_t j = order[b];
            const Vec2 &q0 = outline.vertices[j], &q1 = outline.vertex(std::ptrdiff_t(j) + 1);
            if (properly_cross(p0, p1, q0, q1))
                return std::string(which) + " crosses itself (edges " +
                       std::to_string(std::min(i, j)) + " and " + std::to_string(std::max(i, j)) +
                       ")";
        }
    }
    return {};
}

} // namespace orvane
