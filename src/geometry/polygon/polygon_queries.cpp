#include "geometry/polygon/polygon_queries.hpp"

#include "common/constants.hpp"
#include "geometry/segment.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

std::size_t wrap(std::ptrdiff_t i, std::size_t n) {
    const auto m = static_cast<std::ptrdiff_t>(n);
    return static_cast<std::size_t>(((i % m) + m) % m);
}

Vec2 outward_normal(const Vec2& a, const Vec2& b) {
    return {b.y - a.y, -(b.x - a.x)};
}

Vec2 unit_or_zero(const Vec2& e) {
    return e / std::max(EPS_ZERO, norm(e));
}

// The two ways of reading an outline's vertices: as stored, or moved by an offset. Each also
// says on which side of its straight edge k, from a to b, a point s lies, and gives the edge's
// outward normal.
struct StoredOutline {
    const Polygon& polygon;
    std::size_t size() const { return polygon.size(); }
    const Vec2& vertex(std::ptrdiff_t i) const { return polygon.vertex(i); }
    // Vertex k for k below the size.
    const Vec2& at(std::size_t k) const { return polygon.vertices[k]; }
    const ArcEdge* arc(std::size_t edge) const {
        return polygon.is_arc(edge) ? &polygon.arcs[edge] : nullptr;
    }
    bool inside_of_edge(std::ptrdiff_t, const Vec2& a, const Vec2& b, const Vec2& s) const {
        return cross(a - s, b - s) > 0.0;
    }
    Vec2 edge_normal(std::ptrdiff_t, const Vec2& a, const Vec2& b) const {
        return outward_normal(a, b);
    }
};

struct MovedOutline {
    const OffsetOutline& outline;
    std::size_t size() const { return outline.polygon.size(); }
    Vec2 vertex(std::ptrdiff_t i) const { return at(wrap(i, size())); }
    Vec2 at(std::size_t k) const {
        return outline.polygon.vertices[k] + outline.delta * outline.directions[k];
    }
    const ArcEdge* arc(std::size_t) const { return nullptr; }
    // The side and the unit normal come from the stored edge applied at its moved start: the
    // moved edge keeps the stored edge's line direction even where it has turned round.
    bool inside_of_edge(std::ptrdiff_t k, const Vec2& a, const Vec2&, const Vec2& s) const {
        const Vec2 stored = outline.polygon.vertex(k + 1) - outline.polygon.vertex(k);
        return cross(stored, s - a) > 0.0;
    }
    Vec2 edge_normal(std::ptrdiff_t k, const Vec2&, const Vec2&) const {
        return unit_or_zero(
            outward_normal(outline.polygon.vertex(k), outline.polygon.vertex(k + 1)));
    }
};

// The height of a vertex as the crossing count sees it: the ray's own height when the vertex
// lies within the snap band, which never exceeds the query's tolerance.
double snapped(double y, const Vec2& s, double t) {
    const double d = std::fabs(y - s.y);
    return d <= t && d <= coordinate_tolerance(std::fabs(y)) ? s.y : y;
}

bool near_arc(const ArcEdge& arc, const Vec2& s, double t) {
    if (!(t >= std::fabs(norm(s - arc.centre) - arc.radius))) return false;
    const Vec2 d = s - arc_point(arc, arc_nearest_angle(arc, s));
    return dot(d, d) <= t * t;
}

// Crossings of the arc with the ray from s towards +u, counted piece by piece.
int arc_crossings(const ArcEdge& arc, const Vec2& s, double t) {
    int count = 0;
    for (int p = 0; p < arc.piece_count; ++p) {
        const ArcPiece& piece = arc.pieces[static_cast<std::size_t>(p)];
        const double y0 = snapped(piece.start.y, s, t);
        const double y1 = snapped(piece.end.y, s, t);
        if ((y0 > s.y) == (y1 > s.y)) continue;
        double u;
        if (y0 == s.y) {
            u = piece.start.x;
        } else if (y1 == s.y) {
            u = piece.end.x;
        } else {
            const double dv = s.y - arc.centre.y;
            const double half = std::sqrt(std::max(0.0, arc.radius * arc.radius - dv * dv));
            u = piece.right_half ? arc.centre.x + half : arc.centre.x - half;
        }
        if (u > s.x) ++count;
    }
    return count;
}

