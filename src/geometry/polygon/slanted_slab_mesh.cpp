#include "geometry/polygon/slanted_slab_mesh.hpp"

#include "common/constants.hpp"
#include "geometry/polygon/outline_triangulation.hpp"
#include "geometry/polygon/polygon.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace orvane {

namespace {

// How far the strip rule may cut the walls. Strips about twice as long as wide take a number of
// triangles proportional to a wall's length over its width, which summed over the walls grows as
// the square of the vertex count for a fine outline (and puts thousands of points on the cap of a
// thin slab). So a wall gets at most MAX_STRIPS_PER_WALL strips, all walls together at most
// STRIP_BUDGET, and a wall whose short side is below the coordinate tolerance none.
constexpr std::size_t MAX_STRIPS_PER_WALL = 64;
constexpr std::size_t STRIP_BUDGET = 16384;

struct StripLimits {
    std::size_t strips;   // per wall
    double shortest_side; // a shorter side is no strip's width
};

// --- self-crossing outlines -------------------------------------------------------------------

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

// Why `outline` (vertex i moved from vertex i of `reference`) cannot bound a slab: an edge the
// offset has turned round, or two edges that cross. Empty when it can.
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

// --- walls --------------------------------------------------------------------------------------

// One wall: the quad (Bo_h, Bo_i, To_i, To_h) with side j from corner j to corner j + 1 (side 0 on
// the bottom cap, 1 and 3 slanted, 2 on the top cap), and triangles over its points. Each point
// knows the sides it lies on, so that the points a neighbour puts on a shared side can be
// inserted into the triangles along it.
class Wall {
public:
    struct Point {
        Vec3 at;
        std::uint8_t sides; // bit j: the point lies on side j
    };
    std::vector<Point> points; // the four corners first
    std::vector<std::array<std::uint32_t, 3>> triangles;

    explicit Wall(const std::array<Vec3, 4>& corners) {
        for (int c = 0; c < 4; ++c)
            points.push_back({corners[c], static_cast<std::uint8_t>(bit(c) | bit(c + 3))});
        // A degenerate side's two corners are one point: on the sides of both.
        for (int c = 0; c < 4; ++c)
            if (corners[c] == corners[(c + 1) % 4]) {
                const auto both =
                    static_cast<std::uint8_t>(points[c].sides | points[(c + 1) % 4].sides);
                points[c].sides = points[(c + 1) % 4].sides = both;
            }
    }

    const Vec3& corner(int c) const { return points[static_cast<std::size_t>(c % 4)].at; }
    bool degenerate_side(int j) const { return corner(j) == corner(j + 1); }

    // Position along side j: 0 at its first corner, 1 at its second.
    double along(int j, const Vec3& p) const {
        const Vec3 e = corner(j + 1) - corner(j);
        return dot(p - corner(j), e) / dot(e, e);
    }

    // The points strictly inside side j, by increasing position.
    std::vector<Vec3> points_inside(int j) const {
        std::vector<std::pair<double, Vec3>> found;
        for (std::size_t k = 4; k < points.size(); ++k)
            if (points[k].sides & bit(j)) found.push_back({along(j, points[k].at), points[k].at});
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Vec3> out;
        for (const auto& f : found) out.push_back(f.second);
        return out;
    }

    // Points of one side closer than this, relative to the side's length, are one point: two
    // walls computing the same point on their shared side may differ in the last bits.
    static constexpr double SAME_POINT = 1e-9;

    // p lies on side j, strictly between its corners, up to rounding.
    bool lies_inside(int j, const Vec3& p) const {
        const Vec3 e = corner(j + 1) - corner(j);
        const double s = along(j, p);
        return s > SAME_POINT && s < 1 - SAME_POINT &&
               norm(p - (corner(j) + s * e)) <= SAME_POINT * norm(e);
    }

