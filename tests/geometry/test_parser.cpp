#include "geometry/box.hpp"
#include "geometry/matrix_inverse.hpp"
#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/parser.hpp"
#include "geometry/parser_fixtures.hpp"
#include "geometry/polygon/poly_slab.hpp"
#include "geometry/sphere.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvane {
namespace {

using nlohmann::json;

using test::box_at;
using test::parse;
using test::Parsed;

// Parses in this process and ends it (for death tests).
void parse_or_exit(const json& object) {
    parse_geometry(object, Transform::identity(), {});
    std::exit(0);
}

// "transform" matrices as the specification writes them: acting on column vectors.
json translation(double x, double y, double z) {
    return {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}};
}
const json QUARTER_TURN_Z = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

json transformed(json matrix, json child) {
    return {{"type", "Transformed"}, {"transform", std::move(matrix)}, {"geometry", child}};
}

void expect_near(const Vec3& a, const Vec3& b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << "component " << i;
}

bool all_finite(const Mat4& m) {
    for (const auto& row : m)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

TEST(Parser, BoxFromCentreAndSpans) {
    json object = box_at(1, 2, 3);
    object["x_span"] = 2;
    object["y_span"] = 4;
    object["z_span"] = 6;
    const Parsed p = parse(object);
    ASSERT_TRUE(p.geometry) << p.error_output;
    const auto* box = dynamic_cast<const Box*>(p.geometry.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->half_size, (Vec3{1, 2, 3}));
    EXPECT_EQ(box->to_world.matrix, Transform::translation({1, 2, 3}).matrix);
    EXPECT_EQ(box->to_local.matrix, Transform::translation({-1, -2, -3}).matrix);
    EXPECT_EQ(box->has_edges(), 1);
    EXPECT_EQ(box->axis(), 2);
    EXPECT_EQ(box->is_2d_material(), 0);
    EXPECT_EQ(p.error_output, "");

    const Parsed scaled = parse(object, {0.5, 1});
    const auto* small = dynamic_cast<const Box*>(scaled.geometry.get());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->half_size, (Vec3{0.5, 1, 1.5}));
    EXPECT_EQ(small->to_world.matrix, Transform::translation({0.5, 1, 1.5}).matrix);
}

TEST(Parser, SphereFromCentreAndRadius) {
    const json object = {
        {"type", "Sphere"}, {"x_cent", -1}, {"y_cent", 0.5}, {"z_cent", 4}, {"radius", 0.25}};
    const Parsed p = parse(object, {4, 1});
    const auto* ball = dynamic_cast<const Sphere*>(p.geometry.get());
    ASSERT_NE(ball, nullptr) << p.error_output;
    EXPECT_EQ(ball->radius, 1.0);
    EXPECT_EQ(ball->to_world.matrix, Transform::translation({-4, 2, 16}).matrix);
    EXPECT_EQ(ball->has_edges(), 0);
}

TEST(Parser, AxisKey) {
    struct Case {
        const char* axis; // nullptr: no key
        int expected;
    };
    for (const Case c :
         {Case{nullptr, 2}, Case{"x", 0}, Case{"y", 1}, Case{"z", 2}, Case{"w", 2}, Case{"X", 2}}) {
        json object = box_at(0, 0, 0);
        if (c.axis) object["axis"] = c.axis;
        const Parsed p = parse(object);
        ASSERT_TRUE(p.geometry);
        EXPECT_EQ(p.geometry->axis(), c.expected) << (c.axis ? c.axis : "-");
    }
    // The axis of a "Transformed" is its child's.
    json child = box_at(0, 0, 0);
    child["axis"] = "x";
    json outer = transformed(translation(0, 0, 0), child);
    outer["axis"] = "y";
    EXPECT_EQ(parse(outer).geometry->axis(), 0);
}