// What edge e says of s in the crossing count: true when s lies on it (within t), otherwise it
// flips `inside` at each crossing of the ray from s towards +u.
template <class Outline>
bool edge_holds(const Outline& outline, std::size_t e, const Vec2& s, double t, bool& inside) {
    if (const ArcEdge* arc = outline.arc(e)) {
        if (near_arc(*arc, s, t)) return true;
        if (arc_crossings(*arc, s, t) % 2 == 1) inside = !inside;
        return false;
    }
    const Vec2 a = outline.vertex(static_cast<std::ptrdiff_t>(e));
    const Vec2 b = outline.vertex(static_cast<std::ptrdiff_t>(e) + 1);
    const Vec2 g = s - closest_point_on_segment(s, b, a);
    if (dot(g, g) <= t * t) return true;
    const double ya = snapped(a.y, s, t), yb = snapped(b.y, s, t);
    if (yb == s.y && ya == s.y && (s.x < a.x) != (s.x < b.x)) return true;
    if ((yb > s.y) != (ya > s.y)) {
        const double x = b.x + (s.y - yb) * (a.x - b.x) / (ya - yb);
        if (s.x == x) return true;
        if (s.x < x) inside = !inside;
    }
    return false;
}

template <class Outline>
bool contains_in(const Outline& outline, const Vec2& s, double t) {
    const std::size_t n = outline.size();
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i)
        if (edge_holds(outline, wrap(static_cast<std::ptrdiff_t>(i) - 1, n), s, t, inside))
            return true;
    return inside;
}

// What the nearest-edge search's distances can be off by, as a share of the outline's scale.
constexpr double ROUNDING_BAND = 0x1p-24;

// Inside (1) or outside (0) by the crossing count of a sided outline, where s lies farther than
// `band` from every edge; -1 where it lies nearer or the slabs cannot tell.
int side_beyond(const Polygon& polygon, const Vec2& s, const OutlineSlabs& slabs, double band) {
    if (!slabs.sided() || !(band <= 0.5 * slabs.margin()) || !slabs.reach().contains(s)) return -1;
    const int k = slabs.axis(), m = 1 - k;
    const std::size_t n = polygon.size();
    const double band2 = band * band;
    bool inside = false;
    for (const std::uint32_t e : slabs.edges_at(s[k])) {
        const Vec2& a = polygon.vertices[e];
        const Vec2& b = polygon.vertices[e + 1 == n ? 0 : e + 1];
        const bool crosses = (a[k] > s[k]) != (b[k] > s[k]);
        if (s[m] + band < std::min(a[m], b[m])) {
            if (crosses) inside = !inside;
            continue;
        }
        if (s[m] - band > std::max(a[m], b[m])) continue;
        if (segment_distance_squared(s, a, b) <= band2) return -1;
        if (crosses && s[m] < a[m] + (s[k] - a[k]) * (b[m] - a[m]) / (b[k] - a[k]))
            inside = !inside;
    }
    return inside ? 1 : 0;
}

// The crossing count's side where s lies farther than a band from every edge; -1 where the
// nearest-edge search must answer. The band exceeds t by the rounding the search's distances
// can carry, so that outside it the search's answer does not depend on t.
int side_by_crossings(const Polygon& polygon, const Vec2& s, const OutlineSlabs& slabs, double t) {
    if (!(t >= 0.0)) return -1;
    return side_beyond(polygon, s, slabs, 2.0 * t + ROUNDING_BAND * slabs.scale());
}

// What one edge says about s: the signed distance h to it, its outward direction n at the
// nearest point, how squarely s lies in front of it there (|n^ . (s - X)|), and whether that
// nearest point is the edge's start (-1), its end (+1) or between.
struct EdgeView {
    double h = 0.0;
    Vec2 n;
    double squareness = 0.0;
    int end = 0;
    Vec2 d; // s minus the nearest point
};

