#include "geometry/parser.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "common/large_array.hpp"
#include "geometry/box.hpp"
#include "geometry/clip_operation.hpp"
#include "geometry/cylinder.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/matrix_inverse.hpp"
#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/polygon/poly_slab_parser.hpp"
#include "geometry/sphere.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

// Deepest nesting of geometry objects inside "Transformed", "ClipOperation" and "GeometryGroup"
// (the outermost object is level 0), far beyond any real device; it keeps the recursion of the
// parser and of the queries within the stack.
constexpr int MAX_NESTING = 1000;

// What the builder of one geometry type gets.
struct ParseInput {
    const Json& object;
    const Transform& context; // the object's coordinates -> world
    const GeometryParseOptions& options;
    int axis;                      // from the optional "axis" key
    std::optional<int> sheet_axis; // normal axis of a 2D material: the object's, or that of a
                                   // "Transformed" around it, which wins
    int depth;                     // nesting level of the object
};

// The traits of a primitive: along the object's own axis, or a 2D material normal to its sheet
// axis.
SolidTraits primitive_traits(const ParseInput& in) {
    if (in.sheet_axis) return {*in.sheet_axis, true, true};
    return {in.axis, false, true};
}

std::shared_ptr<Geometry> parse_nested(const Json& object, const Transform& placement,
                                       const GeometryParseOptions& options, int depth,
                                       std::optional<int> outer_sheet_axis);

// Whether the objects nested in `in` stay within the bound; otherwise reports it, once for the
// object whose children would go too deep.
bool may_nest(const ParseInput& in) {
    if (in.depth < MAX_NESTING) return true;
    std::fprintf(stderr, "Error: geometry nested more than %d levels deep.\n", MAX_NESTING);
    std::fflush(stderr);
    return false;
}

using Builder = std::shared_ptr<Geometry> (*)(const ParseInput&);

double scaled(const ParseInput& in, const char* key) {
    return in.options.length_scale * to_double(member(in.object, key));
}

Vec3 centre(const ParseInput& in) {
    return {scaled(in, "x_cent"), scaled(in, "y_cent"), scaled(in, "z_cent")};
}

void report_fault(const std::string& message) {
    const std::string line = "Error: " + message + ".\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::shared_ptr<Geometry> build_box(const ParseInput& in) {
    const Vec3 c = centre(in);
    const Vec3 h{scaled(in, "x_span") / 2.0, scaled(in, "y_span") / 2.0,
                 scaled(in, "z_span") / 2.0};
    for (int a = 0; a < 3; ++a)
        if (!not_negative("Box", a == 0 ? "x_span" : a == 1 ? "y_span" : "z_span", 2.0 * h[a]))
            return nullptr;
    return std::make_shared<Box>(compose(in.context, Transform::translation(c)), h,
                                 primitive_traits(in));
}

std::shared_ptr<Geometry> build_sphere(const ParseInput& in) {
    const Vec3 c = centre(in);
    const double r = scaled(in, "radius");
    if (!not_negative("Sphere", "radius", r)) return nullptr;
    return std::make_shared<Sphere>(compose(in.context, Transform::translation(c)), r,
                                    primitive_traits(in));
}