TEST(Parser, UnsupportedTypesReportTheirName) {
    struct Case {
        const char* type; // nullptr: no "type" member
        const char* shown;
    };
    const Case cases[] = {
        {"Torus", "Torus"},
        {"box", "box"},
        {"", ""},
        {nullptr, "<missing>"},
    };
    for (const Case& c : cases) {
        json object = box_at(0, 0, 0);
        if (c.type)
            object["type"] = c.type;
        else
            object.erase("type");
        const Parsed p = parse(object);
        EXPECT_FALSE(p.geometry) << c.shown;
        EXPECT_EQ(p.error_output, std::string("Error: unsupported or malformed geometry type '") +
                                      c.shown + "'.\n");
    }
    // A nested failure empties the enclosing "Transformed" without a further message.
    const Parsed nested = parse(transformed(translation(1, 0, 0), {{"type", "Torus"}}));
    EXPECT_FALSE(nested.geometry);
    EXPECT_EQ(nested.error_output, "Error: unsupported or malformed geometry type 'Torus'.\n");
}

TEST(Parser, MalformedValuesRaiseTheLibraryError) {
    struct Case {
        const char* what;
        const char* text;
        const char* fragment;
    };
    const Case cases[] = {
        {"type not a string", R"({"type": 3})", "(/type) type must be string, but is number"},
        {"axis not a string", R"({"type": "Box", "axis": 0})",
         "(/axis) type must be string, but is number"},
        {"missing span",
         R"({"type": "Box", "x_cent": 0, "y_cent": 0, "z_cent": 0, "x_span": 1, "y_span": 1})",
         "key 'z_span' not found"},
        {"radius a string",
         R"({"type": "Sphere", "x_cent": 0, "y_cent": 0, "z_cent": 0, "radius": "1"})",
         "(/radius) type must be number, but is string"},
        {"boolean centre", R"({"type": "Sphere", "x_cent": true})",
         "(/x_cent) type must be number, but is boolean"},
        {"short transform row",
         R"({"type": "Transformed", "transform": [[1, 0, 0, 0], [0, 1, 0], [0, 0, 1, 0],
            [0, 0, 0, 1]], "geometry": {"type": "Torus"}})",
         "(/transform/1) array index 3 is out of range"},
        {"no geometry",
         R"({"type": "Transformed", "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0],
            [0, 0, 0, 1]]})",
         "key 'geometry' not found"},
        {"error inside the child",
         R"({"type": "Transformed", "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0],
            [0, 0, 0, 1]], "geometry": {"type": "Sphere", "x_cent": 0, "y_cent": 0,
            "z_cent": null, "radius": 1}})",
         "(/geometry/z_cent) type must be number, but is null"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            parse_geometry(json::parse(c.text), Transform::identity(), {});
        } catch (const json::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.fragment), std::string::npos) << c.what << ": " << message;
    }
}

TEST(Parser, TransformedMovesItsChild) {
    const Parsed p = parse(transformed(translation(1, 0, 0), box_at(0, 0, 0)));
    ASSERT_TRUE(p.geometry) << p.error_output;
    ASSERT_NE(dynamic_cast<const Box*>(p.geometry.get()), nullptr);
    EXPECT_EQ(p.geometry->to_world.matrix, Transform::translation({1, 0, 0}).matrix);
    EXPECT_EQ(p.geometry->to_local.matrix, Transform::translation({-1, 0, 0}).matrix);
    const Bounds3& b = p.geometry->bounds();
    EXPECT_EQ(b.min[0], 0);
    EXPECT_EQ(b.max[0], 2);
    EXPECT_EQ(b.max[1], 1);
}

