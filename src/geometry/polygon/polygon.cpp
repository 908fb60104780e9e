/*
 * Builds closed 2D outlines with optional arc edges, cleans and orients them, measures them, and
 * offsets them along their edge normals. The cleaning and orienting routines rewrite vertices and
 * arc records together, because record i describes the edge that starts at vertex i. Offsetting
 * takes two steps: miter_directions gives one vector per vertex, then offset_polygon or
 * convex_offset scales those vectors by a distance. convex_inradius searches over convex_offset,
 * which in turn uses first_reversed_edge to tell whether a plain vertex shift is enough. Offset
 * results carry no arcs.
 */
#include "geometry/polygon/polygon.hpp"

#include "common/constants.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

std::vector<ArcEdge> arcs_from_bulges(const std::vector<Vec2>& vertices,
                                      const std::vector<double>& bulges) {
    const std::size_t n = vertices.size();
    bool any = false;
    for (std::size_t i = 0; i < n && i < bulges.size(); ++i)
        any = any || std::fabs(bulges[i]) >= EPS_ZERO;
    std::vector<ArcEdge> arcs;
    if (!any) return arcs;
    // From here on there is one record per edge; straight edges keep a default record so that
    // indices still match the vertices.
    arcs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double b = i < bulges.size() ? bulges[i] : 0.0;
        if (std::fabs(b) >= EPS_ZERO)
            arcs[i] = arc_from_bulge(vertices[i], vertices[(i + 1) % n], b);
    }
    return arcs;
}

// A vector shorter than EPS_ZERO is divided by EPS_ZERO instead of its length, so a zero vector
// stays zero and nothing divides by 0.
Vec2 unit_or_zero(const Vec2& e) {
    return e / std::max(EPS_ZERO, norm(e));
}

// A point on both lines, each given by a point and a direction; `fallback` when they are
// parallel.
Vec2 line_intersection(const Vec2& a, const Vec2& ea, const Vec2& b, const Vec2& eb,
                       const Vec2& fallback) {
    const double denominator = cross(ea, eb);
    if (denominator == 0.0) return fallback;
    // Solves cross(a + s * ea - b, eb) = 0 for s. Nearly parallel lines can overflow the quotient,
    // hence the finite check below.
    const double s = cross(b - a, eb) / denominator;
    return std::isfinite(s) ? a + s * ea : fallback;
}

} // namespace

// The arcs are computed from the member `vertices`, not from the moved-from `v`; this relies on
// `vertices` being declared before `arcs` in the struct.
Polygon::Polygon(std::vector<Vec2> v, const std::vector<double>& bulges)
    : vertices(std::move(v)), arcs(arcs_from_bulges(vertices, bulges)) {}

void remove_duplicate_vertices(Polygon& polygon) {
    auto& v = polygon.vertices;
    auto& arcs = polygon.arcs;
    const std::size_t n = v.size();
    if (n < 2) return;
    std::size_t kept = 1;
    for (std::size_t j = 1; j < n; ++j) {
        if (norm(v[j] - v[kept - 1]) < EPS_ZERO) {
            // Edge kept - 1 has shrunk to nothing and the surviving vertex now starts edge j, so
            // it takes that record. With A, A', B and A' on A, record 0 becomes the old record 1,
            // the one for the edge to B.
            if (!arcs.empty()) arcs[kept - 1] = arcs[j];
            continue;
        }
        v[kept] = v[j];
        if (!arcs.empty()) arcs[kept] = arcs[j];
        ++kept;
    }
    v.resize(kept);
    if (!arcs.empty()) arcs.resize(kept);
    if (kept >= 2 && norm(v.front() - v.back()) < EPS_ZERO) {
        // The dropped vertex started the closing edge, now without length, so its record goes too;
        // the edge before it then ends at the first vertex.
        v.pop_back();
        if (!arcs.empty()) arcs.pop_back();
    }
}

double signed_area(const Polygon& polygon) {
    const std::size_t n = polygon.size();
    double twice = 0.0;
    // Shoelace sum: the unit square from (0, 0) gives 0 + 0 + 1 + 1 = 2, hence an area of 1.
    for (std::size_t i = 0; i < n; ++i)
        twice += cross(polygon.vertex(std::ptrdiff_t(i) - 1), polygon.vertices[i]);
    double area = 0.5 * twice;
    for (const ArcEdge& arc : polygon.arcs) area += arc_segment_area(arc);
    return area;
}

