#include "engine/box_cut.hpp"

#include "common/constants.hpp"
#include "engine/plane_share.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Normals closer than this cosine (about 26 degrees) count as one orientation of the surface.
constexpr double SAME_ORIENTATION = 0.9;
// Two tangent planes within this share of the box's size are the same plane.
constexpr double SAME_PLANE = 1e-9;

// Where a cell's inside lies: n . x <= c.
struct Plane {
    Vec3 n;
    double c = 0.0;
};

struct Cell {
    AxisBox box;
    Surface at; // the solid's answer at the cell's centre
};

enum class Side { OUTSIDE, INSIDE, CROSSED };

Side side_of(const Cell& cell) {
    const double r = cell.box.half_diagonal();
    if (cell.at.distance >= r) return Side::OUTSIDE;
    if (cell.at.distance <= -r) return Side::INSIDE;
    return Side::CROSSED;
}

Plane tangent_plane(const Cell& cell) {
    return {cell.at.normal, dot(cell.at.normal, cell.box.centre()) - cell.at.distance};
}

double plane_share(const AxisBox& box, const Plane& plane) {
    if (!(norm(plane.n) > EPS_ZERO)) return plane.c >= dot(plane.n, box.centre()) ? 1.0 : 0.0;
    return box_share_below(box.lo, box.hi, plane.n, plane.c);
}

// The share of the cell on its own: whole, or under its tangent plane.
double cell_share(const Cell& cell) {
    switch (side_of(cell)) {
    case Side::OUTSIDE:
        return 0.0;
    case Side::INSIDE:
        return 1.0;
    default:
        return plane_share(cell.box, tangent_plane(cell));
    }
}

// Whether the plane puts the whole box on the side `inside`.
bool plane_keeps(const Plane& plane, const AxisBox& box, bool inside) {
    const Vec3 c = box.centre();
    const Vec3 h = (box.hi - box.lo) * 0.5;
    const double reach =
        std::fabs(plane.n.x) * h.x + std::fabs(plane.n.y) * h.y + std::fabs(plane.n.z) * h.z;
    const double s = dot(plane.n, c) - plane.c;
    return inside ? s + reach <= 0.0 : s - reach >= 0.0;
}

// The measure of the face of `box` normal to axis a: the product of the other extents that are
// not zero, so that a flat box (a rectangle or a segment) has edges and ends of its own.
double face_measure(const AxisBox& box, int a) {
    double m = 1.0;
    for (int b = 0; b < 3; ++b)
        if (b != a && box.hi[b] > box.lo[b]) m *= box.hi[b] - box.lo[b];
    return m;
}

// Whether the plane passes through the box (rather than past it).
bool plane_crosses(const Plane& plane, const AxisBox& box) {
    return !plane_keeps(plane, box, true) && !plane_keeps(plane, box, false);
}

class Walk {
public:
    Walk(const AxisBox& root, const DistanceField& field, const CutDepths& depths, BoxCut& cut)
        : root_(root), field_(field), depths_(depths), cut_(cut),
          plane_tolerance_(SAME_PLANE * norm(root.hi - root.lo)) {}

    Cell cell(const AxisBox& box) {
        Cell c{box, field_.at(box.centre())};
        if (c.at.distance > 0.0 && (!cut_.has_outside || c.at.distance > farthest_)) {
            cut_.has_outside = true;
            cut_.outside = box.centre();
            farthest_ = c.at.distance;
        }
        return c;
    }

    double visit(const Cell& node, int depth, int limit);

private:
    bool plane_at_corners(const AxisBox& box, const Plane& plane) const {
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner{(k & 1) ? box.hi.x : box.lo.x, (k & 2) ? box.hi.y : box.lo.y,
                              (k & 4) ? box.hi.z : box.lo.z};
            const double d = field_.at(corner).distance;
            if (!(std::fabs(d - (dot(plane.n, corner) - plane.c)) <= plane_tolerance_))
                return false;
        }
        return true;
    }

    // Whether the surface bends gently across the box: a radius of curvature, seen from the
    // crossed halves' surface points and normals, above `gentle_radius` box sizes.
    bool gentle(const Cell& node, const Cell* children, int count) const {
        const Vec3 foot = node.box.centre() - node.at.normal * node.at.distance;
        const double size = std::max({node.box.hi.x - node.box.lo.x, node.box.hi.y - node.box.lo.y,
                                      node.box.hi.z - node.box.lo.z});
        for (int k = 0; k < count; ++k) {
            const Cell& c = children[k];
            if (side_of(c) != Side::CROSSED) continue;
            // The curvature along the direction in which the normal turns: the normal changes by
            // kappa times the surface step in that direction.
            const Vec3 step = c.box.centre() - c.at.normal * c.at.distance - foot;
            const Vec3 turn = c.at.normal - node.at.normal;
            const double along = dot(turn, step);
            if (dot(turn, turn) * depths_.gentle_radius * size > along) return false;
        }
        return true;
    }

    void note_orientation(const Vec3& n) {
        if (!has_reference_) {
            reference_ = n;
            has_reference_ = true;
        } else if (dot(n, reference_) < SAME_ORIENTATION) {
            cut_.smooth = false;
        }
    }

    // Adds the faces of `box` that lie on the root's faces: whole (share 0 or 1) or under the
    // plane.
    void add_faces(const AxisBox& box, const Plane* plane, double whole) {
        for (int a = 0; a < 3; ++a) {
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            const Vec2 lo{box.lo[b], box.lo[c]}, hi{box.hi[b], box.hi[c]};
            const double area = face_measure(box, a);
            for (int s = 0; s < 2; ++s) {
                const double at = s == 0 ? box.lo[a] : box.hi[a];
                if (at != (s == 0 ? root_.lo[a] : root_.hi[a])) continue;
                double share = whole;
                if (plane != nullptr) {
                    const Vec2 n{plane->n[b], plane->n[c]};
                    const double offset = plane->c - plane->n[a] * at;
                    share = norm(n) > EPS_ZERO ? rectangle_share_below(lo, hi, n, offset)
                                               : (offset >= 0.0 ? 1.0 : 0.0);
                }
                cut_.faces[2 * a + s] += area * share;
            }
        }
    }

    void add_cell_faces(const Cell& cell) {
        switch (side_of(cell)) {
        case Side::OUTSIDE:
            add_faces(cell.box, nullptr, 0.0);
            break;
        case Side::INSIDE:
            add_faces(cell.box, nullptr, 1.0);
            break;
        default: {
            const Plane p = tangent_plane(cell);
            add_faces(cell.box, &p, 0.0);
        }
        }
    }

    const AxisBox root_;
    const DistanceField& field_;
    const CutDepths depths_;
    BoxCut& cut_;
    const double plane_tolerance_;
    Vec3 reference_;
    bool has_reference_ = false;
    double farthest_ = 0.0;
};