TEST(Parser, NestedTransformsApplyInnerFirst) {
    // Inner: translation by (1, 0, 0); outer: a quarter turn about z. Inner first puts the
    // child's centre at (0, 1, 0); the other order would leave it at (1, 0, 0).
    const Parsed p =
        parse(transformed(QUARTER_TURN_Z, transformed(translation(1, 0, 0), box_at(0, 0, 0, 1))));
    ASSERT_TRUE(p.geometry) << p.error_output;
    const Geometry& g = *p.geometry;
    expect_near(transform_point(g.to_world.matrix, {0, 0, 0}), {0, 1, 0});
    expect_near(transform_point(g.to_local.matrix, {0, 1, 0}), {0, 0, 0});
    EXPECT_TRUE(g.contains({0, 1.4, 0}, false, 1e-6));
    EXPECT_FALSE(g.contains({1, 0, 0}, false, 1e-6));

    // Three levels, with the child's own centre innermost and a length scale that applies to
    // the centre but not to the matrices.
    const Parsed deep = parse(
        transformed(translation(0, 0, 5), transformed(QUARTER_TURN_Z, box_at(2, 0, 0))), {0.5, 1});
    ASSERT_TRUE(deep.geometry);
    expect_near(transform_point(deep.geometry->to_world.matrix, {0, 0, 0}), {0, 1, 5});
    expect_near(transform_point(deep.geometry->to_local.matrix, {0, 1, 5}), {0, 0, 0});
    // A local x edge of the turned box runs along world y.
    double angle = 0;
    int world_axis = -1;
    EXPECT_TRUE(deep.geometry->edge_at({0.5, 1, 5.5}, angle, world_axis));
    EXPECT_EQ(world_axis, 1);
}

TEST(Parser, SingularTransformPropagatesNonFiniteValues) {
    for (const json& matrix : {json{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}},
                               json{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}) {
        const Parsed p = parse(transformed(matrix, box_at(0, 0, 0)));
        ASSERT_TRUE(p.geometry) << matrix.dump();
        Geometry& g = *p.geometry;
        EXPECT_FALSE(all_finite(g.to_local.matrix)) << matrix.dump();
        // Queries run through the non-finite placement without failing.
        g.contains({0.5, 0, 0}, false, 1e-6);
        double angle = 0;
        int edge_axis = 0;
        g.normal({0.5, 0, 0}, false, 1e-6);
        g.edge_at({1, 1, 0}, angle, edge_axis);
        g.bounds();
    }
}

TEST(MatrixInverse, FullPivotingHandlesZeroDiagonals) {
    // A scaled permutation with a translation: every step has to pivot off the diagonal, and
    // powers of two keep the arithmetic exact.
    const Mat4 m = {{{0, 0, 2, 0}, {0, -4, 0, 0}, {0.5, 0, 0, 0}, {1, 2, 3, 1}}};
    const Mat4 inv = invert_full_pivot(m);
    EXPECT_EQ(multiply(m, inv), identity_matrix());
    EXPECT_EQ(multiply(inv, m), identity_matrix());

    const Mat4 general = {{{0, 2, 1, 0}, {3, 0.5, -1, 0}, {1, 1, 1, 0}, {-2, 7, 0.25, 1}}};
    const Mat4 product = multiply(general, invert_full_pivot(general));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product[i][j], i == j ? 1.0 : 0.0, 1e-14);

    EXPECT_FALSE(all_finite(invert_full_pivot(Mat4{})));
}

json poly_slab(json vertices, json bulges) {
    return {{"type", "PolySlab"},
            {"z_cent", 5},
            {"z_size", 2},
            {"vertices", std::move(vertices)},
            {"bulges", std::move(bulges)}};
}

