#pragma once

#include "common/medium_codes.hpp"
#include "geometry/geometry.hpp"
#include "geometry/surface.hpp"
#include "spec/simulation_spec.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// What the kernels need to know of one structure, gathered once per subdomain.
struct StructureInfo {
    const Geometry* geometry = nullptr;
    std::array<std::uint16_t, 3> code = {MEDIUM_BACKGROUND, MEDIUM_BACKGROUND, MEDIUM_BACKGROUND};
    int axis = 2;
    bool is_2d_material = false;
    bool fast_queries = true;
    bool modal_pec_frame = false;
};

// A point where structures are asked: where it lies on the grid, and where the geometries see it
// (the clip-bounds clamp, then the periodic wrap).
struct QueryPoint {
    Vec3 grid;
    Vec3 position;
    Vec3 shift; // what the wrap added
};

// Component axis for queries that take no 2D-material sheet into account.
inline constexpr int NO_SHEET = -1;

// The one way the engine asks structures about points. It owns the coordinate tolerance of each
// query, the clip-bounds clamp and the periodic wrap, the periodic images of points on a periodic
// plane, and the sheet rule: a 2D material whose normal axis is not the component's answers with
// its in-plane edge. Read-only; shared by all threads.
class StructureQuery {
public:
    explicit StructureQuery(const SimulationSpec& spec);

    const SimulationSpec& spec() const { return spec_; }
    std::size_t structure_count() const { return structures_.size(); }
    const StructureInfo& structure(std::int32_t s) const {
        return structures_[static_cast<std::size_t>(s)];
    }

    // Whether `place` keeps every point where it is and `contains` asks a single image.
    bool unmoved() const { return !periodic_ && !clipping_; }
    QueryPoint place(const Vec3& grid_point) const {
        // Without clip sides or periodic axes every point stays where it is.
        if (unmoved()) return {grid_point, grid_point, {}};
        return moved(grid_point);
    }

    // Whether the structure (or the given geometry) holds the point, in either of its periodic
    // images.
    bool contains(std::int32_t s, const QueryPoint& q, bool exact) const {
        return contains(*structure(s).geometry, q, exact);
    }
    bool contains(const Geometry& geometry, const QueryPoint& q, bool exact) const;
    // The non-exact containment of the geometry through the section it prepared for the
    // point's plane (`Geometry::prepare`), in either image.
    bool contains(const Geometry& geometry, const QueryPoint& q, const PlaneSection* section) const;

    // The structure's surface (in world coordinates) at the image of the point nearest to it, for
    // a component along `component_axis` (or NO_SHEET).
    Surface surface(std::int32_t s, const QueryPoint& q, int component_axis) const;

    // Whether the structure has a sharp axis-aligned edge at the placed point itself. Unlike the
    // queries above it asks no second periodic image, and it passes no tolerance: the geometry
    // takes coordinate_tolerance of the point's distance from the origin on its own.
    bool edge_at_placed_point(std::int32_t s, const QueryPoint& q, double& angle, int& axis) const {
        return structure(s).geometry->edge_at(q.position, angle, axis);
    }

    // The normal without its components along the axes on which the grid point lies beyond an
    // applied clip side (there the surface is the clipping plane), renormalised; the normal
    // itself where no clip side applies.
    Vec3 clipped(const Vec3& normal, const QueryPoint& q) const {
        return clipping_ ? clipped_by_sides(normal, q) : normal;
    }

private:
    // Whether `holds`(p, tolerance) for the point or its other image.
    template <class Holds>
    bool any_image(const QueryPoint& q, const Holds& holds) const;

    Vec3 clipped_by_sides(const Vec3& normal, const QueryPoint& q) const;

    const SimulationSpec& spec_;
    bool periodic_; // some axis is periodic: points may have a second image
    bool clipping_; // some clip side applies

    QueryPoint moved(const Vec3& grid_point) const;
    std::vector<StructureInfo> structures_;
};

} // namespace orvane