EdgeView view_of(const Vec2& s, const Vec2& x, const Vec2& n, int end) {
    EdgeView v;
    const Vec2 d = s - x;
    const double along = dot(n, d);
    v.h = along < 0.0 ? -norm(d) : norm(d);
    v.n = n;
    v.d = d;
    v.squareness = std::fabs(along) / std::max(EPS_ZERO, norm(n));
    v.end = end;
    return v;
}

EdgeView straight_view(const Vec2& s, const Vec2& a, const Vec2& b) {
    const double tau = clamped_projection(s, a, b);
    return view_of(s, segment_point(a, b, tau), outward_normal(a, b),
                   tau == 0.0 ? -1 : (tau == 1.0 ? 1 : 0));
}

EdgeView arc_view(const Vec2& s, const ArcEdge& arc) {
    const double phi = arc_nearest_angle(arc, s);
    Vec2 n{arc.radius * std::cos(phi), arc.radius * std::sin(phi)};
    if (arc.bulge < 0.0) n = -n;
    const int end = phi == arc.start_angle ? -1 : (phi == arc.end_angle ? 1 : 0);
    return view_of(s, arc_point(arc, phi), n, end);
}

template <class Outline>
EdgeView edge_view(const Outline& outline, std::size_t e, const Vec2& s) {
    if (const ArcEdge* arc = outline.arc(e)) return arc_view(s, *arc);
    const auto i = static_cast<std::ptrdiff_t>(e);
    return straight_view(s, outline.vertex(i), outline.vertex(i + 1));
}

template <class Outline>
double unsigned_distance(const Outline& outline, std::size_t e, const Vec2& s) {
    if (const ArcEdge* arc = outline.arc(e))
        return norm(s - arc_point(*arc, arc_nearest_angle(*arc, s)));
    const auto i = static_cast<std::ptrdiff_t>(e);
    return segment_distance(s, outline.vertex(i), outline.vertex(i + 1));
}

// Whether an edge next to edge k (k - 1 or k + 1) lies as near s as `nearest` (an unsigned
// distance) within t, which makes the nearest edge ambiguous.
template <class Outline>
bool neighbour_as_near(const Outline& outline, std::size_t k, const Vec2& s, double nearest,
                       double t) {
    const std::size_t n = outline.size();
    for (const std::ptrdiff_t j :
         {static_cast<std::ptrdiff_t>(k) + 1, static_cast<std::ptrdiff_t>(k) - 1})
        if (t >= std::fabs(nearest - unsigned_distance(outline, wrap(j, n), s))) return true;
    return false;
}

template <class Outline>
bool is_point_edge(const Outline& outline, std::size_t e) {
    const auto i = static_cast<std::ptrdiff_t>(e);
    return outline.arc(e) == nullptr && outline.vertex(i) == outline.vertex(i + 1);
}

// Where the nearest point of an outline is a vertex (or an arc's end), the distance grows along
// the line from it through s: outward is that line (away from the vertex outside, toward it
// inside), kept at the length of the edge's own direction n. On the vertex itself, n.
Vec2 vertex_direction(const Vec2& n, const Vec2& d, double h) {
    const double length = norm(d);
    if (!(length > 0.0)) return n;
    return d * ((h < 0.0 ? -1.0 : 1.0) * norm(n) / length);
}

// The outward direction at the nearest point of the straight edge (a, b) to s.
Vec2 straight_direction(const Vec2& s, const Vec2& a, const Vec2& b, double h,
                        const Vec2& edge_normal) {
    const double tau = clamped_projection(s, a, b);
    if (tau != 0.0 && tau != 1.0) return edge_normal;
    return vertex_direction(edge_normal, s - (tau == 0.0 ? a : b), h);
}

