#pragma once

#include "geometry/geometry.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// What composites share. A composite has the identity placement, so its local coordinates are
// world coordinates and it reaches its children through their world-space operations.

// The plane section of a composite: one for each child in order, empty for a child that needs
// no slicing.
struct ChildSections final : PlaneSection {
    std::vector<std::unique_ptr<const PlaneSection>> parts;
};

// How a composite is swept: along the axis its children that need slicing share, sliced; or,
// where two of them need different axes, evaluated exactly everywhere, along the first one's.
// Without such a child, along `default_axis`, unsliced.
struct SlicingRule {
    int axis = 2;
    bool sliced = false;
    bool always_exact = false;
};
SlicingRule slicing_rule(std::span<const std::shared_ptr<Geometry>> children, int default_axis);

// The traits of a composite swept by `rule`: along the rule's axis, or a 2D material normal to
// `sheet_axis` when there is one.
SolidTraits composite_traits(const SlicingRule& rule, std::optional<int> sheet_axis);

// Whether any of the children has sharp edges.
bool any_has_edges(std::span<const std::shared_ptr<Geometry>> children);

// The nearest of the children's answers, the child of the lowest number among equally near
// ones: offered in the children's order, the first one, then any strictly nearer one; offered in
// any order (by an index), the same. The answer is ambiguous when another child (a different
// one: a child may be offered twice) comes within t of the nearest distance.
template <class V>
class NearestAnswer {
public:
    void offer(std::size_t child, const SurfaceAnswer<V>& a) {
        if (!any_ || a.distance < best_.distance ||
            (a.distance == best_.distance && child < best_child_)) {
            if (any_ && child != best_child_) second_ = best_.distance;
            best_ = a;
            best_child_ = child;
            any_ = true;
        } else if (child != best_child_ && a.distance < second_) {
            second_ = a.distance;
        }
    }
    bool any() const { return any_; }
    double distance() const { return any_ ? best_.distance : std::numeric_limits<double>::max(); }
    // Distance below which a further child would still matter: ties within t count.
    double cutoff(double t) const {
        return any_ ? best_.distance + t : std::numeric_limits<double>::max();
    }
    // The result; its distance is the largest double and its direction zero without any child.
    SurfaceAnswer<V> result(double t) const {
        if (!any_) return {V{}, distance(), true};
        return {best_.normal, best_.distance,
                best_.unambiguous && !(t >= second_ - best_.distance)};
    }

private:
    SurfaceAnswer<V> best_;
    std::size_t best_child_ = 0;
    double second_ = std::numeric_limits<double>::infinity();
    bool any_ = false;
};

// The sheet queries of a 2D-material composite, answered by a child in its own frame: p is
// mapped into the child's local coordinates and the child's in-plane answer back into world
// coordinates. `sheet_axis` is the composite's normal axis; the result holds the components
// along the two other axes in increasing order.
bool child_within_sheet_extent(const Geometry& child, const Vec3& p, double t);
SheetSurface child_sheet_normal(const Geometry& child, const Vec3& p, double t, int sheet_axis);

// The composite edge test. A composite is on a sharp axis-aligned edge at p when p is on its
// surface and either a child has its own edge there or two children meet there with faces
// normal to different axes; in both cases the composite's own containment around p must confirm
// it, since a neighbouring child or a carved operand can hide the edge (two flush boxes) or turn
// it reentrant (the inner corner of an L).
class CompositeEdgeTest {
public:
    CompositeEdgeTest(const Geometry& composite, const Vec3& p, double t)
        : composite_(composite), p_(p), t_(t) {}

    // Whether p lies on the composite's surface at all.
    bool on_surface() const;
    // Visits one child whose box holds p, standing for `copies` children alike (exact
    // duplicates, visited together); true when the edge is found.
    bool visit(const Geometry& child, std::uint32_t copies = 1);
    // After the visits found nothing: where several children with axis-aligned faces touch at p
    // (a seam between flush children), whether the composite runs along an edge through p
    // that none of them has on its own, like the seam of two flush boxes crossing an edge of
    // their union.
    bool across_seam();

    double angle = 0.0;
    int edge_axis = 0;

private:
    enum class Corner { UNKNOWN, NONE, CONVEX, REENTRANT };
    // How the composite fills the four quadrants around `centre` across an edge along `axis`.
    Corner corner_along(int axis, const Vec3& centre) const;

    const Geometry& composite_;
    Vec3 p_;
    double t_;
    int first_axis_ = -1;
    int touching_ = 0;        // children whose surface passes through p
    bool all_aligned_ = true; // and whose faces there are all axis-aligned
};

} // namespace orvane
