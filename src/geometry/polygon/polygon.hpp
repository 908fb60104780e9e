#pragma once

#include "geometry/bounds.hpp"
#include "geometry/polygon/arc_edge.hpp"
#include "geometry/vec.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace orvane {

// An outline in the (u, v) plane. Edge i runs from vertex i to vertex (i + 1) mod n; the closing
// edge is implied. `arcs` is empty when every edge is straight, otherwise it holds one record per
// edge, kept in step with `vertices` by every operation below. The slabs keep their outlines
// counter-clockwise, so the interior lies to the left of each edge and the right-hand normal
// (e.v, -e.u) of an edge direction e points outward.
struct Polygon {
    std::vector<Vec2> vertices;
    std::vector<ArcEdge> arcs;

    Polygon() = default;
    explicit Polygon(std::vector<Vec2> vertices) : vertices(std::move(vertices)) {}
    // Edge i is an arc when |bulges[i]| >= 2^-23; a missing bulge counts as 0 and surplus ones
    // are ignored. No arc records are kept when every edge is straight.
    Polygon(std::vector<Vec2> vertices, const std::vector<double>& bulges);

    std::size_t size() const { return vertices.size(); }
    bool empty() const { return vertices.empty(); }
    // Some edge is an arc (records may remain after the clean-up removed every arc).
    bool has_arcs() const {
        for (const ArcEdge& arc : arcs)
            if (arc.is_arc) return true;
        return false;
    }
    bool is_arc(std::size_t edge) const { return !arcs.empty() && arcs[edge].is_arc; }
    // Vertex i taken cyclically, for any i (negative included).
    const Vec2& vertex(std::ptrdiff_t i) const {
        const auto n = static_cast<std::ptrdiff_t>(vertices.size());
        return vertices[static_cast<std::size_t>(((i % n) + n) % n)];
    }
};

// Drops every vertex within 2^-23 of the last kept one, and the last vertex when it lies within
// 2^-23 of the first. The record of an emptied edge gives way to that of the edge after it.
void remove_duplicate_vertices(Polygon& polygon);

// Signed area, counting the segment between each arc and its chord.
double signed_area(const Polygon& polygon);

// Reverses a clockwise outline (negative `signed_area`), negating the bulges of the arcs, which
// then retrace the same curves. Returns true when it reversed.
bool make_counterclockwise(Polygon& polygon);

// No right turn anywhere (collinear vertices allowed, arcs ignored). A clockwise outline is not
// convex in this sense.
bool is_convex_ccw(const Polygon& polygon);

// Per vertex, the vector along which moving the vertex by delta moves both adjacent straight
// edges parallel to themselves by delta along their outward normals (mitered corners).
std::vector<Vec2> miter_directions(const Polygon& polygon);

// Vertex i moved by delta * directions[i]; no arcs. A positive delta grows a ccw outline.
Polygon offset_polygon(const Polygon& polygon, const std::vector<Vec2>& directions, double delta);

// The parallel offset of a convex ccw outline by delta, exact also where edges vanish: edges
// that a shrinking offset would turn round are dropped and their neighbours extended to meet.
// Empty when the outline shrinks away.
Polygon convex_offset(const Polygon& polygon, const std::vector<Vec2>& directions, double delta);

// How far a convex ccw outline can be shrunk before it vanishes: the radius of the largest
// circle inside it (0 for fewer than three vertices).
double convex_inradius(const Polygon& polygon, const std::vector<Vec2>& directions);

// The first edge of `moved` whose direction is opposite to that of the same edge of `original`
// (same vertex count, vertex i of one coming from vertex i of the other), or -1.
std::ptrdiff_t first_reversed_edge(const Polygon& original, const Polygon& moved);

// Makes vertices that lie within 2^-23 of their predecessor along the outline exactly equal to
// it, without changing the vertex count.
void snap_coincident_vertices(Polygon& polygon);

// Interior angle at each vertex of a ccw outline, in [0, 2pi): pi/2 at a convex right angle,
// 3pi/2 at a reflex one, pi where the edges run on straight.
std::vector<double> interior_angles(const Polygon& polygon);

// Box of the vertices and of the arcs.
Bounds2 polygon_bounds(const Polygon& polygon);

} // namespace orvane