TEST(Parser, PolySlabs) {
    const json square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    json along_x = poly_slab(square, {0, 0, 0, 0});
    along_x["axis"] = "x";
    const Parsed p = parse(along_x);
    const auto* slab = dynamic_cast<const PolySlab*>(p.geometry.get());
    ASSERT_NE(slab, nullptr) << p.error_output;
    EXPECT_EQ(slab->axis(), 0);
    EXPECT_EQ(slab->has_edges(), 1);
    // Local w runs from 0 to 2 from world x = 4; the vertices are (y, z) pairs.
    expect_near(transform_point(slab->to_world.matrix, {0, 0, 0}), {4, 0, 0});
    expect_near(transform_point(slab->to_world.matrix, {0.25, 0.75, 2}), {6, 0.25, 0.75});
    EXPECT_TRUE(slab->contains({5, 0.5, 0.9}, true, 1e-6));
    EXPECT_FALSE(slab->contains({6.5, 0.5, 0.5}, true, 1e-6));

    // A sidewall angle makes a slanted slab about the middle plane, scaled with the lengths.
    json lean = poly_slab(square, {0, 0, 0, 0});
    lean["sidewall_angle"] = 0.1;
    lean["dilation"] = 0.05;
    const Parsed q = parse(lean, {2, 1});
    const auto* slanted = dynamic_cast<const SlantedPolySlab*>(q.geometry.get());
    ASSERT_NE(slanted, nullptr) << q.error_output;
    EXPECT_EQ(slanted->length, 4);
    EXPECT_EQ(slanted->dilation, 0.1);
    expect_near(transform_point(slanted->to_world.matrix, {0, 0, 0}), {0, 0, 10});
    EXPECT_EQ(slanted->polygon.vertices[2], (Vec2{2.1, 2.1}));
    // Under a turn about its own axis it stays a slanted slab.
    EXPECT_NE(dynamic_cast<const SlantedPolySlab*>(
                  parse(transformed(QUARTER_TURN_Z, lean)).geometry.get()),
              nullptr);
}