// `limit` is no less than the distance of the nearest edge (that of any one edge will do): edges
// surely farther are passed over. The first strictly nearest edge in the scan stays the answer
// whatever is passed over; an outline with arcs must pass the default, since its arcs' own test
// reads the running best.
template <class Outline>
SheetSurface nearest_in(const Outline& outline, const Vec2& s, double t,
                        double limit = std::numeric_limits<double>::infinity()) {
    const std::size_t n = outline.size();
    double best = 1e20;
    if (n == 0) return {{}, best, true};
    EdgeView nearest;
    std::size_t k = 0;
    // Edge e = i - 1 runs from the previous vertex to vertex i.
    Vec2 b = outline.at(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t e = i == 0 ? n - 1 : i - 1;
        const Vec2 a = b;
        b = outline.at(i);
        const ArcEdge* arc = outline.arc(e);
        if (arc && std::fabs(norm(s - arc->centre) - arc->radius) >= std::fabs(best)) continue;
        EdgeView v;
        if (arc) {
            v = arc_view(s, *arc);
        } else {
            // An edge whose box lies beyond the best distance or the limit cannot be nearer.
            const double slack = 0x1p-46 * std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x),
                                                     std::fabs(b.y)});
            const double bound = std::min(std::fabs(best), limit);
            if (segment_distance_squared_floor(s, a, b, slack) > bound * bound) continue;
            v = straight_view(s, a, b);
        }
        if (std::fabs(v.h) < std::fabs(best)) {
            nearest = v;
            k = e;
            best = v.h;
        }
    }

    // Nearest at a vertex: both edges meeting there are as near, and the one s lies more squarely
    // in front of tells the side (the other may point the wrong way at a sharp corner). Edges of
    // no length at the vertex are passed over; a nearest edge of no length has both sides to try.
    if (nearest.end != 0) {
        const std::size_t found = k;
        const int end = nearest.end;
        const bool point = is_point_edge(outline, found);
        for (const int step : {end, -end}) {
            if (step != end && !point) break;
            std::size_t j = found;
            for (std::size_t walked = 1; walked < n; ++walked) {
                j = wrap(static_cast<std::ptrdiff_t>(j) + step, n);
                if (!is_point_edge(outline, j)) break;
            }
            if (j == found) continue;
            const EdgeView other = edge_view(outline, j, s);
            if (other.squareness > nearest.squareness) {
                nearest = other;
                k = j;
            }
        }
    }

    return {nearest.end != 0 ? vertex_direction(nearest.n, nearest.d, nearest.h) : nearest.n,
            nearest.h, !neighbour_as_near(outline, k, s, std::fabs(nearest.h), t)};
}

// The nearest edge of `outline` (the indexed polygon, as stored or moved), the edge chosen
// through the index over the stored polygon.
template <class Outline>
SheetSurface nearest_indexed_in(const Outline& outline, const Polygon& polygon, const Vec2& s,
                                const EdgeQuadtree& index, double t) {
    const auto k = static_cast<std::ptrdiff_t>(refine_nearest_edge(polygon, s, index));
    const Vec2 a = outline.vertex(k);
    const Vec2 b = outline.vertex(k + 1);
    double distance = segment_distance(s, a, b);
    const bool unambiguous =
        !neighbour_as_near(outline, static_cast<std::size_t>(k), s, distance, t);
    if (outline.inside_of_edge(k, a, b, s)) distance = -distance;
    return {straight_direction(s, a, b, distance, outline.edge_normal(k, a, b)), distance,
            unambiguous};
}

} // namespace

bool axis_aligned_edge_hit(const Polygon& polygon, std::size_t edge, const Vec2& s, double t,
                           int& edge_axis) {
    if (polygon.is_arc(edge)) return false;
    const Vec2& b = polygon.vertex(static_cast<std::ptrdiff_t>(edge));
    const Vec2& a = polygon.vertex(static_cast<std::ptrdiff_t>(edge) + 1);
    int constant = -1;
    for (int i = 0; i < 2; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= t)) continue;
        if (constant == 0) return false; // constant along both: a point
        constant = i;
    }
    if (constant < 0) return false;
    const int k = constant, m = 1 - constant;
    edge_axis = m;
    if (std::fabs(a[k] - s[k]) > t) return false;
    return (s[m] < a[m]) != (s[m] < b[m]) && t < std::fabs(a[m] - s[m]) &&
           t < std::fabs(b[m] - s[m]);
}

