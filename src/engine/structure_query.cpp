/*
 * Answers containment and surface questions for points that may be clamped, wrapped or doubled by
 * periodicity. A grid point is first turned into a QueryPoint; the queries then use its wrapped
 * position and repeat the question for its images on periodic planes. Containment stops at the
 * first image that holds, whereas the surface query compares them all. Clipping of normals goes
 * back to the original grid point.
 */
#include "engine/structure_query.hpp"

#include "common/constants.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvane {

namespace {

// The placed point and, for each periodic axis on whose minimum plane it lies within that axis's
// tolerance, the same point on the maximum plane: a structure that ends on the maximum plane
// reaches such a point only through that image.
struct Images {
    // Each of the three axes can double the count, hence 2 * 2 * 2 = 8 slots.
    Vec3 point[8];
    int count = 1;
};

Images images_of(const SimulationSpec& spec, const Vec3& placed) {
    Images images;
    images.point[0] = placed;
    for (int a = 0; a < 3; ++a) {
        if (!spec.periodic[a] ||
            !(std::fabs(placed[a] - spec.bounds_min[a]) <= spec.axis_tolerance[a]))
            continue;
        // The count is frozen so that only earlier images are copied. A point on the minimum
        // planes of x and y goes from 1 to 2 to 4 images, including the one shifted on both axes.
        const int n = images.count;
        for (int k = 0; k < n; ++k) {
            images.point[n + k] = images.point[k];
            images.point[n + k][a] += spec.size[a];
        }
        images.count = 2 * n;
    }
    return images;
}

} // namespace

// The spec is held by reference and the geometries by raw pointer, so the spec must outlive this
// object and keep its structures. Entries follow the order of spec.structures, which makes a
// structure index valid in both.
StructureQuery::StructureQuery(const SimulationSpec& spec)
    : spec_(spec), periodic_(spec.periodic[0] || spec.periodic[1] || spec.periodic[2]),
      clipping_(std::any_of(std::begin(spec.clip_bounds.apply), std::end(spec.clip_bounds.apply),
                            [](std::uint8_t a) { return a != 0; })) {
    structures_.reserve(spec.structures.size());
    for (std::size_t s = 0; s < spec.structures.size(); ++s) {
        const StructureSpec& st = *spec.structures[s];
        StructureInfo info;
        info.geometry = st.geometry.get();
        for (int j = 0; j < 3; ++j)
            info.code[j] = spec.structure_code(static_cast<std::int64_t>(s), j);
        info.axis = st.geometry->axis();
        info.is_2d_material = st.geometry->is_2d_material();
        info.fast_queries = st.geometry->fast_queries();
        info.modal_pec_frame = st.modal_pec_frame;
        structures_.push_back(info);
    }
}

QueryPoint StructureQuery::moved(const Vec3& grid_point) const {
    QueryPoint q{grid_point, grid_point, {}};
    // The clamp comes before the wrap, so the wrap acts on the clamped point. q.grid keeps the
    // original, which clipped_by_sides needs to tell that the point lay beyond a clip side.
    spec_.clip_bounds.clamp(q.position);
    q.shift = spec_.wrap_periodic(q.position);
    return q;
}

template <class Holds>
bool StructureQuery::any_image(const QueryPoint& q, const Holds& holds) const {
    if (!periodic_) {
        const Vec3& p = q.position;
        return holds(p, tolerance_at(p));
    }
    const Images images = images_of(spec_, q.position);
    for (int k = 0; k < images.count; ++k) {
        const Vec3& p = images.point[k];
        // The tolerance is taken anew at each image, since it depends on the coordinates asked
        // about.
        if (holds(p, tolerance_at(p))) return true;
    }
    return false;
}

bool StructureQuery::contains(const Geometry& geometry, const QueryPoint& q, bool exact) const {
    return any_image(q,
                     [&](const Vec3& p, double tol) { return geometry.contains(p, exact, tol); });
}

bool StructureQuery::contains(const Geometry& geometry, const QueryPoint& q,
                              const PlaneSection* section) const {
    return any_image(q,
                     [&](const Vec3& p, double tol) { return geometry.contains(p, tol, section); });
}

Surface StructureQuery::surface(std::int32_t s, const QueryPoint& q, int component_axis) const {
    const StructureInfo& info = structure(s);
    // NO_SHEET is -1 and differs from any real axis, so the second test alone would wrongly allow
    // sheets; it needs its own check.
    const bool allow_sheet = component_axis != NO_SHEET && info.axis != component_axis;
    if (!periodic_) {
        const Vec3& p = q.position;
        return info.geometry->normal(p, allow_sheet, tolerance_at(p));
    }
    const Images images = images_of(spec_, q.position);
    Surface best;
    for (int k = 0; k < images.count; ++k) {
        const Vec3& p = images.point[k];
        const Surface image = info.geometry->normal(p, allow_sheet, tolerance_at(p));
        // Distances are compared by magnitude: -0.3 at the placed point loses to 0.1 at an image.
        // On a tie the placed point wins, and k == 0 keeps the default Surface out of the
        // comparison.
        if (k == 0 || std::fabs(image.distance) < std::fabs(best.distance)) best = image;
    }
    return best;
}

Vec3 StructureQuery::clipped_by_sides(const Vec3& normal, const QueryPoint& q) const {
    Vec3 n = normal;
    bool changed = false;
    for (int a = 0; a < 3; ++a)
        if (spec_.clip_bounds.outside_on_axis(q.grid, a)) {
            n[a] = 0.0;
            changed = true;
        }
    // A normal (0.6, 0.8, 0) beyond a clip side on x becomes (0, 1, 0). If no component is left,
    // the EPS_ZERO floor avoids a division by zero and the result is the zero vector, so callers
    // cannot count on unit length.
    if (changed) n = n / std::max(EPS_ZERO, norm(n));
    return n;
}

} // namespace orvane
