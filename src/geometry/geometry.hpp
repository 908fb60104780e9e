#pragma once

#include "geometry/bounds.hpp"
#include "geometry/certainty.hpp"
#include "geometry/surface.hpp"
#include "geometry/transform.hpp"
#include "geometry/vec.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// A ball in world coordinates.
struct Ball {
    Vec3 centre;
    double radius = 0.0;
};

// What a solid that needs slicing derives for one plane of the rasteriser's sweep: a slanted
// slab's section there with its edge index, and for a composite one section for each child that
// needs one. `Geometry::prepare` builds it; the sweep hands it to `contains` for the points of
// that plane.
class PlaneSection {
public:
    virtual ~PlaneSection() = default;
};

// The local images q0 + s d of the world points p + s e_axis, and how far the images that
// `contains` computes may lie from them while |s| stays within the reach they were made for.
struct LocalLine {
    Vec3 origin, direction;
    double slack = 0.0;
};

// What the engine reads of a solid besides its shape and placement, fixed when it is built.
struct SolidTraits {
    int axis = 2;                // principal (or sheet normal) world axis, the slicing axis
    bool is_2d_material = false; // a sheet normal to `axis`
    bool fast_queries = true;    // the engine may take the quick answers of the solid's queries
};

// A solid behind one structure. Concrete classes answer in their local frame; the world-space
// operations map points, tolerances and directions between the frames.
//
// Threading: every query is const and reads only state computed when the object was built, or
// the plane section it is handed, so any number of threads may query one solid at once.
class Geometry {
public:
    const Transform to_world; // matrix: local -> world, inverse: world -> local
    const Transform to_local; // the same pair swapped

    Geometry(const Transform& placement, bool edges, const SolidTraits& traits = {});
    virtual ~Geometry() = default;
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;

    const SolidTraits& traits() const { return traits_; }
    int axis() const { return traits_.axis; }
    bool is_2d_material() const { return traits_.is_2d_material; }
    bool fast_queries() const { return traits_.fast_queries; }
    bool has_edges() const { return has_edges_; }
    // The largest local length of a world unit vector.
    double local_scale() const { return local_scale_; }

    // --- operations in local coordinates (q local point, t local tolerance) ---
    // World bounding box. Cheap: a solid keeps what it needs for it from its construction.
    virtual Bounds3 compute_bounds() const = 0;
    virtual int local_axis() const { return axis(); }
    virtual bool contains_local(const Vec3& q, bool exact, double t) const = 0;
    virtual bool edge_local(const Vec3& q, double t, double& angle, int& edge_axis) const;
    // The section of the plane through q of a solid that needs slicing; none by default.
    virtual std::unique_ptr<const PlaneSection> section_local(const Vec3& q) const;
    // Non-exact containment of q, a point of the plane whose section this solid built; by
    // default the non-exact query.
    virtual bool contains_in_section(const Vec3& q, double t, const PlaneSection& section) const;
    virtual bool within_sheet_extent(const Vec3& q, double t) const;
    virtual SheetSurface sheet_normal(const Vec3& q, double t) const;
    virtual Surface normal_local(const Vec3& q, bool allow_sheet, double t) const = 0;
    // True only where q lies inside, the distance `normal_local` gives at q falls below -d, and
    // its normal is at least 2^-23 long; false where the solid cannot tell cheaply (by default).
    virtual bool inside_beyond_local(const Vec3&, double) const { return false; }
    virtual bool needs_slice() const { return false; }
    // What `contains_local` answers for every tolerance in [0, t] at every point within `slack`
    // of q: `inside` or `outside` where that answer is the same for all of them by a margin far
    // above their rounding, `unsure` anywhere else; always `unsure` for a solid that cannot tell
    // cheaply (by default: see `tells_certainty`).
    virtual Certainty certainty_local(const Vec3&, double, double) const {
        return Certainty::unsure;
    }
    virtual bool tells_certainty() const { return false; }
    // A ball holding the solid, in world coordinates: by default the one about its bounding box.
    virtual Ball bounding_ball() const;
    // Whether the solid's answers keep to its bounding box and ball: it contains no point
    // farther than the tolerance from them, and the signed distance of `normal` is never below
    // theirs, so that an index over solids may pass over it where its bounds do not reach. By
    // default, under a placement that keeps lengths in proportion (another one stretches the
    // tolerance and the distance unevenly); not for an estimate that can fall below them (the
    // distance of an intersection).
    virtual bool answers_within_bounds() const;

    // --- world-space operations ---
    Bounds3 bounds() const { return compute_bounds(); }
    bool contains(const Vec3& p, bool exact, double tol) const;
    bool edge_at(const Vec3& p, double& angle, int& world_axis) const;
    // The section of the plane through p, for `contains` on the points of that plane; none when
    // the solid needs no slicing.
    std::unique_ptr<const PlaneSection> prepare(const Vec3& p) const;
    // Non-exact containment of p through the section `prepare` built for p's plane, or without
    // one, the non-exact query.
    bool contains(const Vec3& p, double tol, const PlaneSection* section) const;
    // The line of world points p + s e_axis (p[axis] is ignored) in local coordinates, for
    // |s| <= reach; nothing under a projective placement, which bends it.
    std::optional<LocalLine> local_line(const Vec3& p, int axis, double reach) const;
    // The nearest surface in world coordinates: a unit outward normal (or zero) and the signed
    // world distance.
    Surface normal(const Vec3& p, bool allow_sheet, double tol) const;
    // True only where p lies inside and the distance of `normal` (without the sheet rule) falls
    // below -d: a cheap answer to that question, or false.
    bool inside_beyond(const Vec3& p, double d) const;
    // p in local coordinates: `transform_point` of the world-to-local matrix, bit for bit, and
    // three additions where the placement only shifts.
    Vec3 local_point(const Vec3& p) const {
        // The sum is finite only where every coordinate is.
        if (shift_only_ && std::isfinite(p.x + p.y + p.z) &&
            !(zero_in_shift_ && (p.x == 0.0 || p.y == 0.0 || p.z == 0.0)))
            return {p.x + shift_.x, p.y + shift_.y, p.z + shift_.z};
        return transform_point(to_local.matrix, p);
    }
    // A local answer (a normal of any length, a local signed distance along it) as a world one.
    // The direction is mapped as a normal, through the transpose of the world-to-local block, so
    // that it stays normal to the surface under any linear placement.
    Surface world_surface(const Surface& local) const;

    // The numbers that define the solid: two solids of one class with equal definitions, not
    // empty, answer every query alike (exact duplicates). Empty when the class does not say; such
    // a solid is never taken for another.
    std::vector<double> definition() const;

protected:
    // Appends the numbers that define the solid besides its placement and flags; false when the
    // class does not define its solids by numbers alone.
    virtual bool append_definition(std::vector<double>&) const { return false; }

private:
    const SolidTraits traits_;
    const bool has_edges_;
    const double local_scale_;
    // Whether the world-to-local matrix only adds `shift_`. For a finite p the products and sums
    // that `transform_point` forms are then p + shift_ exactly: the zero terms change no nonzero
    // sum, and a zero coordinate plus its zero terms plus a shift of +0 gives +0 as p + 0 does.
    // A shift of -0 keeps the zero terms' signs, which p + -0 does not see, so a point with a
    // zero coordinate takes the full product there.
    bool shift_only_ = false;
    bool zero_in_shift_ = false; // some entry of shift_ is -0
    Vec3 shift_;
};

} // namespace orvane