    // Makes the given points of side j corners of the triangles along it. A point the side has
    // already, within SAME_POINT, keeps its place in the triangles and takes the given
    // coordinates (so that two walls end up with one point); the others split the triangle
    // whose edge on the side spans them into a fan.
    void merge_side(int j, const std::vector<Vec3>& incoming) {
        if (incoming.empty() || degenerate_side(j)) return;
        const double close = SAME_POINT * norm(corner(j + 1) - corner(j));
        struct Placed {
            double at;
            std::uint32_t point;
        };
        const auto by_place = [](const Placed& x, const Placed& y) { return x.at < y.at; };
        std::vector<Placed> own;
        for (std::size_t k = 0; k < points.size(); ++k)
            if (points[k].sides & bit(j))
                own.push_back({along(j, points[k].at), static_cast<std::uint32_t>(k)});
        std::sort(own.begin(), own.end(), by_place);
        std::vector<Placed> fresh;
        for (const Vec3& p : incoming) {
            const double at = along(j, p);
            auto it = std::lower_bound(own.begin(), own.end(), Placed{at, 0}, by_place);
            bool known = false;
            for (auto near : {it, it == own.begin() ? it : it - 1}) {
                if (near == own.end() || norm(points[near->point].at - p) > close) continue;
                if (near->point >= 4) points[near->point].at = p; // corners stay as they are
                known = true;
                break;
            }
            if (!known) fresh.push_back({at, add(p, j)});
        }
        std::sort(fresh.begin(), fresh.end(), by_place);
        const std::size_t count = triangles.size();
        for (std::size_t t = 0; t < count; ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = triangles[t][e], b = triangles[t][(e + 1) % 3];
                if (!(points[a].sides & points[b].sides & bit(j))) continue;
                const double sa = along(j, points[a].at), sb = along(j, points[b].at);
                auto lo = std::upper_bound(fresh.begin(), fresh.end(), Placed{std::min(sa, sb), 0},
                                           by_place);
                auto hi = std::lower_bound(fresh.begin(), fresh.end(), Placed{std::max(sa, sb), 0},
                                           by_place);
                if (lo >= hi) continue;
                // The fan from the opposite corner c over a -> m1 -> ... -> b.
                std::vector<std::uint32_t> chain{a};
                if (sa < sb)
                    for (auto it = lo; it != hi; ++it) chain.push_back(it->point);
                else
                    for (auto it = hi; it != lo; --it) chain.push_back((it - 1)->point);
                chain.push_back(b);
                const std::uint32_t c = triangles[t][(e + 2) % 3];
                triangles[t] = {chain[0], chain[1], c};
                for (std::size_t k = 1; k + 1 < chain.size(); ++k)
                    triangles.push_back({chain[k], chain[k + 1], c});
                break; // a triangle has one edge on a side
            }
        }
    }

    std::uint32_t add(const Vec3& p, int side) {
        points.push_back({p, bit(side)});
        return static_cast<std::uint32_t>(points.size() - 1);
    }
    void emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) { triangles.push_back({a, b, c}); }

    static std::uint8_t bit(int j) { return static_cast<std::uint8_t>(1u << (j % 4)); }
};

// Side ja of wall a and side jb of wall b are one segment: each wall gets the other's points on
// it, where both have the same point with a's coordinates.
void share_side(Wall& a, int ja, Wall& b, int jb) {
    b.merge_side(jb, a.points_inside(ja));
    a.merge_side(ja, b.points_inside(jb));
}

double distance(const Wall& w, std::uint32_t a, std::uint32_t b) {
    return norm(w.points[b].at - w.points[a].at);
}

// The split of a quad along its shorter diagonal (Q1-Q3 when the two are equal).
void diagonal_split(Wall& w, std::uint32_t q0, std::uint32_t q1, std::uint32_t q2,
                    std::uint32_t q3) {
    const Vec3 d13 = w.points[q3].at - w.points[q1].at, d02 = w.points[q2].at - w.points[q0].at;
    if (dot(d13, d13) > dot(d02, d02)) {
        w.emit(q0, q1, q2);
        w.emit(q2, q3, q0);
    } else {
        w.emit(q1, q2, q3);
        w.emit(q3, q0, q1);
    }
}

