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

// The slicing rule of the two operands, by default along the first one's axis.
SlicingRule operand_rule(const std::shared_ptr<Geometry>& a, const std::shared_ptr<Geometry>& b) {
    const std::shared_ptr<Geometry> operands[] = {a, b};
    return slicing_rule(operands, a->axis());
}

} // namespace

ClipOperation::ClipOperation(int op, std::shared_ptr<Geometry> a, std::shared_ptr<Geometry> b,
                             std::optional<int> sheet_axis)
    : ClipOperation(op, std::move(a), std::move(b), operand_rule(a, b), sheet_axis) {}

ClipOperation::ClipOperation(int op, std::shared_ptr<Geometry>&& a, std::shared_ptr<Geometry>&& b,
                             const SlicingRule& rule, std::optional<int> sheet_axis)
    : Geometry(Transform::identity(), a->has_edges() || b->has_edges(),
               composite_traits(rule, sheet_axis)),
      operand_a(std::move(a)), operand_b(std::move(b)), bounds_a(operand_a->bounds()),
      bounds_b(operand_b->bounds()), always_exact(rule.always_exact ? 1 : 0),
      sliced(rule.sliced ? 1 : 0), operation(op) {}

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

const Geometry& ClipOperation::operand(int k) const {
    return k == 0 ? *operand_a : *operand_b;
}

template <class Inside>
bool ClipOperation::holds(const Vec3& p, double t, const Inside& inside) const {
    // Whether operand `cutter` takes p out of the other one: when it holds p strictly (beyond t
    // inside), or when p is on its surface but not on a face it carves from the other. There
    // the point stays on the carved face where the other goes on beyond that surface, and goes
    // where the other ends there too (a flush face).
    const auto removes = [&](int cutter) {
        if (!inside(cutter, p)) return false;
        if (operand(cutter).inside_beyond(p, t)) return true;
        const Surface surface = operand(cutter).normal(p, false, t);
        if (surface.distance < -t) return true;
        return !inside(1 - cutter, p + surface.normal * (4.0 * t));
    };
    const bool in_a = bounds_a.contains(p, t);
    const bool in_b = bounds_b.contains(p, t);
    switch (operation) {
    case UNION:
        return (in_a && inside(0, p)) || (in_b && inside(1, p));
    case INTERSECTION:
        return in_a && in_b && inside(0, p) && inside(1, p);
    case DIFFERENCE:
        return in_a && inside(0, p) && !(in_b && removes(1));
    case SYMMETRIC_DIFFERENCE: {
        const bool ca = in_a && inside(0, p);
        const bool cb = in_b && inside(1, p);
        // Inside both, the point belongs to the result only on a face that one carves from
        // the other.
        if (ca && cb) return !(removes(1) && removes(0));
        return ca || cb;
    }
    default:
        return false;
    }
}

bool ClipOperation::contains_local(const Vec3& p, bool exact, double t) const {
    const bool e = always_exact || exact;
    return holds(p, t, [&](int k, const Vec3& x) { return operand(k).contains(x, e, t); });
}

std::unique_ptr<const PlaneSection> ClipOperation::section_local(const Vec3& p) const {
    auto sections = std::make_unique<ChildSections>();
    sections->parts.push_back(operand_a->prepare(p));
    sections->parts.push_back(operand_b->prepare(p));
    return sections;
}

bool ClipOperation::contains_in_section(const Vec3& p, double t,
                                        const PlaneSection& section) const {
    const auto& parts = static_cast<const ChildSections&>(section).parts;
    return holds(p, t, [&](int k, const Vec3& x) {
        return operand(k).contains(x, t, parts[static_cast<std::size_t>(k)].get());
    });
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
