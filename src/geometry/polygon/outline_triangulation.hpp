#pragma once

#include "geometry/vec.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Triangles covering a closed outline exactly.
struct OutlineTriangulation {
    // The outline's vertices in their order, followed by the points the triangulation added on
    // the outline's edges.
    std::vector<Vec2> vertices;
    // Index triples into `vertices`, counter-clockwise.
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // Empty on success; otherwise why the outline could not be triangulated (the lists are then
    // empty).
    std::string error;
};

// A conforming constrained Delaunay triangulation of the closed outline (its edges are split
// where needed so that every piece is a Delaunay edge), without the triangles outside it. An
// outline that encloses no area (fewer than three distinct vertices, or all on one line) gives no
// triangles. Edges that cross each other make it fail. Never throws.
OutlineTriangulation triangulate_outline(std::span<const Vec2> outline);

} // namespace orvane