bool make_counterclockwise(Polygon& polygon) {
    // Written as a negation so that a zero or NaN area leaves the outline alone.
    if (!(signed_area(polygon) < 0.0)) return false;
    const std::size_t n = polygon.size();
    std::vector<Vec2> reversed(polygon.vertices.rbegin(), polygon.vertices.rend());
    if (polygon.arcs.empty()) {
        polygon.vertices = std::move(reversed);
        return true;
    }
    // Edge i of the reversed outline retraces old edge n - 2 - i, in the other sense.
    std::vector<double> bulges(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n keeps the unsigned index from wrapping below zero at i = n - 1. For n = 4, new
        // edges 0, 1, 2, 3 take old edges 2, 1, 0, 3.
        const ArcEdge& old = polygon.arcs[(2 * n - 2 - i) % n];
        if (old.is_arc) bulges[i] = -old.bulge;
    }
    polygon = Polygon(std::move(reversed), bulges);
    return true;
}

bool is_convex_ccw(const Polygon& polygon) {
    const auto n = static_cast<std::ptrdiff_t>(polygon.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Vec2& p = polygon.vertex(i - 1);
        const Vec2& p2 = polygon.vertex(i - 2);
        // Tests the turn at vertex i - 1. A zero-length edge gives a cross product of 0 and
        // passes.
        if (cross(p - p2, polygon.vertex(i) - p) < 0.0) return false;
    }
    return true;
}

std::vector<Vec2> miter_directions(const Polygon& polygon) {
    const auto n = static_cast<std::ptrdiff_t>(polygon.size());
    std::vector<Vec2> directions(static_cast<std::size_t>(n));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Vec2 u1 = unit_or_zero(polygon.vertex(i) - polygon.vertex(i - 1));
        const Vec2 u2 = unit_or_zero(polygon.vertex(i + 1) - polygon.vertex(i));
        const Vec2 m{u1.y, -u1.x}; // outward normal of the incoming edge
        // Used as it stands where the edges run straight on: both then share this normal, and the
        // division below would blow up.
        Vec2 d = m;
        const double x = cross(u1, u2);
        if (std::fabs(x) > EPS_ZERO) {
            // For unit edges this is (1 - cos) / sin of the turning angle, the slide along the
            // incoming edge that also puts the vertex on the outgoing edge's moved line.
            // Directions (1, 0) then (0, 1) give m = (0, -1), r = 1 and d = (1, -1).
            const double r = (dot(u1, u1) - dot(u1, u2)) / x;
            if (std::isfinite(r)) d = m + r * u1;
        }
        directions[static_cast<std::size_t>(i)] = d;
    }
    return directions;
}

// `directions` must hold an entry for every vertex; it is indexed unchecked.
Polygon offset_polygon(const Polygon& polygon, const std::vector<Vec2>& directions, double delta) {
    Polygon moved;
    moved.vertices.reserve(polygon.size());
    for (std::size_t i = 0; i < polygon.size(); ++i)
        moved.vertices.push_back(polygon.vertices[i] + delta * directions[i]);
    return moved;
}

Polygon convex_offset(const Polygon& polygon, const std::vector<Vec2>& directions, double delta) {
    Polygon moved = offset_polygon(polygon, directions, delta);
    if (first_reversed_edge(polygon, moved) < 0) return moved;

    // Edge i lies on the line through moved vertex i along the stored edge direction. An edge
    // whose ends (the meets with its neighbours' lines) come out in the wrong order is cut off
    // by its neighbours: drop it and let them meet, until no edge is turned round.
    const std::size_t n = polygon.size();
    // start[i] is where edge i meets the line of its surviving predecessor, so the end of edge i
    // is start[next[i]]. prev and next form a ring of the surviving edges.
    std::vector<Vec2> start = moved.vertices, direction(n);
    std::vector<std::size_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) {
        direction[i] = polygon.vertices[(i + 1) % n] - polygon.vertices[i];
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    std::vector<bool> alive(n, true);
    std::vector<std::size_t> pending(n);
    // Filled backwards because the work is taken from the back, so edge 0 is looked at first.
    for (std::size_t i = 0; i < n; ++i) pending[i] = n - 1 - i;
    std::size_t count = n;
    while (!pending.empty()) {
        const std::size_t i = pending.back();
        pending.pop_back();
        if (!alive[i]) continue;
        if (!(dot(start[next[i]] - start[i], direction[i]) < 0.0)) continue;
        const std::size_t p = prev[i], q = next[i];
        // Three edges cannot lose one and stay closed, and neighbours that do not turn left cannot
        // meet ahead, so the outline is gone. A 4 by 2 rectangle moved by -1.5 turns its short
        // sides round; their neighbours are antiparallel, the cross product is 0 and the result is
        // empty.
        if (count <= 3 || !(cross(direction[p], direction[q]) > 0.0)) return Polygon();
        alive[i] = false;
        --count;
        next[p] = q;
        prev[q] = p;
        // The lines are anchored at the moved vertices, which stay on them however often `start`
        // changes, so rounding does not build up over successive drops.
        start[q] = line_intersection(moved.vertices[p], direction[p], moved.vertices[q],
                                     direction[q], start[q]);
        // Only the two neighbours changed length, so only they need another look. Entries are
        // pushed only when an edge is dropped, which bounds the loop.
        pending.push_back(q);
        pending.push_back(p);
    }
    Polygon result;
    for (std::size_t i = 0; i < n; ++i)
        if (alive[i]) result.vertices.push_back(start[i]);
    return result;
}

