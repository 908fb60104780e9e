#include "geometry/polygon/poly_slab.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "geometry/polygon/polygon_queries.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvane {

namespace {

constexpr double HALF_PI = 1.5707963267948966;

// The section of a non-convex slanted slab at one height, cleaned, with its edge index and
// slabs.
struct SlabSection final : PlaneSection {
    Polygon polygon;
    EdgeQuadtree index;
    OutlineSlabs slabs;
};

std::string reversed_edge_message(const char* cause, std::ptrdiff_t edge, double amount) {
    std::ostringstream m;
    m << "PolySlab " << cause << " turns edge " << edge << " of its outline round (an offset of "
      << amount << "); the outline is too small for it";
    return m.str();
}

// A straight outline with one or two distinct vertices encloses nothing, yet the side tests of its
// edges would call a whole half-plane inside. (With arcs, two vertices can make a disc.)
std::string too_few_vertices(const Polygon& outline) {
    if (outline.empty() || outline.size() >= 3 || outline.has_arcs()) return {};
    return "PolySlab outline has " + std::to_string(outline.size()) +
           " distinct vertices; it needs at least three";
}

} // namespace

PolySlab::PolySlab(const std::vector<Vec2>& vertices, const Vec3& e, double d,
                   const std::vector<double>& bulges, const Transform& placement,
                   const SolidTraits& traits)
    : StraightExtrusion(placement, e, true, traits), polygon(vertices, bulges), dilation(d) {
    remove_duplicate_vertices(polygon);
    make_counterclockwise(polygon);
    load_error = too_few_vertices(polygon);
    if (std::fabs(d) >= EPS_ZERO) {
        if (polygon.has_arcs()) internal_error();
        Polygon dilated = offset_polygon(polygon, miter_directions(polygon), d);
        const std::ptrdiff_t reversed = first_reversed_edge(polygon, dilated);
        if (reversed >= 0 && load_error.empty())
            load_error = reversed_edge_message("dilation", reversed, d);
        polygon = std::move(dilated);
        // An edge shrunk to nothing would leave the index a nearest edge without a direction.
        remove_duplicate_vertices(polygon);
    }
    if (!polygon.has_arcs() && !polygon.empty()) {
        indexed = true;
        edge_index = std::make_shared<EdgeQuadtree>(polygon.vertices);
    }
    slabs.build(polygon, indexed ? OutlineSlabs::Use::NEAREST_SIDE : OutlineSlabs::Use::CROSSINGS);
    vertex_angles = interior_angles(polygon);
    // An edge's outward direction is as long as the edge.
    long_edges_ = indexed;
    for (std::size_t i = 0; long_edges_ && i < polygon.size(); ++i)
        long_edges_ = norm(polygon.vertex(static_cast<std::ptrdiff_t>(i) + 1) -
                           polygon.vertex(static_cast<std::ptrdiff_t>(i))) >= EPS_ZERO;

    if (polygon.empty()) {
        world_bounds_ = Bounds3::empty();
    } else {
        const Bounds2 box = polygon_bounds(polygon);
        Bounds3 local = Bounds3::from(box.min[0], box.min[1], 0.0, box.max[0], box.max[1], 0.0);
        local.include(Bounds3::from(box.min[0] + e.x, box.min[1] + e.y, e.z, box.max[0] + e.x,
                                    box.max[1] + e.y, e.z));
        world_bounds_ = transform_bounds(to_world.matrix, local);
    }
}

bool PolySlab::contains_section(const Vec2& s, double t) const {
    if (indexed) return contains_indexed(polygon, s, *edge_index, slabs, t);
    return contains_point(polygon, s, t, slabs);
}

bool PolySlab::section_inside_beyond(const Vec2& s, double d) const {
    return long_edges_ && inside_beyond_edges(polygon, s, slabs, d);
}