double Walk::visit(const Cell& node, int depth, int limit) {
    const Side side = side_of(node);
    if (side != Side::CROSSED) {
        add_cell_faces(node);
        return side == Side::INSIDE ? 1.0 : 0.0;
    }
    cut_.crossed = true;
    const Plane plane = tangent_plane(node);
    // Only surfaces that pass through a cell tell its orientation: a cell near an edge may see
    // the other face as nearest while only one face crosses it.
    const bool own_crosses = plane_crosses(plane, node.box);
    if (own_crosses) note_orientation(plane.n);
    const double own = plane_share(node.box, plane);
    if (depth >= limit) {
        add_faces(node.box, &plane, 0.0);
        return own;
    }

    // Halves along every axis of non-zero extent: eight for a box, four for a rectangle, two
    // for a segment.
    const Vec3 mid = node.box.centre();
    int split = 0;
    for (int a = 0; a < 3; ++a)
        if (node.box.hi[a] > node.box.lo[a]) split |= 1 << a;
    Cell children[8];
    int count = 0;
    bool same_plane = true, turns = false, deepen = false;
    bool has_local = own_crosses;
    Vec3 local = plane.n; // the first orientation seen among this cell and its halves
    for (int k = 0; k < 8; ++k) {
        if ((k & ~split) != 0) continue;
        AxisBox b = node.box;
        for (int a = 0; a < 3; ++a) {
            if (!(split & (1 << a))) continue;
            if (k & (1 << a))
                b.lo[a] = mid[a];
            else
                b.hi[a] = mid[a];
        }
        children[count] = cell(b);
        const Cell& c = children[count++];
        const Side s = side_of(c);
        if (s == Side::CROSSED) {
            const Plane p = tangent_plane(c);
            same_plane = same_plane && norm(p.n - plane.n) <= SAME_PLANE &&
                         std::fabs(p.c - plane.c) <= plane_tolerance_;
            // Any turn refines the cell; only a turn between surfaces that pass through their
            // cells makes an edge for the normal.
            deepen = deepen || dot(p.n, plane.n) < SAME_ORIENTATION;
            if (plane_crosses(p, b)) {
                if (!has_local) {
                    local = p.n;
                    has_local = true;
                }
                turns = turns || dot(p.n, local) < SAME_ORIENTATION;
            }
        } else {
            same_plane = same_plane && plane_keeps(plane, b, s == Side::INSIDE);
        }
    }
    // One surface answer does not rule out another surface in the cell beyond its distance:
    // the plane is taken only where the cell's corners see it as well.
    if (same_plane && plane_at_corners(node.box, plane)) {
        add_faces(node.box, &plane, 0.0);
        return own;
    }
    if (turns) cut_.smooth = false;
    if (deepen) {
        limit = std::max(limit, depths_.edge);
    } else if (depth == 0 && gentle(node, children, count)) {
        limit = std::min(limit, depths_.gentle);
    }
    if (depth + 1 < limit) {
        double sum = 0.0;
        for (int k = 0; k < count; ++k) sum += visit(children[k], depth + 1, limit);
        return sum / count;
    }
    // The finest level: its tangent planes, extrapolated with this cell's own, the error of a
    // tangent plane on a curved surface falling with the square of the cell's size.
    double fine = 0.0;
    for (int k = 0; k < count; ++k) {
        const Cell& c = children[k];
        if (side_of(c) == Side::CROSSED && plane_crosses(tangent_plane(c), c.box))
            note_orientation(c.at.normal);
        fine += cell_share(c);
        add_cell_faces(c);
    }
    fine /= count;
    return std::clamp((4.0 * fine - own) / 3.0, 0.0, 1.0);
}

} // namespace

Vec3 BoxCut::averaged_normal(const AxisBox& box) const {
    Vec3 n;
    for (int a = 0; a < 3; ++a) {
        const double area = face_measure(box, a);
        // The inside of the -a face counts along -a, that of the +a face along +a; the solid's
        // outward normal points the other way.
        n[a] = area * (faces[2 * a] - faces[2 * a + 1]);
    }
    return n;
}

BoxCut cut_box(const AxisBox& box, const DistanceField& field, const CutDepths& depths) {
    BoxCut cut;
    Walk walk(box, field, depths, cut);
    const Cell root = walk.cell(box);
    cut.share = walk.visit(root, 0, depths.smooth);
    for (int a = 0; a < 3; ++a) {
        const double area = face_measure(box, a);
        for (int s = 0; s < 2; ++s)
            cut.faces[2 * a + s] = area > 0.0 ? cut.faces[2 * a + s] / area : 0.0;
    }
    return cut;
}

} // namespace orvane