double convex_inradius(const Polygon& polygon, const std::vector<Vec2>& directions) {
    if (polygon.size() < 3) return 0.0;
    const Bounds2 box = polygon_bounds(polygon);
    // Bisects on the offset, keeping `gone` at a shrink that empties the outline and `present` at
    // one that does not. Shrinking by width plus height is more than enough to empty it. A 4 by 2
    // rectangle starts at -6 and 0, tries -3, -1.5 and -0.75, and closes in on -1, giving 1.
    double gone = -(box.extent(0) + box.extent(1)), present = 0.0;
    // Stops once the bracket is down to rounding size relative to the offset, or after 200
    // halvings.
    for (int k = 0; k < 200 && present - gone > 1e-15 * (present - gone + std::fabs(gone)); ++k) {
        const double mid = 0.5 * (gone + present);
        (convex_offset(polygon, directions, mid).empty() ? gone : present) = mid;
    }
    return -present;
}

std::ptrdiff_t first_reversed_edge(const Polygon& original, const Polygon& moved) {
    const auto n = static_cast<std::ptrdiff_t>(std::min(original.size(), moved.size()));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Vec2 before = original.vertex(i + 1) - original.vertex(i);
        const Vec2 after = moved.vertex(i + 1) - moved.vertex(i);
        // Strict, so an edge that shrank to a point does not count as reversed.
        if (dot(after, before) < 0.0) return i;
    }
    return -1;
}

void snap_coincident_vertices(Polygon& polygon) {
    auto& v = polygon.vertices;
    auto& arcs = polygon.arcs;
    const std::size_t n = v.size();
    if (n < 2) return;
    // The predecessor is read after its own snap, so a run gathers on its first vertex, and each
    // later one is measured from there rather than from its old neighbour.
    const auto snap_to_predecessor = [&](std::size_t i) {
        const std::size_t p = (i + n - 1) % n;
        if (!(norm(v[i] - v[p]) < EPS_ZERO)) return false;
        v[i] = v[p];
        if (!arcs.empty()) arcs[i] = arcs[p];
        // Also true when the two were already equal, so the second pass walks on through a run and
        // stops at the first vertex that stands apart.
        return true;
    };
    for (std::size_t i = 0; i < n; ++i) snap_to_predecessor(i);
    // The first vertices were compared with a last vertex that may have moved since.
    for (std::size_t j = 0; j < n; ++j)
        if (!snap_to_predecessor(j)) break;
}

std::vector<double> interior_angles(const Polygon& polygon) {
    const auto n = static_cast<std::ptrdiff_t>(polygon.size());
    std::vector<double> angles(static_cast<std::size_t>(n));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const Vec2& at = polygon.vertex(i);
        const Vec2 a = unit_or_zero(polygon.vertex(i - 1) - at);
        const Vec2 b = unit_or_zero(polygon.vertex(i + 1) - at);
        // Rounding can push the cosine of collinear edges just past -1.
        double theta = std::acos(std::clamp(dot(a, b), -1.0, 1.0));
        // The left side is minus cross(a, b), negative at a reflex corner. With a = (1, 0) and b =
        // (0, 1) it is -1, and pi/2 becomes 3pi/2. The EPS_ZERO margin keeps rounding from
        // flipping straight corners, or a fold of angle 0 to 2pi.
        if (a.y * b.x - a.x * b.y < -EPS_ZERO) theta = TWO_PI - theta;
        angles[static_cast<std::size_t>(i)] = theta;
    }
    return angles;
}

// Arcs are included separately because a curve can reach beyond both of its end vertices.
Bounds2 polygon_bounds(const Polygon& polygon) {
    Bounds2 box;
    for (const Vec2& p : polygon.vertices) box.include(p);
    for (const ArcEdge& arc : polygon.arcs)
        if (arc.is_arc) box.include(arc_bounds(arc));
    return box;
}

} // namespace orvane