TEST(Parser, PolySlabsThatCannotBeBuilt) {
    const json square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    json collapsing = poly_slab({{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}}, {0, 0, 0, 0, 0});
    collapsing["sidewall_angle"] = std::atan(0.2);
    collapsing["axis"] = "x"; // the quarter turn about z maps it onto y
    json thin = poly_slab({{0, 0}, {1, 0}, {1, 0.1}, {0, 0.1}}, {0, 0, 0, 0});
    thin["dilation"] = -0.06;
    json folding = poly_slab({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {0, 0, 0, 0, 0, 0});
    folding["sidewall_angle"] = 0.6;
    struct Case {
        const char* what;
        json object;
        const char* message;
    };
    const Case cases[] = {
        {"two vertices", poly_slab({{0, 0}, {1, 0}, {1, 0}}, {0, 0, 0}),
         "Error: PolySlab outline has 2 distinct vertices; it needs at least "
         "three.\n"},
        {"bulge count", poly_slab(square, {0, 0, 0}),
         "Error: a PolySlab needs one bulge per vertex; it has 4 vertices and 3 "
         "bulges.\n"},
        // Its short corner edge shrinks past zero length before the top cap.
        {"tilted slanted slab", transformed(QUARTER_TURN_Z, collapsing),
         "Error: a PolySlab with a sidewall angle, tilted by its transform, has "
         "no surface: the "
         "top cap's outline turns edge 2 round (the edge shrinks past zero "
         "length).\n"},
        {"dilation", thin,
         "Error: PolySlab dilation turns edge 1 of its outline round (an offset "
         "of -0.06); the "
         "outline is too small for it.\n"},
        {"sidewall angle", folding,
         "Error: PolySlab sidewall angle at the top turns edge 1 of its outline "
         "round (an offset "
         "of -0.684137); the outline is too small for it.\n"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.object);
        EXPECT_FALSE(p.geometry) << c.what;
        EXPECT_EQ(p.error_output, c.message) << c.what;
    }
    // Straight slabs need their bulges; slanted ones do not read them.
    json no_bulges = poly_slab(square, {});
    no_bulges.erase("bulges");
    EXPECT_THROW(parse_geometry(no_bulges, Transform::identity(), {}), json::exception);
    no_bulges["sidewall_angle"] = 0.1;
    EXPECT_TRUE(parse(no_bulges).geometry);
}

// A negative size describes no solid, while a zero one is a legitimate sheet. A cone whose radius
// reaches zero inside its height is no fault: it ends at its apex and never opens again.
TEST(Parser, NegativeSizesFailTheLoadAndZeroOnesAreSheets) {
    const json sphere = {{"type", "Sphere"}, {"x_cent", 0}, {"y_cent", 0}, {"z_cent", 0}};
    const json cylinder = {{"type", "Cylinder"},
                           {"x_cent", 0},
                           {"y_cent", 0},
                           {"z_cent", 0},
                           {"radius", 0.5},
                           {"height", 2},
                           {"reference_plane", "bottom"}};
    struct Case {
        json object;
        const char* message; // empty: the geometry is built
    };
    const auto with = [](json object, const char* key, double value) {
        object[key] = value;
        return object;
    };
    const json slab = poly_slab({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 0});
    const Case cases[] = {
        {with(sphere, "radius", -0.5), "Error: a Sphere's radius must not be negative (-0.5).\n"},
        {with(box_at(0, 0, 0), "y_span", -1e-9),
         "Error: a Box's y_span must not be negative (-1e-09).\n"},
        {with(cylinder, "radius", -0.25),
         "Error: a Cylinder's radius must not be negative (-0.25).\n"},
        {with(with(cylinder, "sidewall_angle", 0.3), "height", -2),
         "Error: a Cylinder's height must not be negative (-2).\n"},
        {with(slab, "z_size", -1), "Error: a PolySlab's z_size must not be negative (-1).\n"},
        {with(with(slab, "z_size", -1), "sidewall_angle", 0.2),
         "Error: a PolySlab's z_size must not be negative (-1).\n"},
        {with(sphere, "radius", 0), ""},
        {with(box_at(0, 0, 0), "z_span", 0), ""},
        {with(cylinder, "height", 0), ""},
        {with(slab, "z_size", 0), ""},
        {with(with(cylinder, "sidewall_angle", 0.5), "radius", 0.5), ""}, // apex at 0.92 of 2
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.object);
        EXPECT_EQ(p.error_output, c.message) << c.object.dump();
        EXPECT_EQ(static_cast<bool>(p.geometry), std::string(c.message).empty()) << c.object.dump();
    }
    // Inside a composite the whole structure fails with the part's own line.
    const json clip = {{"type", "ClipOperation"},
                       {"operation", "union"},
                       {"operand_a", box_at(0, 0, 0)},
                       {"operand_b", with(sphere, "radius", -1)}};
    EXPECT_EQ(parse(clip).error_output, "Error: a Sphere's radius must not be negative (-1).\n");
}

// A slanted slab whose axis the placement turns away, or across whose axis it shears the other
// two, becomes the triangle mesh of its surface, placed as the slab would be.
TEST(Parser, TiltedSlantedSlabsAreMeshes) {
    json lean = poly_slab({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 0});
    lean["sidewall_angle"] = std::atan(0.1);
    lean["axis"] = "x";
    // The quarter turn maps the slab's x axis onto y: it runs over world y in [4, 6] (z_cent 5,
    // z_size 2), its (y, z) outline becoming (-x, z).
    const Parsed turned = parse(transformed(QUARTER_TURN_Z, lean));
    const auto* mesh = dynamic_cast<const TriangleMesh*>(turned.geometry.get());
    ASSERT_NE(mesh, nullptr) << turned.error_output;
    EXPECT_EQ(mesh->axis(), 0);
    EXPECT_EQ(mesh->fast_queries(), 1);
    EXPECT_TRUE(mesh->contains({-0.5, 5, 0.5}, true, 1e-6));
    EXPECT_TRUE(mesh->contains({-0.05, 4.1, 0.5}, true, 1e-6));  // the bottom grows by 0.1
    EXPECT_FALSE(mesh->contains({-0.05, 5.9, 0.5}, true, 1e-6)); // the top shrinks by 0.1
    EXPECT_FALSE(mesh->contains({-0.5, 6.1, 0.5}, true, 1e-6));
    GeometryParseOptions slow;
    slow.keep_fast_queries = 0;
    EXPECT_EQ(parse(transformed(QUARTER_TURN_Z, lean), slow).geometry->fast_queries(), 0);

    // A shear that keeps the slab's own axis (row z of the placement) but moves world z with x
    // (column z) tilts the planes of constant w: no slab sections per plane then.
    lean["axis"] = "z";
    const json shear = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5, 0, 1, 0}, {0, 0, 0, 1}};
    const Parsed sheared = parse(transformed(shear, lean));
    ASSERT_NE(dynamic_cast<const TriangleMesh*>(sheared.geometry.get()), nullptr)
        << sheared.error_output;
    // World (x, y, z) is local (x, y, z - 0.5 x): at x = 1 the slab runs over z in [4.5, 6.5].
    EXPECT_TRUE(sheared.geometry->contains({0.95, 0.5, 4.6}, true, 1e-6));
    EXPECT_FALSE(sheared.geometry->contains({0.95, 0.5, 4.2}, true, 1e-6));
}

