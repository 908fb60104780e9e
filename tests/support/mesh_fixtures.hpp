#pragma once

// Closed triangle surfaces for the mesh tests, built from corner lists so that every shared edge
// has exactly equal end points.

#include "geometry/mesh/triangle.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <vector>

namespace orvane::test {

using Corners = std::array<Vec3, 3>;

inline std::vector<Triangle> to_triangles(const std::vector<Corners>& list) {
    std::vector<Triangle> out;
    out.reserve(list.size());
    for (const Corners& c : list) out.emplace_back(c[0], c[1], c[2]);
    return out;
}

// The same faces with every corner order reversed: normals point inward.
inline std::vector<Corners> reversed(std::vector<Corners> list) {
    for (Corners& c : list) std::swap(c[1], c[2]);
    return list;
}

// A closed prism between two rings of corners (same count, counter-clockwise seen from +z, the
// bottom ring below the top one): each wall a quad split along one diagonal, the caps fans from
// their first corner (so the rings must be convex, or star-shaped about that corner).
inline std::vector<Corners> ring_prism(const std::vector<Vec3>& bottom,
                                       const std::vector<Vec3>& top) {
    std::vector<Corners> out;
    const std::size_t n = bottom.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + 1) % n;
        out.push_back({bottom[i], bottom[k], top[k]});
        out.push_back({top[k], top[i], bottom[i]});
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        out.push_back({bottom[0], bottom[i + 1], bottom[i]}); // facing -z
        out.push_back({top[0], top[i], top[i + 1]});          // facing +z
    }
    return out;
}

inline std::vector<Vec3> square_ring(double lo, double hi, double z) {
    return {{lo, lo, z}, {hi, lo, z}, {hi, hi, z}, {lo, hi, z}};
}

// The box [lo, hi] as 12 outward triangles.
inline std::vector<Corners> box_corners(const Vec3& lo, const Vec3& hi) {
    return ring_prism(
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}});
}

// The unit square extruded over w in [-L/2, L/2] with walls leaning inward by tan_angle: the
// bottom square grown by (L/2) tan_angle, the top one shrunk by as much.
inline std::vector<Corners> square_frustum(double length, double tan_angle) {
    const double g = 0.5 * length * tan_angle;
    return ring_prism(square_ring(-g, 1 + g, -0.5 * length), square_ring(g, 1 - g, 0.5 * length));
}

// An L-shaped prism over z in [0, 1]: the non-convex outline (0,0) (2,0) (2,1) (1,1) (1,2) (0,2),
// as two boxes' worth of walls and caps split at the reflex corner.
inline std::vector<Corners> l_prism() {
    const std::vector<std::array<double, 2>> outline = {{0, 0}, {2, 0}, {2, 1},
                                                        {1, 1}, {1, 2}, {0, 2}};
    std::vector<Corners> out;
    const std::size_t n = outline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = outline[i];
        const auto& b = outline[(i + 1) % n];
        out.push_back({Vec3{a[0], a[1], 0}, Vec3{b[0], b[1], 0}, Vec3{b[0], b[1], 1}});
        out.push_back({Vec3{b[0], b[1], 1}, Vec3{a[0], a[1], 1}, Vec3{a[0], a[1], 0}});
    }
    // Caps: fans from the reflex corner (1, 1), which sees the whole outline.
    const Vec3 hub0{1, 1, 0}, hub1{1, 1, 1};
    for (std::size_t i = 4; i < n + 2; ++i) {
        const auto& a = outline[i % n];
        const auto& b = outline[(i + 1) % n];
        out.push_back({hub0, Vec3{b[0], b[1], 0}, Vec3{a[0], a[1], 0}});
        out.push_back({hub1, Vec3{a[0], a[1], 1}, Vec3{b[0], b[1], 1}});
    }
    return out;
}

// The unit sphere about the origin, an icosahedron whose faces are split `levels` times into
// four (20 * 4^levels triangles). A midpoint depends only on its two end points, so neighbouring
// faces share their corners exactly.
inline std::vector<Corners> icosphere(int levels, double radius = 1.0, const Vec3& centre = {}) {
    const double p = (1 + std::sqrt(5.0)) / 2;
    const Vec3 v[12] = {{-1, p, 0},  {1, p, 0},  {-1, -p, 0}, {1, -p, 0}, {0, -1, p},  {0, 1, p},
                        {0, -1, -p}, {0, 1, -p}, {p, 0, -1},  {p, 0, 1},  {-p, 0, -1}, {-p, 0, 1}};
    const int f[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                          {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                          {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                          {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    auto unit = [](const Vec3& a) { return a / norm(a); };
    auto middle = [&](const Vec3& a, const Vec3& b) { return unit(a + b); }; // a + b == b + a
    std::vector<Corners> faces;
    for (const auto& t : f) faces.push_back({unit(v[t[0]]), unit(v[t[1]]), unit(v[t[2]])});
    for (int l = 0; l < levels; ++l) {
        std::vector<Corners> finer;
        finer.reserve(4 * faces.size());
        for (const Corners& c : faces) {
            const Vec3 ab = middle(c[0], c[1]), bc = middle(c[1], c[2]), ca = middle(c[2], c[0]);
            finer.push_back({c[0], ab, ca});
            finer.push_back({ab, c[1], bc});
            finer.push_back({ca, bc, c[2]});
            finer.push_back({ab, bc, ca});
        }
        faces = std::move(finer);
    }
    for (Corners& c : faces)
        for (Vec3& x : c) x = centre + radius * x;
    return faces;
}

// The "TriangleMesh" geometry object of a corner list.
inline nlohmann::json mesh_json(const std::vector<Corners>& list) {
    nlohmann::json vectors = nlohmann::json::array();
    for (const Corners& c : list) {
        nlohmann::json tri = nlohmann::json::array();
        for (const Vec3& x : c) tri.push_back({x.x, x.y, x.z});
        vectors.push_back(tri);
    }
    return {{"type", "TriangleMesh"}, {"vectors", vectors}};
}

} // namespace orvane::test
