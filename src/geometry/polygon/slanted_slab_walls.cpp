#include "geometry/polygon/slanted_slab_walls.hpp"

namespace orvane::slab_mesh {

namespace {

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

} // namespace

std::vector<Wall> slab_walls(const Polygon& bottom, const Polygon& top, double w0, double w1,
                             const StripLimits& limits) {
    const std::size_t n = bottom.size();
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
    return walls;
}

} // namespace orvane::slab_mesh
