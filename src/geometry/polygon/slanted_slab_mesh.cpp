/*
 * Builds the closed triangle surface of a slab with slanted walls from its middle outline. One
 * cleaned outline and one set of corner directions give both cap outlines, which slab_walls then
 * joins vertex by vertex. The walls carry the state between steps: add_cap reads the points they
 * hold on a cap side and merges its own new points back into them. A fault in an outline or a cap
 * ends the work with an error and no triangles.
 */
#include "geometry/polygon/slanted_slab_mesh.hpp"

#include "geometry/polygon/polygon.hpp"
#include "geometry/polygon/slanted_slab_caps.hpp"
#include "geometry/polygon/slanted_slab_outline.hpp"
#include "geometry/polygon/slanted_slab_walls.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace orvane {

using slab_mesh::add_cap;
using slab_mesh::MAX_STRIPS_PER_WALL;
using slab_mesh::slab_walls;
using slab_mesh::STRIP_BUDGET;
using slab_mesh::StripLimits;
using slab_mesh::Wall;

// The outline grown by the dilation and offset to both caps, each checked for faults; the walls
// between the caps; the two caps; then the walls' triangles.
SlantedSlabSurface slanted_slab_surface(const std::vector<Vec2>& vertices, double length,
                                        double dilation, double tan_angle) {
    SlantedSlabSurface surface;
    Polygon outline(vertices);
    remove_duplicate_vertices(outline);
    make_counterclockwise(outline);
    const Polygon reference = outline;
    const std::vector<Vec2> directions = miter_directions(outline);
    outline = offset_polygon(outline, directions, dilation);
    // With length 4 and tan_angle 0.25 the lean is 0.5: the bottom grows by 0.5 and the top
    // shrinks by as much.
    const double lean = 0.5 * length * tan_angle;
    Polygon bottom = offset_polygon(outline, directions, lean);
    Polygon top = offset_polygon(outline, directions, -lean);
    // Walls recognise a vanished cap edge by exact equality of its ends, so this has to come
    // before slab_walls.
    snap_coincident_vertices(bottom);
    snap_coincident_vertices(top);
    for (const auto& [which, polygon] :
         {std::pair<const char*, const Polygon*>{"the outline", &outline},
          {"the bottom cap's outline", &bottom},
          {"the top cap's outline", &top}}) {
        surface.error = outline_fault(reference, *polygon, which);
        if (!surface.error.empty()) return surface;
    }

    const std::size_t n = outline.size();
    const double w0 = -0.5 * length, w1 = 0.5 * length;
    double reach = std::fabs(w1);
    for (const Polygon* cap : {&bottom, &top})
        for (const Vec2& p : cap->vertices)
            reach = std::max({reach, std::fabs(p.x), std::fabs(p.y)});
    // Integer division shares the budget: up to 256 vertices leave 64 strips per wall, 1000 leave
    // 16.
    const StripLimits limits{n > 0 ? std::min(MAX_STRIPS_PER_WALL, STRIP_BUDGET / n) : 0,
                             coordinate_tolerance(reach)};
    std::vector<Wall> walls = slab_walls(bottom, top, w0, w1, limits);

    // Caps, with the walls' points on their edges; the points the triangulation adds on an edge
    // go back into that edge's wall.
    std::vector<Triangle>& out = surface.triangles;
    std::size_t estimate = 0;
    for (const Wall& w : walls) estimate += w.triangles.size();
    out.reserve(estimate + 2 * n + 16);
    for (const bool is_top : {false, true}) {
        const std::string error = add_cap(walls, is_top, is_top ? w1 : w0, out);
        if (!error.empty()) {
            // When the top cap fails, the bottom cap's triangles are already in the list.
            surface.triangles.clear();
            surface.error = std::string("the ") + (is_top ? "top" : "bottom") + " cap: " + error;
            return surface;
        }
    }
    // Copied only now, because merging the caps' points splits and moves wall triangles.
    for (const Wall& w : walls)
        for (const auto& tri : w.triangles)
            out.emplace_back(w.points[tri[0]].at, w.points[tri[1]].at, w.points[tri[2]].at);
    return surface;
}

} // namespace orvane