SheetSurface PolySlab::sheet_normal(const Vec3& q, double t) const {
    const Vec2 s{q.x, q.y};
    if (polygon.empty()) return {{}, 1e20, true}; // no outline: far outside everywhere
    if (indexed) return nearest_edge_indexed(polygon, s, *edge_index, t);
    return nearest_edge(polygon, s, t);
}

bool PolySlab::edge_local(const Vec3& q, double t, double& angle, int& edge_axis) const {
    if (!within_sheet_extent(q, t) || polygon.empty()) return false;
    const double L = extrusion.z;
    const double c = L != 0.0 ? q.z / L : 0.0;
    const Vec2 s{q.x - c * extrusion.x, q.y - c * extrusion.y};

    if (t >= std::fabs(q.z) || t >= std::fabs(q.z - L)) {
        // On a cap: a wall meets it at a right angle along every edge; only edges along u or v
        // are reported.
        if (indexed) {
            const std::size_t k = edge_index->nearest(s).edge;
            if (!axis_aligned_edge_hit(polygon, k, s, t, edge_axis)) return false;
            angle = HALF_PI;
            return true;
        }
        const std::size_t n = polygon.size();
        for (std::size_t i = 0; i < n; ++i)
            if (axis_aligned_edge_hit(polygon, (i + n - 1) % n, s, t, edge_axis)) {
                angle = HALF_PI;
                return true;
            }
        return false;
    }
    // Between the caps: the vertical edge at a corner of the outline.
    const std::size_t h = corner_at(s, t);
    const std::size_t n = polygon.size();
    if (h == n || polygon.is_arc((h + n - 1) % n) || polygon.is_arc(h)) return false;
    angle = vertex_angles[h];
    edge_axis = 2;
    // Where the outline runs straight on there is no edge.
    return std::fabs(angle - PI) > EPS_ANGLE;
}

// The vertex within t of s (the vertex count when there is none).
std::size_t PolySlab::corner_at(const Vec2& s, double t) const {
    const std::size_t n = polygon.size();
    std::size_t h = n;
    if (indexed) {
        const EdgeQuadtree::Nearest nearest = edge_index->nearest(s);
        if (nearest.distance <= t) {
            const std::size_t k = nearest.edge, next = (k + 1) % n;
            if (norm(s - polygon.vertices[k]) <= t)
                h = k;
            else if (norm(s - polygon.vertices[next]) <= t)
                h = next;
        }
    } else {
        for (std::size_t i = 0; i < n && h == n; ++i)
            if (norm(s - polygon.vertices[i]) <= t) h = i;
    }
    return h;
}

