#pragma once

#include "geometry/mesh/triangle.hpp"
#include "geometry/polygon/slanted_slab_walls.hpp"

#include <string>
#include <vector>

namespace orvane::slab_mesh {

// Triangulates the bottom cap (at height w; `is_top` false) or the top one over the points the
// walls have on their cap sides, appends its triangles, facing out of the solid, to `out`, and
// gives the walls the points the triangulation added on their cap sides. Empty on success;
// otherwise why the cap could not be triangulated.
std::string add_cap(std::vector<Wall>& walls, bool is_top, double w, std::vector<Triangle>& out);

} // namespace orvane::slab_mesh
