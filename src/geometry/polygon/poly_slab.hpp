#pragma once

#include "geometry/extrusion.hpp"
#include "geometry/polygon/outline_slabs.hpp"
#include "geometry/polygon/polygon.hpp"
#include "geometry/spatial/edge_quadtree.hpp"

#include <memory>
#include <string>
#include <vector>

namespace orvane {

// A polygon in local (u, v), straight or with arc edges, swept along w by the extrusion vector.
// The outline is cleaned, made counter-clockwise and dilated once; straight outlines are
// answered through an edge index.
class PolySlab final : public StraightExtrusion {
public:
    Polygon polygon; // counter-clockwise, cleaned, dilated
    double dilation;
    std::shared_ptr<EdgeQuadtree> edge_index; // empty for outlines with arcs or no vertices
    std::vector<double> vertex_angles;        // interior angle at each vertex
    bool indexed = false;
    // Over `polygon`, for the containment: NEAREST_SIDE when indexed, CROSSINGS otherwise.
    OutlineSlabs slabs;
    // Why the outline cannot make a slab (fewer than three distinct vertices and no arc, or a
    // dilation that turns an edge round); empty when it can.
    std::string load_error;

    // A dilation of magnitude 2^-23 or more on an outline with arcs is an internal error.
    PolySlab(const std::vector<Vec2>& vertices, const Vec3& extrusion, double dilation,
             const std::vector<double>& bulges, const Transform& placement,
             const SolidTraits& traits = {});

    Bounds3 compute_bounds() const override { return world_bounds_; }
    bool contains_section(const Vec2& s, double t) const override;
    // Through the slabs, on an indexed outline whose edges are all at least 2^-23 long.
    bool section_inside_beyond(const Vec2& s, double d) const override;
    // The cap edges along u or v (angle pi/2) and the vertical edges at the outline's corners.
    bool edge_local(const Vec3& q, double t, double& angle, int& edge_axis) const override;
    // The outward direction of the nearest edge (not normalised) and the signed in-plane
    // distance to it.
    SheetSurface sheet_normal(const Vec3& q, double t) const override;

private:
    std::size_t corner_at(const Vec2& s, double t) const;
    Bounds3 world_bounds_;
    bool long_edges_ = false; // every edge at least 2^-23 long
};

// A straight outline, dilated, at the middle plane w = 0, whose walls lean by the sidewall
// angle: the section at height w is that polygon offset by -w * tan(alpha) along the outline's
// miter directions, for w from -L/2 to L/2. A convex slab is answered at any height through one
// edge index over the outline, and ends where its sections shrink away; a non-convex one answers
// the sweep's non-exact containment from the section of each plane (`section_local`).
class SlantedPolySlab final : public SlantedExtrusion {
public:
    double dilation;
    Polygon outline;                     // the outline as given: ccw, cleaned
    Polygon polygon;                     // the section at w = 0: the outline dilated
    std::vector<Vec2> offset_directions; // miter directions of `outline`
    Polygon bottom_polygon;              // the sections where the solid ends, cleaned
    Polygon top_polygon;
    bool has_vertices = false;
    bool convex = false;
    bool sliced = true;
    // Over `outline` for a convex slab; empty for a sliced one.
    std::shared_ptr<EdgeQuadtree> edge_index;
    // Over `polygon` for a sliced slab: it finds an edge near in every section, from which the
    // nearest-edge scan of a section starts.
    std::shared_ptr<EdgeQuadtree> section_hint_index;
    // Why the outline cannot make a slab (fewer than three distinct vertices, or an edge that the
    // dilation, or the sidewall angle of a non-convex outline at a cap, turns round); empty when
    // it can.
    std::string load_error;

    SlantedPolySlab(const std::vector<Vec2>& vertices, double length, double dilation, double angle,
                    const Transform& placement, const SolidTraits& traits = {});

    Bounds3 compute_bounds() const override { return world_bounds_; }
    bool needs_slice() const override { return sliced; }
    // The section at q's height (kept within the slab), cleaned, with its edge index.
    std::unique_ptr<const PlaneSection> section_local(const Vec3& q) const override;
    bool contains_in_section(const Vec3& q, double t, const PlaneSection& section) const override;
    // A sliced slab answers exactly here.
    bool contains_at_height(const Vec3& q, bool exact, double t) const override;
    // The section at q's own height, never the prepared one: the outward direction of its
    // nearest edge and the signed in-plane distance.
    SheetSurface sheet_normal(const Vec3& q, double t) const override;

    // The offset of the section at height w from the middle one.
    double offset_at(double w) const { return -w * tan_angle; }

private:
    Polygon section_at(double w) const;
    Bounds3 world_bounds_;
};

} // namespace orvane