SlantedPolySlab::SlantedPolySlab(const std::vector<Vec2>& vertices, double L, double d,
                                 double angle, const Transform& placement,
                                 const SolidTraits& traits)
    : SlantedExtrusion(placement, L, angle, MIDDLE, traits), dilation(d), outline(vertices) {
    remove_duplicate_vertices(outline);
    make_counterclockwise(outline);
    load_error = too_few_vertices(outline);
    offset_directions = miter_directions(outline);
    polygon = offset_polygon(outline, offset_directions, d);
    const std::ptrdiff_t reversed = first_reversed_edge(outline, polygon);
    if (reversed >= 0 && load_error.empty())
        load_error = reversed_edge_message("dilation", reversed, d);

    has_vertices = !polygon.empty();
    convex = is_convex_ccw(polygon);
    sliced = !convex || !has_vertices;

    if (!sliced && outline.size() >= 3 && tan_angle != 0.0) {
        // A convex section shrinks away where the offset reaches its inradius; the solid then
        // ends in that apex (or ridge) inside the length.
        const double apex = (convex_inradius(outline, offset_directions) + d) / tan_angle;
        if (tan_angle > 0.0)
            end_at(solid_min, std::min(solid_max, apex));
        else
            end_at(std::max(solid_min, apex), solid_max);
    }
    if (sliced && has_vertices && load_error.empty()) {
        // Between the caps the offset is linear in w, so an edge that keeps its direction at both
        // caps keeps it everywhere; the sections of a non-convex outline must not fold.
        for (const double w : {w_min, w_max}) {
            const std::ptrdiff_t edge = first_reversed_edge(
                polygon, offset_polygon(polygon, offset_directions, offset_at(w)));
            if (edge >= 0) {
                load_error = reversed_edge_message(w == w_min ? "sidewall angle at the bottom"
                                                              : "sidewall angle at the top",
                                                   edge, offset_at(w));
                break;
            }
        }
    }

    bottom_polygon = section_at(solid_min);
    remove_duplicate_vertices(bottom_polygon);
    top_polygon = section_at(solid_max);
    remove_duplicate_vertices(top_polygon);
    if (!sliced && has_vertices) {
        // Every section of a convex slab is the outline offset by the dilation and the height's
        // own offset; its edges keep the outline's directions, so one index over the outline
        // finds the edge for all of them.
        edge_index = std::make_shared<EdgeQuadtree>(outline.vertices);
    }
    if (sliced && has_vertices)
        section_hint_index = std::make_shared<EdgeQuadtree>(polygon.vertices);

    world_bounds_ = Bounds3::empty();
    const auto include = [this](const Polygon& p, double w) {
        for (const Vec2& v : p.vertices)
            world_bounds_.include(transform_point(to_world.matrix, {v.x, v.y, w}));
    };
    // A section that has shrunk away at one end leaves the other to span the whole length.
    const Polygon& lower = bottom_polygon.empty() ? top_polygon : bottom_polygon;
    const Polygon& upper = top_polygon.empty() ? bottom_polygon : top_polygon;
    include(lower, solid_min);
    include(upper, solid_max);
}

Polygon SlantedPolySlab::section_at(double w) const {
    if (convex) return convex_offset(outline, offset_directions, dilation + offset_at(w));
    return offset_polygon(polygon, offset_directions, offset_at(w));
}

std::unique_ptr<const PlaneSection> SlantedPolySlab::section_local(const Vec3& q) const {
    if (!sliced || !has_vertices) return nullptr;
    const double w = std::clamp(q.z, w_min, w_max);
    const double delta = offset_at(w);
    auto section = std::make_unique<SlabSection>();
    section->polygon.vertices.resize(polygon.size());
    for (std::size_t i = 0; i < polygon.size(); ++i)
        section->polygon.vertices[i] = polygon.vertices[i] + delta * offset_directions[i];
    // An edge that a cap's offset shrinks to nothing would leave the index an edge without a
    // direction.
    remove_duplicate_vertices(section->polygon);
    section->index.build(section->polygon.vertices);
    section->slabs.build(section->polygon, OutlineSlabs::Use::NEAREST_SIDE);
    return section;
}

bool SlantedPolySlab::contains_in_section(const Vec3& q, double t,
                                          const PlaneSection& section) const {
    const auto& slab = static_cast<const SlabSection&>(section);
    return within_sheet_extent(q, t) &&
           contains_indexed(slab.polygon, {q.x, q.y}, slab.index, slab.slabs, t);
}

bool SlantedPolySlab::contains_at_height(const Vec3& q, bool, double t) const {
    const Vec2 s{q.x, q.y};
    if (sliced)
        return contains_point(OffsetOutline{polygon, offset_directions, offset_at(q.z)}, s, t);
    return t >= nearest_edge_offset(outline, s, *edge_index, offset_directions,
                                    dilation + offset_at(q.z), t)
                    .distance;
}

SheetSurface SlantedPolySlab::sheet_normal(const Vec3& q, double t) const {
    const Vec2 s{q.x, q.y};
    if (!has_vertices) return {{}, 1e20, true}; // no outline: far outside everywhere
    const double delta = offset_at(q.z);
    if (convex)
        return nearest_edge_offset(outline, s, *edge_index, offset_directions, dilation + delta, t);
    return nearest_edge(OffsetOutline{polygon, offset_directions, delta}, s, t,
                        *section_hint_index);
}

} // namespace orvane
