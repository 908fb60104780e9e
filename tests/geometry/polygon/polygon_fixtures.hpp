#pragma once

#include "geometry/polygon/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {

inline Polygon unit_square() {
    return Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
}

// The L-shape of side 2 with its notch at (1, 1).
inline Polygon l_shape() {
    return Polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
}

// A simple counter-clockwise outline of n vertices: star-shaped about `centre`, at sorted random
// angles and random radii in [0.25, 1] * radius.
inline Polygon random_star(std::size_t n, std::mt19937& engine, Vec2 centre = {0, 0},
                           double radius = 1.0) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(n);
    for (double& a : angles) a = 6.283185307179586 * unit(engine);
    std::sort(angles.begin(), angles.end());
    std::vector<Vec2> v;
    for (const double a : angles) {
        const double r = radius * (0.25 + 0.75 * unit(engine));
        v.push_back(centre + r * Vec2{std::cos(a), std::sin(a)});
    }
    return Polygon(std::move(v));
}

// A convex outline of n >= 5 vertices on the unit circle with arcs on some edges: outward
// bulges up to 1, inward ones down to -0.3, so that no two edges cross.
inline Polygon random_arc_polygon(std::size_t n, std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vec2> v;
    std::vector<double> bulges;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * (static_cast<double>(i) + 0.6 * unit(engine)) /
                         static_cast<double>(n);
        v.push_back({std::cos(a), std::sin(a)});
        const double pick = unit(engine);
        bulges.push_back(pick < 0.3 ? 0.0 : (pick < 0.6 ? -0.3 * unit(engine) : unit(engine)));
    }
    return Polygon(std::move(v), bulges);
}

// A convex counter-clockwise outline: `corners` points on an ellipse of semi-axes 1.5 and 1 about
// the origin, about half of them cut off by a short edge, which an inward offset makes vanish
// first.
inline Polygon random_cut_convex(std::size_t corners, std::mt19937& engine) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vec2> c;
    for (std::size_t i = 0; i < corners; ++i) {
        const double a = 6.283185307179586 * (static_cast<double>(i) + 0.7 * unit(engine)) /
                         static_cast<double>(corners);
        c.push_back({1.5 * std::cos(a), std::sin(a)});
    }
    std::vector<Vec2> v;
    for (std::size_t i = 0; i < corners; ++i) {
        if (unit(engine) < 0.5) {
            v.push_back(c[i]);
            continue;
        }
        const Vec2 before = c[(i + corners - 1) % corners], after = c[(i + 1) % corners];
        const double cut = 0.02 + 0.1 * unit(engine);
        v.push_back(c[i] + cut * (before - c[i]) / norm(before - c[i]));
        v.push_back(c[i] + cut * (after - c[i]) / norm(after - c[i]));
    }
    return Polygon(std::move(v));
}

// The largest signed distance of s from the lines of a convex outline's edges, each moved
// outward by delta: s lies inside the offset outline exactly when it is negative.
inline double moved_line_distance(const Polygon& p, const Vec2& s, double delta) {
    double worst = -1e300;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(p.size()); ++i) {
        const Vec2 e = p.vertex(i + 1) - p.vertex(i);
        worst = std::max(worst, cross(s - p.vertex(i), e) / norm(e) - delta);
    }
    return worst;
}

inline std::string show(const Vec2& p) {
    std::ostringstream s;
    s.precision(17);
    s << "(" << p.x << ", " << p.y << ")";
    return s.str();
}

} // namespace orvane::test
