#include "geometry/clip_operation.hpp"

#include "geometry/composite.hpp"

#include <cmath>

namespace orvane {

namespace {

// Combines the answers of the two operands by the rule of the operation. The result is
// ambiguous where the two operands' surfaces are equally near.
template <class V>
SurfaceAnswer<V> combine(int operation, const SurfaceAnswer<V>& a, const SurfaceAnswer<V>& b,
                         double t) {
    SurfaceAnswer<V> r;
    bool tie = false;
    switch (operation) {
    case ClipOperation::UNION: // the smaller distance; ties go to b
        r = a.distance < b.distance ? a : b;
        tie = t >= std::fabs(a.distance - b.distance);
        break;
    case ClipOperation::INTERSECTION: // the larger distance; ties go to b
        r = a.distance > b.distance ? a : b;
        tie = t >= std::fabs(a.distance - b.distance);
        break;
    case ClipOperation::DIFFERENCE: { // a, or b turned inside out; ties go to b
        const SurfaceAnswer<V> nb{-b.normal, -b.distance, b.unambiguous};
        r = nb.distance < a.distance ? a : nb;
        tie = t >= std::fabs(a.distance + b.distance);
        break;
    }
    case ClipOperation::SYMMETRIC_DIFFERENCE: {
        const SurfaceAnswer<V>& m = a.distance < b.distance ? a : b;
        const SurfaceAnswer<V>& M = a.distance > b.distance ? a : b;
        if (m.distance > -M.distance)
            r = m;
        else
            r = {-M.normal, -M.distance, M.unambiguous};
        tie = t >= std::fabs(a.distance - b.distance) || t >= std::fabs(a.distance + b.distance);
        break;
    }
    default:
        return {};
    }
    if (tie) r.unambiguous = false;
    return r;
}

} // namespace

ClipOperation::ClipOperation(int op, std::shared_ptr<Geometry> a, std::shared_ptr<Geometry> b)
    : Geometry(Transform::identity(), false), operand_a(std::move(a)), operand_b(std::move(b)),
      operation(op) {
    axis = operand_a->axis;
    sliced = operand_a->needs_slice() ? 1 : 0;
    if (operand_b->needs_slice()) {
        if (!sliced) {
            axis = operand_b->axis;
            sliced = 1;
        } else if (operand_b->axis != operand_a->axis) {
            always_exact = 1;
            sliced = 0;
        }
    }
    has_edges = (operand_a->has_edges || operand_b->has_edges) ? 1 : 0;
    bounds_a = operand_a->bounds();
    bounds_b = operand_b->bounds();
}

Bounds3 ClipOperation::compute_bounds() const {
    switch (operation) {
    case INTERSECTION: {
        const Bounds3 overlap = intersected(bounds_a, bounds_b);
        return overlap.is_empty() ? Bounds3::empty() : overlap;
    }
    case DIFFERENCE:
        return bounds_a;
    default:
        return united(bounds_a, bounds_b);
    }
}

bool ClipOperation::removes(const Geometry& cutter, const Geometry& solid, const Vec3& p,
                            bool exact, double t) {
    if (!cutter.contains(p, exact, t)) return false;
    const Surface surface = cutter.normal(p, false, t);
    if (surface.distance < -t) return true;
    // On the cutter's surface: the point stays on the carved face where the solid goes on
    // beyond that surface, and goes where the solid ends there too (a flush face).
    return !solid.contains(p + surface.normal * (4.0 * t), exact, t);
}

bool ClipOperation::contains_local(const Vec3& p, bool exact, double t) const {
    const bool e = always_exact || exact;
    const bool in_a = bounds_a.contains(p, t);
    const bool in_b = bounds_b.contains(p, t);
    const Geometry& a = *operand_a;
    const Geometry& b = *operand_b;
    switch (operation) {
    case UNION:
        return (in_a && a.contains(p, e, t)) || (in_b && b.contains(p, e, t));
    case INTERSECTION:
        return in_a && in_b && a.contains(p, e, t) && b.contains(p, e, t);
    case DIFFERENCE:
        return in_a && a.contains(p, e, t) && !(in_b && removes(b, a, p, e, t));
    case SYMMETRIC_DIFFERENCE: {
        const bool ca = in_a && a.contains(p, e, t);
        const bool cb = in_b && b.contains(p, e, t);
        // Inside both, the point belongs to the result only on a face that one carves from
        // the other.
        if (ca && cb) return !(removes(b, a, p, e, t) && removes(a, b, p, e, t));
        return ca || cb;
    }
    default:
        return false;
    }
}

Surface ClipOperation::normal_local(const Vec3& p, bool allow_sheet, double t) const {
    return combine(operation, operand_a->normal(p, allow_sheet, t),
                   operand_b->normal(p, allow_sheet, t), t);
}

bool ClipOperation::edge_local(const Vec3& p, double t, double& angle, int& edge_axis) const {
    CompositeEdgeTest test(*this, p, t);
    if (!test.on_surface()) return false;
    const bool found = (bounds_a.contains(p, t) && test.visit(*operand_a)) ||
                       (bounds_b.contains(p, t) && test.visit(*operand_b)) || test.across_seam();
    if (found) {
        angle = test.angle;
        edge_axis = test.edge_axis;
    }
    return found;
}

void ClipOperation::prepare_slice(const Vec3& p) {
    operand_a->prepare(p);
    operand_b->prepare(p);
}

bool ClipOperation::within_sheet_extent(const Vec3& p, double t) const {
    const bool a = child_within_sheet_extent(*operand_a, p, t);
    switch (operation) {
    case UNION:
    case SYMMETRIC_DIFFERENCE:
        return a || child_within_sheet_extent(*operand_b, p, t);
    case INTERSECTION:
        return a && child_within_sheet_extent(*operand_b, p, t);
    default:
        return a;
    }
}

SheetSurface ClipOperation::sheet_normal(const Vec3& p, double t) const {
    const int sheet_axis = local_axis();
    return combine(operation, child_sheet_normal(*operand_a, p, t, sheet_axis),
                   child_sheet_normal(*operand_b, p, t, sheet_axis), t);
}

bool ClipOperation::answers_within_bounds() const {
    return operation != INTERSECTION && operand_a->answers_within_bounds() &&
           operand_b->answers_within_bounds();
}

} // namespace orvane