// "vectors": one entry per triangle, three corners of three coordinates each; or, as the
// specification loader packs the list while parsing, nine doubles per triangle in a binary value.
std::shared_ptr<Geometry> build_mesh(const ParseInput& in) {
    const double s = in.options.length_scale;
    const Json& vectors = member(in.object, "vectors");
    std::vector<Triangle> triangles;
    if (vectors.is_binary()) {
        const auto& bytes = vectors.get_binary();
        constexpr std::size_t TRIANGLE = 9 * sizeof(double);
        triangles.reserve(bytes.size() / TRIANGLE);
        advise_huge_pages(triangles.data(), triangles.capacity() * sizeof(Triangle));
        for (std::size_t at = 0; at + TRIANGLE <= bytes.size(); at += TRIANGLE) {
            double v[9];
            std::memcpy(v, bytes.data() + at, TRIANGLE);
            triangles.emplace_back(Vec3{s * v[0], s * v[1], s * v[2]},
                                   Vec3{s * v[3], s * v[4], s * v[5]},
                                   Vec3{s * v[6], s * v[7], s * v[8]});
        }
        return std::make_shared<TriangleMesh>(std::move(triangles), in.context,
                                              mesh_traits(primitive_traits(in), in.options),
                                              in.options.threads);
    }
    const Json& list = as_array(vectors);
    triangles.reserve(list.size());
    for (const Json& entry : list) {
        Vec3 corner[3];
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                corner[j][static_cast<int>(k)] = s * to_double(element(element(entry, j), k));
        triangles.emplace_back(corner[0], corner[1], corner[2]);
    }
    return std::make_shared<TriangleMesh>(std::move(triangles), in.context,
                                          mesh_traits(primitive_traits(in), in.options),
                                          in.options.threads);
}

std::shared_ptr<Geometry> build_poly_slab(const ParseInput& in) {
    return parse_poly_slab(in.object, in.context, in.options, in.axis, primitive_traits(in));
}

// No object of its own: the matrix is folded into the placement of the child, and a 2D material
// setting into its traits. The JSON matrix acts on column vectors; its transpose acts on our row
// vectors.
std::shared_ptr<Geometry> build_transformed(const ParseInput& in) {
    if (!may_nest(in)) return nullptr;
    const Json& rows = member(in.object, "transform");
    Mat4 m{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& row = element(rows, i);
        for (std::size_t j = 0; j < 4; ++j) m[j][i] = to_double(element(row, j));
    }
    const Transform t{m, invert_full_pivot(m)};
    return parse_nested(member(in.object, "geometry"), compose(in.context, t), in.options,
                        in.depth + 1, in.sheet_axis);
}

// Straight when the sidewall angle is zero (then always with its local origin at the bottom
// centre), otherwise a cone whose local origin is the reference plane's centre.
std::shared_ptr<Geometry> build_cylinder(const ParseInput& in) {
    const int a = in.axis;
    Vec3 e;
    e[a] = 1.0;
    const Vec3 c = centre(in);
    const double r = scaled(in, "radius");
    const double L = scaled(in, "height");
    const std::string plane = to_string(member(in.object, "reference_plane"));
    const double alpha =
        has_value(in.object, "sidewall_angle") ? to_double(in.object.at("sidewall_angle")) : 0.0;
    Vec3 origin = c - e * (L / 2);
    int k = SlantedExtrusion::BOTTOM;
    const bool slanted = std::fabs(alpha) > EPS_ZERO;
    if (slanted && plane == "top") {
        origin = c + e * (L / 2);
        k = SlantedExtrusion::TOP;
    } else if (slanted && plane == "middle") {
        origin = c;
        k = SlantedExtrusion::MIDDLE;
    }
    if (!not_negative("Cylinder", "radius", r) || !not_negative("Cylinder", "height", L))
        return nullptr;
    const Transform placement =
        compose(compose(in.context, Transform::translation(origin)), axis_frame(a));
    const SolidTraits traits = primitive_traits(in);
    if (!slanted) return std::make_shared<Cylinder>(placement, Vec3{0.0, 0.0, L}, r, traits);
    // A cone whose radius reaches zero inside its height ends at that apex; it does not open
    // again.
    return std::make_shared<SlantedCylinder>(placement, L, alpha, k, r, traits);
}