bool contains_point(const Polygon& polygon, const Vec2& s, double t) {
    return contains_in(StoredOutline{polygon}, s, t);
}

bool contains_point(const OffsetOutline& outline, const Vec2& s, double t) {
    return contains_in(MovedOutline{outline}, s, t);
}

SheetSurface nearest_edge(const Polygon& polygon, const Vec2& s, double t) {
    return nearest_in(StoredOutline{polygon}, s, t);
}

SheetSurface nearest_edge(const OffsetOutline& outline, const Vec2& s, double t) {
    return nearest_in(MovedOutline{outline}, s, t);
}

SheetSurface nearest_edge(const OffsetOutline& outline, const Vec2& s, double t,
                          const EdgeQuadtree& stored_index) {
    const MovedOutline moved{outline};
    if (moved.size() == 0) return nearest_in(moved, s, t);
    const auto k = static_cast<std::ptrdiff_t>(stored_index.nearest(s).edge);
    const double limit = std::fabs(straight_view(s, moved.vertex(k), moved.vertex(k + 1)).h);
    return nearest_in(moved, s, t, limit);
}

std::size_t refine_nearest_edge(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index) {
    const std::size_t n = polygon.size();
    const auto k = static_cast<std::ptrdiff_t>(index.nearest(s).edge);
    const Vec2& a = polygon.vertex(k);
    const Vec2& b = polygon.vertex(k + 1);
    const Vec2 along = unit_or_zero(b - a);
    const double before = dot(along, s - a);
    if (before < 0.0) {
        const Vec2 back = unit_or_zero(polygon.vertex(k - 1) - a);
        if (before < dot(back, s - a)) return wrap(k - 1, n);
    }
    const double beyond = dot(along, s - b);
    if (!(beyond > 0.0)) return static_cast<std::size_t>(k);
    const Vec2 on = unit_or_zero(polygon.vertex(k + 2) - b);
    return dot(on, s - b) > -beyond ? wrap(k + 1, n) : static_cast<std::size_t>(k);
}

SheetSurface nearest_edge_indexed(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index,
                                  double t) {
    return nearest_indexed_in(StoredOutline{polygon}, polygon, s, index, t);
}

bool contains_indexed(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index, double t) {
    return t >= nearest_edge_indexed(polygon, s, index, t).distance;
}

bool contains_point(const Polygon& polygon, const Vec2& s, double t, const OutlineSlabs& slabs) {
    if (slabs.axis() != 1 || !(4.0 * std::fabs(t) <= slabs.margin()))
        return contains_point(polygon, s, t);
    const StoredOutline outline{polygon};
    bool inside = false;
    for (const std::uint32_t e : slabs.edges_at(s.y))
        if (edge_holds(outline, e, s, t, inside)) return true;
    return inside;
}

bool contains_indexed(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index,
                      const OutlineSlabs& slabs, double t) {
    const int side = side_by_crossings(polygon, s, slabs, t);
    if (side >= 0) return side == 1;
    return contains_indexed(polygon, s, index, t);
}

bool inside_beyond_edges(const Polygon& polygon, const Vec2& s, const OutlineSlabs& slabs,
                         double d) {
    if (!(d >= 0.0)) return false;
    return side_beyond(polygon, s, slabs, d + ROUNDING_BAND * slabs.scale()) == 1;
}

SheetSurface nearest_edge_offset(const Polygon& polygon, const Vec2& s, const EdgeQuadtree& index,
                                 const std::vector<Vec2>& directions, double delta, double t) {
    const OffsetOutline offset{polygon, directions, delta};
    return nearest_indexed_in(MovedOutline{offset}, polygon, s, index, t);
}

} // namespace orvane