// A quad whose side q0-q1 is short and whose sides q1-q2 (on wall side `side12`) and q3-q0 (on
// `side30`) are long, cut into strips about twice as long as they are wide. A wall that would take
// more strips than the limits allow is cut into equal strips as many as allowed, and one with a
// short side below the tolerance is split along a diagonal at once.
void strip_rule(Wall& w, std::uint32_t q0, std::uint32_t q1, std::uint32_t q2, std::uint32_t q3,
                int side12, int side30, const StripLimits& limits) {
    auto stretch = [&] {
        return std::max(distance(w, q1, q2), distance(w, q3, q0)) / (2 * distance(w, q0, q1));
    };
    auto cut = [&](double f) {
        const Vec3 &p0 = w.points[q0].at, &p1 = w.points[q1].at;
        const Vec3 a = (w.points[q2].at - p1) / f + p1;
        const Vec3 b = (w.points[q3].at - p0) / f + p0;
        const std::uint32_t ia = w.add(a, side12), ib = w.add(b, side30);
        diagonal_split(w, q0, q1, ia, ib);
        q0 = ib;
        q1 = ia;
    };
    double e = stretch();
    if (!(distance(w, q0, q1) >= limits.shortest_side)) {
        e = 0; // too narrow to be cut
    } else if (e > static_cast<double>(limits.strips)) {
        for (std::size_t left = limits.strips + 1; left > 1; --left) cut(static_cast<double>(left));
        e = 0;
    }
    for (std::size_t strips = 0; e > 1 && strips <= limits.strips; ++strips) {
        cut(std::max(2.0, e));
        e = stretch();
    }
    diagonal_split(w, q0, q1, q2, q3);
}

std::uint32_t midpoint(Wall& w, std::uint32_t a, std::uint32_t b, int side) {
    const Vec3 &pa = w.points[a].at, &pb = w.points[b].at;
    return w.add(pa + (pb - pa) * 0.5, side);
}

// Triangles for a quad wall, chosen from its side lengths relative to the shortest one.
void quad_rule(Wall& w, const StripLimits& limits) {
    double length[4];
    for (int j = 0; j < 4; ++j) length[j] = norm(w.corner(j + 1) - w.corner(j));
    int k = 0;
    for (int j = 1; j < 4; ++j)
        if (length[j] < length[k]) k = j;
    const double s = 2 * length[k];
    const auto K = static_cast<std::uint32_t>(k), X = static_cast<std::uint32_t>((k + 1) % 4),
               O = static_cast<std::uint32_t>((k + 2) % 4),
               R = static_cast<std::uint32_t>((k + 3) % 4);
    const bool next_long = length[(k + 1) % 4] > s, opposite_long = length[(k + 2) % 4] > s,
               previous_long = length[(k + 3) % 4] > s;
    if (!previous_long) {
        if (!next_long && !opposite_long) {
            diagonal_split(w, 0, 1, 2, 3);
        } else if (!next_long) {
            const std::uint32_t m = midpoint(w, O, R, k + 2);
            w.emit(K, X, m);
            w.emit(X, O, m);
            w.emit(R, K, m);
        } else if (opposite_long) {
            w.emit(X, O, R);
            w.emit(R, K, X);
        } else {
            const std::uint32_t m = midpoint(w, X, O, k + 1);
            w.emit(K, X, m);
            w.emit(O, R, m);
            w.emit(R, K, m);
        }
    } else if (next_long) {
        strip_rule(w, K, X, O, R, k + 1, k + 3, limits);
    } else if (!opposite_long) {
        const std::uint32_t m = midpoint(w, R, K, k + 3);
        w.emit(K, X, m);
        w.emit(X, O, m);
        w.emit(O, R, m);
    } else {
        w.emit(K, X, O);
        w.emit(O, R, K);
    }
}