std::shared_ptr<Geometry> build_clip(const ParseInput& in) {
    if (!may_nest(in)) return nullptr;
    int operation = ClipOperation::UNION; // also for a missing or unknown "operation"
    if (has_member(in.object, "operation") && in.object.at("operation").is_string()) {
        const std::string name = in.object.at("operation").get<std::string>();
        if (name == "intersection")
            operation = ClipOperation::INTERSECTION;
        else if (name == "difference")
            operation = ClipOperation::DIFFERENCE;
        else if (name == "symmetric_difference")
            operation = ClipOperation::SYMMETRIC_DIFFERENCE;
    }
    // Both operands are parsed, so that both report their faults.
    auto a = parse_nested(member(in.object, "operand_a"), in.context, in.options, in.depth + 1,
                          std::nullopt);
    auto b = parse_nested(member(in.object, "operand_b"), in.context, in.options, in.depth + 1,
                          std::nullopt);
    if (!a || !b) return nullptr;
    return std::make_shared<ClipOperation>(operation, std::move(a), std::move(b), in.sheet_axis);
}

std::shared_ptr<Geometry> build_group(const ParseInput& in) {
    std::vector<std::shared_ptr<Geometry>> children;
    if (has_value(in.object, "geometries")) {
        const Json& entries = as_array(in.object.at("geometries"));
        if (!entries.empty() && !may_nest(in)) return nullptr;
        for (const Json& entry : entries) {
            auto child = parse_nested(entry, in.context, in.options, in.depth + 1, std::nullopt);
            if (!child) return nullptr;
            children.push_back(std::move(child));
        }
    }
    return std::make_shared<GeometryGroup>(std::move(children), in.sheet_axis);
}

struct GeometryType {
    std::string_view name;
    Builder build; // empty: this build has no class for the type yet
};

// Looked up in this order; the first match wins. Unless it is a 2D material, a primitive takes
// the axis of the object's own "axis" key, a composite the one its constructor chooses, and a
// "Transformed" its child's.
constexpr GeometryType GEOMETRY_TYPES[] = {
    {"Box", build_box},
    {"Sphere", build_sphere},
    {"Cylinder", build_cylinder},       // Cylinder, SlantedCylinder
    {"TriangleMesh", build_mesh},       // TriangleMesh
    {"PolySlab", build_poly_slab},      // PolySlab, SlantedPolySlab, or a mesh when tilted
    {"ClipOperation", build_clip},      // ClipOperation
    {"GeometryGroup", build_group},     // GeometryGroup
    {"Transformed", build_transformed}, // the child's solid
};

const GeometryType* find_type(const std::string& name) {
    for (const GeometryType& type : GEOMETRY_TYPES)
        if (type.name == name) return &type;
    return nullptr;
}

void report_unsupported(const std::string& type) {
    const std::string line = "Error: unsupported or malformed geometry type '" + type + "'.\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int read_axis(const Json& object) {
    if (!has_member(object, "axis")) return 2;
    const std::string name = to_string(object.at("axis"));
    return name == "x" ? 0 : (name == "y" ? 1 : 2);
}

// What "2dmaterial" and "normal_axis" make of an object. It is read before the solid is built,
// which takes it in its traits, and its faults are reported after, in the order of the checks,
// so that they follow the solid's own.
struct SheetSetting {
    enum Kind {
        NONE,           // no 2D material
        SHEET,          // a 2D material normal to `normal_axis`
        MALFORMED,      // "normal_axis" is no integer: `malformed` holds the JSON library's error
        NO_AXIS,        // "normal_axis" names no axis
        INTERNAL_ERROR, // "normal_axis" is missing, or the placement tilts it
    };
    Kind kind = NONE;
    std::int32_t normal_axis = 0;
    std::exception_ptr malformed;

    std::optional<int> sheet_axis() const {
        if (kind != SHEET) return std::nullopt;
        return normal_axis;
    }
};