TEST(Parser, AlignmentTestLooksAtTheAxisRowAndColumn) {
    // Local u picks up a world z component: row 2 (local w) stays (0, 0, 1), column 2 does not.
    Transform shear;
    shear.matrix = {{{1, 0, 0.5, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Transform turn; // a quarter turn about z
    turn.matrix = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    struct Case {
        const Transform& placement;
        int axis;
        bool aligned;
    };
    const Case cases[] = {
        {shear, 0, false}, {shear, 1, true}, {shear, 2, false}, // row 2 alone would pass
        {turn, 0, false},  {turn, 1, false}, {turn, 2, true},
    };
    for (const Case& c : cases) EXPECT_EQ(keeps_axis_aligned(c.placement, c.axis), c.aligned);
}

TEST(Parser, AxisFrames) {
    // Local w runs along world axis a; (u, v) along the other two in increasing order.
    const Vec3 expected_w[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Vec3 expected_u[3] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}};
    const Vec3 expected_v[3] = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
    for (int a = 0; a < 3; ++a) {
        const Transform f = axis_frame(a);
        EXPECT_EQ(transform_direction(f.matrix, {1, 0, 0}), expected_u[a]) << a;
        EXPECT_EQ(transform_direction(f.matrix, {0, 1, 0}), expected_v[a]) << a;
        EXPECT_EQ(transform_direction(f.matrix, {0, 0, 1}), expected_w[a]) << a;
        EXPECT_EQ(multiply(f.matrix, f.inverse), identity_matrix()) << a;
    }
}

TEST(Parser, TwoDimensionalMaterials) {
    struct Case {
        const char* what;
        json object;
        int axis;
        std::uint8_t is_2d;
    };
    json sheet = box_at(0, 0, 0);
    sheet["axis"] = "x";
    sheet["2dmaterial"] = true;
    sheet["normal_axis"] = 1;
    json off = sheet;
    off["2dmaterial"] = false;
    json number_flag = sheet;
    number_flag["2dmaterial"] = 1; // only JSON true counts
    json float_axis = sheet;
    float_axis["normal_axis"] = 2.7;
    json aligned_child = box_at(0, 0, 0);
    aligned_child["2dmaterial"] = true;
    aligned_child["normal_axis"] = 2; // the quarter turn keeps z
    // The tilt test looks at the context the object is parsed in, not at its own matrix.
    json outer_sheet = transformed(QUARTER_TURN_Z, box_at(0, 0, 0));
    outer_sheet["2dmaterial"] = true;
    outer_sheet["normal_axis"] = 0;
    json outer_over_inner = transformed(QUARTER_TURN_Z, aligned_child);
    outer_over_inner["2dmaterial"] = true;
    outer_over_inner["normal_axis"] = 1;
    const json group = {{"type", "GeometryGroup"},
                        {"geometries", {box_at(0, 0, 0), box_at(3, 0, 0)}},
                        {"2dmaterial", true},
                        {"normal_axis", 0}};
    const Case cases[] = {
        {"sheet", sheet, 1, 1},
        {"flag false", off, 0, 0},
        {"flag a number", number_flag, 0, 0},
        {"normal axis truncated", float_axis, 2, 1},
        {"aligned under a turn", transformed(QUARTER_TURN_Z, aligned_child), 2, 1},
        {"sheet on the transform", outer_sheet, 0, 1},
        {"the transform's sheet over its child's", outer_over_inner, 1, 1},
        {"sheet group", group, 0, 1},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.object);
        ASSERT_TRUE(p.geometry) << c.what << ": " << p.error_output;
        EXPECT_EQ(p.geometry->axis(), c.axis) << c.what;
        EXPECT_EQ(p.geometry->is_2d_material(), c.is_2d) << c.what;
    }
}

TEST(Parser, SheetNormalFollowsTheNormalAxis) {
    json object = box_at(0, 0, 0);
    object["x_span"] = 0.1;
    object["2dmaterial"] = true;
    object["normal_axis"] = 0;
    const Parsed p = parse(object);
    ASSERT_TRUE(p.geometry);
    // In the sheet's plane the nearer edge is the z edge...
    const Surface in_plane = p.geometry->normal({0, 0.5, 0.9}, true, 1e-6);
    EXPECT_EQ(in_plane.normal, (Vec3{0, 0, 1}));
    EXPECT_NEAR(in_plane.distance, -0.1, 1e-15);
    // ...while as a solid the nearest face is the thin x face, whose sign at x = 0 is zero.
    EXPECT_EQ(p.geometry->normal({0, 0.5, 0.9}, false, 1e-6).normal, (Vec3{0, 0, 0}));
}

TEST(Parser, NormalAxisOutsideTheThreeAxesIsRejected) {
    for (const int n : {3, -1}) {
        json object = box_at(0, 0, 0);
        object["2dmaterial"] = true;
        object["normal_axis"] = n;
        const Parsed p = parse(object);
        EXPECT_FALSE(p.geometry) << n;
        EXPECT_EQ(p.error_output, "Error: 2D material 'normal_axis' must be 0, 1 or 2, not " +
                                      std::to_string(n) + ".\n");
    }
    // After the solid's own fault.
    json negative = box_at(0, 0, 0);
    negative["x_span"] = -1;
    negative["2dmaterial"] = true;
    negative["normal_axis"] = 3;
    EXPECT_EQ(parse(negative).error_output,
              "Error: a Box's x_span must not be negative (-1).\n"
              "Error: 2D material 'normal_axis' must be 0, 1 or 2, not 3.\n");
}

TEST(ParserDeath, TwoDimensionalMaterialInconsistencies) {
    json no_axis = box_at(0, 0, 0);
    no_axis["2dmaterial"] = true;
    EXPECT_INTERNAL_ERROR(parse_or_exit(no_axis));

    json tilted = box_at(0, 0, 0);
    tilted["2dmaterial"] = true;
    tilted["normal_axis"] = 0; // the quarter turn maps x onto y
    EXPECT_INTERNAL_ERROR(parse_or_exit(transformed(QUARTER_TURN_Z, tilted)));

    // The checks run on an empty result too, after the type's own message.
    json torus = {{"type", "Torus"}, {"2dmaterial", true}};
    EXPECT_EXIT(parse_or_exit(torus), ::testing::ExitedWithCode(1),
                "^Error: unsupported or malformed geometry type 'Torus'\\.\nAn "
                "internal error "
                "has occured\\. Please contact Brevandt support\\.$");
}

} // namespace
} // namespace orvane