// --- caps ---------------------------------------------------------------------------------------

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

SlantedSlabSurface slanted_slab_surface(const std::vector<Vec2>& vertices, double length,
                                        double dilation, double tan_angle) {
    SlantedSlabSurface surface;
    Polygon outline(vertices);
    remove_duplicate_vertices(outline);
    make_counterclockwise(outline);
    const Polygon reference = outline;
    const std::vector<Vec2> directions = miter_directions(outline);
    outline = offset_polygon(outline, directions, dilation);
    const double lean = 0.5 * length * tan_angle;
    Polygon bottom = offset_polygon(outline, directions, lean);
    Polygon top = offset_polygon(outline, directions, -lean);
    snap_coincident_vertices(bottom);
    snap_coincident_vertices(top);
    for (const auto& [which, polygon] :
         {std::pair<const char*, const Polygon*>{"the outline", &outline},
          {"the bottom cap's outline", &bottom},
          {"the top cap's outline", &top}}) {
        surface.error = outline_fault(reference, *polygon, which);
        if (!surface.error.empty()) return surface;
    }

    const std::size_t n = outline.size();
    const double w0 = -0.5 * length, w1 = 0.5 * length;
    double reach = std::fabs(w1);
    for (const Polygon* cap : {&bottom, &top})
        for (const Vec2& p : cap->vertices)
            reach = std::max({reach, std::fabs(p.x), std::fabs(p.y)});
    const StripLimits limits{n > 0 ? std::min(MAX_STRIPS_PER_WALL, STRIP_BUDGET / n) : 0,
                             coordinate_tolerance(reach)};
    auto at = [](const Vec2& p, double w) { return Vec3{p.x, p.y, w}; };
    std::vector<Wall> walls;
    walls.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t h = (i + n - 1) % n;
        Wall w({at(bottom.vertices[h], w0), at(bottom.vertices[i], w0), at(top.vertices[i], w1),
                at(top.vertices[h], w1)});
        const bool bottom_gone = w.degenerate_side(0), top_gone = w.degenerate_side(2);
        if (!bottom_gone && !top_gone)
            quad_rule(w, limits);
        else if (!bottom_gone)
            w.emit(0, 1, 2); // the top edge is one point
        else if (!top_gone)
            w.emit(0, 2, 3); // the bottom edge is one point
        walls.push_back(std::move(w));
    }
    // A slanted side carries the points of both walls along it. A wall without triangles (its
    // bottom and top edges both vanished) has its two slanted sides on one segment, so the walls
    // on either side of it share that segment.
    for (std::size_t i = 0; i < n; ++i) {
        if (walls[i].triangles.empty()) continue;
        std::size_t j = (i + 1) % n;
        while (j != i && walls[j].triangles.empty()) j = (j + 1) % n;
        if (j == i) break;
        share_side(walls[i], 1, walls[j], 3);
    }

    // Caps, with the walls' points on their edges; the points the triangulation adds on an edge
    // go back into that edge's wall.
    std::vector<Triangle>& out = surface.triangles;
    std::size_t estimate = 0;
    for (const Wall& w : walls) estimate += w.triangles.size();
    out.reserve(estimate + 2 * n + 16);
    for (const bool is_top : {false, true}) {
        const CapOutline cap = cap_outline(walls, is_top);
        const OutlineTriangulation t = triangulate_outline(cap.vertices);
        if (!t.error.empty()) {
            surface.triangles.clear();
            surface.error = std::string("the ") + (is_top ? "top" : "bottom") + " cap: " + t.error;
            return surface;
        }
        const double w = is_top ? w1 : w0;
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
    }
    for (const Wall& w : walls)
        for (const auto& tri : w.triangles)
            out.emplace_back(w.points[tri[0]].at, w.points[tri[1]].at, w.points[tri[2]].at);
    return surface;
}

} // namespace orvane
