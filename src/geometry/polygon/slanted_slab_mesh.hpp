#pragma once

#include "geometry/mesh/triangle.hpp"
#include "geometry/vec.hpp"

#include <string>
#include <vector>

namespace orvane {

// The closed surface of a slanted polygon slab in its local frame: the outline `vertices` at
// w = 0 (the middle plane), grown by `dilation`, extruded over w in [-L/2, L/2] with walls that
// lean inward by tan_angle per unit of w. Every triangle faces out of the solid, and neighbouring
// triangles share whole edges (no corner of one lies inside an edge of another).
struct SlantedSlabSurface {
    std::vector<Triangle> triangles;
    // Empty on success; otherwise why the slab has no surface (the outline crosses itself at the
    // middle plane or at a cap, or a cap could not be triangulated).
    std::string error;
};

SlantedSlabSurface slanted_slab_surface(const std::vector<Vec2>& vertices, double length,
                                        double dilation, double tan_angle);

} // namespace orvane
