#include "geometry/polygon/slanted_slab_caps.hpp"

#include "geometry/polygon/outline_triangulation.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace orvane::slab_mesh {

namespace {

// One cap: the outline walked along the walls' cap sides, with every point a wall put on them.
struct CapOutline {
    std::vector<Vec2> vertices;
    std::vector<std::size_t> wall; // the wall whose cap side runs from vertex k to vertex k + 1
};

Vec2 plane_point(const Vec3& p) {
    return {p.x, p.y};
}

// The cap at the bottom (side 0 of each wall, walked forwards) or the top (side 2, backwards).
CapOutline cap_outline(const std::vector<Wall>& walls, bool top) {
    CapOutline cap;
    for (std::size_t i = 0; i < walls.size(); ++i) {
        const Wall& w = walls[i];
        const int side = top ? 2 : 0;
        if (w.degenerate_side(side)) continue;
        std::vector<Vec3> inside = w.points_inside(side);
        if (top) std::reverse(inside.begin(), inside.end());
        cap.vertices.push_back(plane_point(top ? w.corner(3) : w.corner(0)));
        cap.wall.push_back(i);
        for (const Vec3& p : inside) {
            cap.vertices.push_back(plane_point(p));
            cap.wall.push_back(i);
        }
    }
    return cap;
}

// What the cap's triangulation made of the outline edge from vertex k to vertex k + 1.
struct CapEdge {
    bool covered = false;    // it is a boundary edge (split or not) of the cap's triangles
    std::vector<Vec2> added; // the points the triangulation put on it, in order
};

// Follows the boundary of the cap's triangles from each outline vertex along its edge.
std::vector<CapEdge> cap_edges(const CapOutline& cap, const OutlineTriangulation& t) {
    const std::size_t m = cap.vertices.size();
    std::vector<CapEdge> result(m);
    // Directed edges of the triangles; a boundary edge has no reverse.
    std::unordered_map<std::uint64_t, int> edges;
    const auto key = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; };
    for (const auto& tri : t.triangles)
        for (int k = 0; k < 3; ++k) ++edges[key(tri[k], tri[(k + 1) % 3])];
    std::unordered_multimap<std::uint32_t, std::uint32_t> next;
    for (const auto& [e, count] : edges) {
        const auto a = static_cast<std::uint32_t>(e >> 32), b = static_cast<std::uint32_t>(e);
        if (!edges.count(key(b, a))) next.insert({a, b});
    }
    for (std::size_t k = 0; k < m; ++k) {
        const Vec2& end = cap.vertices[(k + 1) % m];
        const Vec2 direction = end - cap.vertices[k];
        // The boundary edge leaving the current point along the outline edge (where the
        // outline touches itself a vertex has more than one).
        std::uint32_t at = static_cast<std::uint32_t>(k);
        for (std::size_t step = 0; step <= t.vertices.size(); ++step) {
            std::uint32_t best = at;
            double along = 1 - 1e-9;
            const auto [lo, hi] = next.equal_range(at);
            for (auto it = lo; it != hi; ++it) {
                const Vec2 d = t.vertices[it->second] - t.vertices[at];
                const double c = dot(d, direction) / (norm(d) * norm(direction));
                if (c > along) best = it->second, along = c;
            }
            if (best == at) break;
            if (best < m) {
                result[k].covered = t.vertices[best] == end;
                break;
            }
            result[k].added.push_back(t.vertices[best]);
            at = best;
        }
    }
    return result;
}

} // namespace

std::string add_cap(std::vector<Wall>& walls, bool is_top, double w, std::vector<Triangle>& out) {
    auto at = [](const Vec2& p, double h) { return Vec3{p.x, p.y, h}; };
    const CapOutline cap = cap_outline(walls, is_top);
    const OutlineTriangulation t = triangulate_outline(cap.vertices);
    if (!t.error.empty()) return t.error;
    for (const auto& tri : t.triangles) {
        const Vec3 a = at(t.vertices[tri[0]], w), b = at(t.vertices[tri[1]], w),
                   c = at(t.vertices[tri[2]], w);
        if (is_top)
            out.emplace_back(a, b, c);
        else
            out.emplace_back(c, b, a); // facing -w
    }
    // A cap side that no cap triangle borders lies where the cap narrowed to a line, on the
    // cap side of another wall running the other way: those walls share their points.
    const int side = is_top ? 2 : 0;
    std::vector<bool> open(walls.size(), false);
    const std::vector<CapEdge> edges = cap_edges(cap, t);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (!edges[k].covered) open[cap.wall[k]] = true;
        std::vector<Vec3> added;
        for (const Vec2& p : edges[k].added) added.push_back(at(p, w));
        walls[cap.wall[k]].merge_side(side, added);
    }
    std::vector<Vec3> shared;
    const auto add_shared = [&](const Vec3& p, double close) {
        for (const Vec3& q : shared)
            if (norm(q - p) <= close) return;
        shared.push_back(p);
    };
    for (std::size_t i = 0; i < walls.size(); ++i) {
        if (!open[i]) continue;
        const Wall& wall = walls[i];
        const double close = Wall::SAME_POINT * norm(wall.corner(side + 1) - wall.corner(side));
        add_shared(wall.corner(side), close);
        add_shared(wall.corner(side + 1), close);
        for (const Vec3& p : wall.points_inside(side)) add_shared(p, close);
    }
    for (std::size_t i = 0; i < walls.size(); ++i) {
        if (!open[i]) continue;
        std::vector<Vec3> on_side;
        for (const Vec3& p : shared)
            if (walls[i].lies_inside(side, p)) on_side.push_back(p);
        walls[i].merge_side(side, on_side);
    }
    return {};
}

} // namespace orvane::slab_mesh