SheetSetting read_sheet_setting(const Json& object, const Transform& context) {
    SheetSetting s;
    if (!has_member(object, "2dmaterial")) return s;
    const Json& flag = object.at("2dmaterial");
    if (!flag.is_boolean() || !flag.get<bool>()) return s;
    if (!has_member(object, "normal_axis")) {
        s.kind = SheetSetting::INTERNAL_ERROR;
        return s;
    }
    try {
        s.normal_axis = to_int32(object.at("normal_axis"));
    } catch (...) {
        s.kind = SheetSetting::MALFORMED;
        s.malformed = std::current_exception();
        return s;
    }
    if (s.normal_axis < 0 || s.normal_axis > 2)
        s.kind = SheetSetting::NO_AXIS;
    else if (!keeps_axis_aligned(context, s.normal_axis))
        s.kind = SheetSetting::INTERNAL_ERROR;
    else
        s.kind = SheetSetting::SHEET;
    return s;
}

// Reports the fault of `s`, if any. Returns false when "normal_axis" names no axis.
bool report_sheet_setting(const SheetSetting& s) {
    switch (s.kind) {
    case SheetSetting::MALFORMED:
        std::rethrow_exception(s.malformed);
    case SheetSetting::NO_AXIS:
        std::fprintf(stderr, "Error: 2D material 'normal_axis' must be 0, 1 or 2, not %d.\n",
                     static_cast<int>(s.normal_axis));
        std::fflush(stderr);
        return false;
    case SheetSetting::INTERNAL_ERROR:
        internal_error();
    default:
        return true;
    }
}

std::shared_ptr<Geometry> parse_nested(const Json& object, const Transform& placement,
                                       const GeometryParseOptions& options, int depth,
                                       std::optional<int> outer_sheet_axis) {
    const int axis = read_axis(object);
    const SheetSetting sheet = read_sheet_setting(object, placement);
    const std::optional<int> sheet_axis = outer_sheet_axis ? outer_sheet_axis : sheet.sheet_axis();
    std::shared_ptr<Geometry> result;
    const GeometryType* type = nullptr;
    if (!has_member(object, "type")) {
        report_unsupported("<missing>");
    } else {
        const std::string name = to_string(object.at("type"));
        type = find_type(name);
        if (type != nullptr && type->build != nullptr)
            result = type->build({object, placement, options, axis, sheet_axis, depth});
        else
            report_unsupported(name);
    }
    if (!report_sheet_setting(sheet)) return nullptr;
    return result;
}

} // namespace

bool not_negative(const char* type, const char* key, double value) {
    if (!(value < 0.0)) return true;
    report_fault(std::string("a ") + type + "'s " + key + " must not be negative (" +
                 shortest_text(value) + ")");
    return false;
}

std::string shortest_text(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

Transform axis_frame(int a) {
    Transform f;
    if (a == 0 || a == 1) {
        f.matrix = Mat4{};
        f.matrix[3][3] = 1.0;
        const int u = a == 0 ? 1 : 0; // world axes of local u, v, w
        const int v = 2;
        const int w = a;
        f.matrix[0][u] = 1.0;
        f.matrix[1][v] = 1.0;
        f.matrix[2][w] = 1.0;
        // A permutation's inverse is its transpose.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) f.inverse[i][j] = f.matrix[j][i];
    }
    return f;
}

SolidTraits mesh_traits(SolidTraits traits, const GeometryParseOptions& options) {
    if (!options.keep_fast_queries) traits.fast_queries = false;
    return traits;
}

bool keeps_axis_aligned(const Transform& placement, int a) {
    // Row a is the image of local axis a; column a holds the world-a components of the images
    // of the two other local axes, which a shear makes non-zero (tilting the planes across a).
    const Mat4& m = placement.matrix;
    for (const int b : {(a + 1) % 3, (a + 2) % 3})
        if (!(std::fabs(m[a][b]) < EPS_ZERO) || !(std::fabs(m[b][a]) < EPS_ZERO)) return false;
    return true;
}

std::shared_ptr<Geometry> parse_geometry(const Json& object, const Transform& placement,
                                         const GeometryParseOptions& options) {
    return parse_nested(object, placement, options, 0, std::nullopt);
}

} // namespace orvane
