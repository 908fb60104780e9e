/*
 * Reads the JSON members of a slab, scales its lengths and builds one of three solids from them,
 * depending on the sidewall angle and the placement. The two extrusion classes record an unusable
 * outline in `load_error` instead of returning a failure, so the parser copies that text, reports
 * it and drops the solid. The mesh route reports its own error. A caller therefore has to expect
 * an empty pointer.
 */
#include "geometry/polygon/poly_slab_parser.hpp"

#include "common/constants.hpp"
#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/polygon/poly_slab.hpp"
#include "geometry/polygon/slanted_slab_mesh.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane {

namespace {

// Adds the final full stop itself, so messages are passed without one.
void report(const std::string& message) {
    const std::string line = "Error: " + message + ".\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// A slanted slab whose axis the placement tilts is no axis-aligned extrusion: it becomes a
// triangle mesh of its surface.
std::shared_ptr<Geometry> build_tilted_slanted_slab(const std::vector<Vec2>& vertices,
                                                    double thickness, double dilation, double angle,
                                                    const Transform& placement,
                                                    const SolidTraits& traits) {
    SlantedSlabSurface surface =
        slanted_slab_surface(vertices, thickness, dilation, std::tan(angle));
    if (!surface.error.empty()) {
        report("a PolySlab with a sidewall angle, tilted by its transform, has no surface: " +
               surface.error);
        return nullptr;
    }
    return std::make_shared<TriangleMesh>(std::move(surface.triangles), placement, traits);
}

std::vector<double> numbers(const Json& values) {
    std::vector<double> out;
    for (std::size_t i = 0; i < as_array(values).size(); ++i)
        out.push_back(to_double(element(values, i)));
    return out;
}

} // namespace

std::shared_ptr<Geometry> parse_poly_slab(const Json& object, const Transform& context,
                                          const GeometryParseOptions& options, int axis,
                                          const SolidTraits& traits) {
    // The scale applies to lengths only: centre, thickness, vertices and dilation. The angle, in
    // radians, and the bulges are passed on as read.
    const double s = options.length_scale;
    const double zc = s * to_double(member(object, "z_cent"));
    const double thickness = s * to_double(member(object, "z_size"));
    if (!not_negative("PolySlab", "z_size", thickness)) return nullptr;
    const Json& points = member(object, "vertices");
    std::vector<Vec2> vertices;
    for (std::size_t i = 0; i < as_array(points).size(); ++i) {
        const Json& p = element(points, i);
        vertices.push_back({s * to_double(element(p, 0)), s * to_double(element(p, 1))});
    }
    const double angle =
        has_member(object, "sidewall_angle") ? to_double(object.at("sidewall_angle")) : 0.0;
    const double dilation =
        has_member(object, "dilation") ? s * to_double(object.at("dilation")) : 0.0;
    // The local origin lies on the slab's axis at `along`; local w runs along world `axis`.
    const auto placed_at = [&](double along) {
        Vec3 o;
        o[axis] = along;
        return compose(compose(context, Transform::translation(o)), axis_frame(axis));
    };

    std::shared_ptr<Geometry> slab;
    std::string fault;
    // The tolerance applies to the magnitude, so a negative angle beyond it also makes a slanted
    // slab.
    if (std::fabs(angle) <= EPS_ZERO) {
        const std::vector<double> bulges = numbers(member(object, "bulges"));
        // The count is compared with the vertices as given, before the constructor removes
        // duplicates: four vertices with an empty list are refused.
        if (bulges.size() != vertices.size()) {
            report("a PolySlab needs one bulge per vertex; it has " +
                   std::to_string(vertices.size()) + " vertices and " +
                   std::to_string(bulges.size()) + " bulges");
            return nullptr;
        }
        // The straight slab sweeps up from local w = 0, so its origin is the lower cap; the
        // slanted one is centred on w = 0 and is placed at `zc`. With `zc` 5 and thickness 2, the
        // first starts at 4 and the second spans -1 to 1 around 5; both fill 4 to 6.
        auto straight = std::make_shared<PolySlab>(vertices, Vec3{0, 0, thickness}, dilation,
                                                   bulges, placed_at(zc - thickness / 2), traits);
        // Has to come before the move, which leaves `straight` empty.
        fault = straight->load_error;
        slab = std::move(straight);
    } else if (keeps_axis_aligned(context, axis)) {
        auto slanted = std::make_shared<SlantedPolySlab>(vertices, thickness, dilation, angle,
                                                         placed_at(zc), traits);
        fault = slanted->load_error;
        slab = std::move(slanted);
    } else {
        return build_tilted_slanted_slab(vertices, thickness, dilation, angle, placed_at(zc),
                                         mesh_traits(traits, options));
    }
    if (!fault.empty()) {
        report(fault);
        return nullptr;
    }
    return slab;
}

} // namespace orvane
