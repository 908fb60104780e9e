#pragma once

#include "geometry/vec.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

// Axis-aligned box: min x, y, z then max x, y, z. The empty box has min = +largest and
// max = -largest, so that including a point or a box into it gives that point or box.
struct Bounds3 {
    double min[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::max()};
    double max[3] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                     -std::numeric_limits<double>::max()};

    static Bounds3 empty() { return {}; }
    static Bounds3 from(double x0, double y0, double z0, double x1, double y1, double z1) {
        Bounds3 b;
        b.min[0] = x0, b.min[1] = y0, b.min[2] = z0;
        b.max[0] = x1, b.max[1] = y1, b.max[2] = z1;
        return b;
    }
    static Bounds3 from(const Vec3& lo, const Vec3& hi) {
        return from(lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    }

    // No point lies in it (some axis has min > max).
    bool is_empty() const {
        return !(min[0] <= max[0]) || !(min[1] <= max[1]) || !(min[2] <= max[2]);
    }
    Vec3 lower() const { return {min[0], min[1], min[2]}; }
    Vec3 upper() const { return {max[0], max[1], max[2]}; }
    Vec3 centre() const {
        return {0.5 * (min[0] + max[0]), 0.5 * (min[1] + max[1]), 0.5 * (min[2] + max[2])};
    }
    double extent(int axis) const { return max[axis] - min[axis]; }
    double largest_extent() const { return std::max({extent(0), extent(1), extent(2)}); }

    void include(const double p[3]) {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < min[i]) min[i] = p[i];
            if (p[i] > max[i]) max[i] = p[i];
        }
    }
    void include(const Vec3& p) {
        const double q[3] = {p.x, p.y, p.z};
        include(q);
    }
    // Per axis the smaller minimum and the larger maximum: an empty box adds nothing.
    void include(const Bounds3& o) {
        for (int i = 0; i < 3; ++i) {
            if (o.min[i] < min[i]) min[i] = o.min[i];
            if (o.max[i] > max[i]) max[i] = o.max[i];
        }
    }

    // p lies in the box widened by t on every side.
    bool contains(const Vec3& p, double t = 0.0) const {
        for (int i = 0; i < 3; ++i)
            if (!(min[i] - t <= p[i] && p[i] <= max[i] + t)) return false;
        return true;
    }
    // The two boxes, each widened by t, share a point.
    bool overlaps(const Bounds3& o, double t = 0.0) const {
        for (int i = 0; i < 3; ++i)
            if (!(min[i] - t <= o.max[i] && o.min[i] <= max[i] + t)) return false;
        return true;
    }
    // Signed distance from p to the box's surface: Euclidean outside, minus the distance to the
    // nearest face inside.
    double signed_distance(const Vec3& p) const {
        double outside = 0.0, largest = -std::numeric_limits<double>::max();
        for (int i = 0; i < 3; ++i) {
            const double half = 0.5 * (max[i] - min[i]);
            const double s = std::fabs(p[i] - 0.5 * (min[i] + max[i])) - half;
            if (s > 0.0) outside += s * s;
            largest = std::max(largest, s);
        }
        return std::sqrt(outside) + std::min(largest, 0.0);
    }
    Bounds3 padded(double t) const {
        Bounds3 b = *this;
        for (int i = 0; i < 3; ++i) b.min[i] -= t, b.max[i] += t;
        return b;
    }
};

// The smallest box holding both.
inline Bounds3 united(Bounds3 a, const Bounds3& b) {
    a.include(b);
    return a;
}

// Per axis the larger minimum and the smaller maximum (possibly crossed).
inline Bounds3 intersected(const Bounds3& a, const Bounds3& b) {
    Bounds3 r;
    for (int i = 0; i < 3; ++i) {
        r.min[i] = std::max(a.min[i], b.min[i]);
        r.max[i] = std::min(a.max[i], b.max[i]);
    }
    return r;
}

// The 2D counterpart of Bounds3 (min u, v then max u, v), for outlines in a plane.
struct Bounds2 {
    double min[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double max[2] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};

    static Bounds2 empty() { return {}; }
    static Bounds2 from(double u0, double v0, double u1, double v1) {
        Bounds2 b;
        b.min[0] = u0, b.min[1] = v0;
        b.max[0] = u1, b.max[1] = v1;
        return b;
    }

    bool is_empty() const { return !(min[0] <= max[0]) || !(min[1] <= max[1]); }
    double extent(int axis) const { return max[axis] - min[axis]; }

    void include(const Vec2& p) {
        for (int i = 0; i < 2; ++i) {
            if (p[i] < min[i]) min[i] = p[i];
            if (p[i] > max[i]) max[i] = p[i];
        }
    }
    void include(const Bounds2& o) {
        include(Vec2{o.min[0], o.min[1]});
        include(Vec2{o.max[0], o.max[1]});
    }
    bool contains(const Vec2& p, double t = 0.0) const {
        for (int i = 0; i < 2; ++i)
            if (!(min[i] - t <= p[i] && p[i] <= max[i] + t)) return false;
        return true;
    }
};

} // namespace orvane
