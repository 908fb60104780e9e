#pragma once

#include "geometry/polygon/outline_slabs.hpp"
#include "geometry/polygon/polygon.hpp"
#include "geometry/spatial/edge_quadtree.hpp"
#include "geometry/surface.hpp"
#include "geometry/vec.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// The straight outline `polygon` offset by delta along `directions` (vertex i at
// vertex i + delta * directions[i], as `offset_polygon` builds it), read in place so that a
// query at any height allocates nothing. The polygon's arcs are not part of it.
struct OffsetOutline {
    const Polygon& polygon;
    const std::vector<Vec2>& directions;
    double delta;
};

// Point queries on an outline. s is the query point and t the tolerance, both in the outline's
// plane; a surface answer's distance is signed, negative inside, and it is ambiguous when another
// edge next to the nearest one is as near within t. The indexed forms take an `EdgeQuadtree`
// built over the same vertices and apply to outlines without arcs with at least one vertex.

// Whether s lies on the straight cap edge `edge` (from vertex edge to vertex edge + 1) that runs
// along u or v, farther than t from both its ends; `edge_axis` is 0 along u, 1 along v.
bool axis_aligned_edge_hit(const Polygon& polygon, std::size_t edge, const Vec2& s, double t,
                           int& edge_axis);

// Inside by the crossing count of the ray towards +u, or within t of an edge.
bool contains_point(const Polygon& polygon, const Vec2& s, double t);
bool contains_point(const OffsetOutline& outline, const Vec2& s, double t);

// The outward direction at the nearest point (not normalised: at the length of the edge's own
// normal, an edge's length or an arc's radius). Where the nearest point is a vertex shared by two
// edges, the edge the point lies more squarely in front of gives the sign, and the direction is
// the line from the vertex through the point, along which the distance grows.
SheetSurface nearest_edge(const Polygon& polygon, const Vec2& s, double t);
SheetSurface nearest_edge(const OffsetOutline& outline, const Vec2& s, double t);
// The same answer, the search over `stored_index` (an index over the outline's stored polygon)
// finding an edge whose distance lets the scan pass over most others.
SheetSurface nearest_edge(const OffsetOutline& outline, const Vec2& s, double t,
                          const EdgeQuadtree& stored_index);

// The edge the index finds nearest, or one of its neighbours where s lies in front of the shared
// vertex more squarely from that neighbour.
std::size_t refine_nearest_edge(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index);

SheetSurface nearest_edge_indexed(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index,
                                  double t);

bool contains_indexed(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index, double t);

// The same two answers through slabs over the same polygon, reading only the edges of s's slab.
// `contains_point` takes slabs built for CROSSINGS and keeps the full count's answer bit for bit
// (every edge that could flip it or hold s lies in the slab) while |t| is within a quarter of
// their margin. `contains_indexed` takes slabs built for NEAREST_SIDE: on a sided outline, where
// s lies farther than a band somewhat wider than t from every edge, the crossing count gives the
// side the nearest edge would; nearer, and on an outline that is not sided, the search answers.
bool contains_point(const Polygon& polygon, const Vec2& s, double t, const OutlineSlabs& slabs);
bool contains_indexed(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index,
                      const OutlineSlabs& slabs, double t);

// Whether s lies inside a sided outline (slabs built for NEAREST_SIDE) with every edge farther
// than d, so that `nearest_edge_indexed` there gives a distance below -d; false where the slabs
// cannot tell (d beyond half their margin, s beyond their reach, an outline that is not sided).
bool inside_beyond_edges(const Polygon& polygon, const Vec2& s, const OutlineSlabs& slabs,
                         double d);

// `nearest_edge_indexed` on the outline offset by delta, with the edge chosen on the stored one.
// The side and the unit direction come from the stored edge applied at its moved start, so that
// an edge the offset has shrunk past zero length still tells inside from outside.
SheetSurface nearest_edge_offset(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index,
                                 const std::vector<Vec2>& directions, double delta, double t);

} // namespace orvane
