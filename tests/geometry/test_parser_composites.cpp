// The parser's "Cylinder", "ClipOperation" and "GeometryGroup" branches and the bound on nesting.

#include "geometry/clip_operation.hpp"
#include "geometry/cylinder.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/parser.hpp"
#include "geometry/parser_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvane {
namespace {

using nlohmann::json;

using test::box_at;
using test::parse;
using test::Parsed;

// Builds a cylinder of height 4 and radius 0.5 centred at (1, 2, 3); the parser tests vary the
// axis, the sidewall angle and the reference plane.
json cylinder(const char* axis, double angle, const char* plane) {
    json c = {{"type", "Cylinder"}, {"x_cent", 1}, {"y_cent", 2},  {"z_cent", 3},
              {"radius", 0.5},      {"height", 4}, {"axis", axis}, {"reference_plane", plane}};
    // Zero leaves the key out, so the "straight" case covers an absent angle, while "almost
    // straight" covers one that is present but tiny.
    if (angle != 0) c["sidewall_angle"] = angle;
    return c;
}

json clip(const char* operation, const json& a, const json& b) {
    json c = {{"type", "ClipOperation"}, {"operand_a", a}, {"operand_b", b}};
    // A null operation leaves the key out, which lets a test reach the parser's default.
    if (operation) c["operation"] = operation;
    return c;
}

// The rows hold four numbers, not a string and a value, so nlohmann::json keeps the braces as a
// nested array rather than making an object of them.
json identity_transform() {
    return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
}

void expect_near(const Vec3& a, const Vec3& b, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << what << ", component " << i;
}

// Parses with a length scale of 2, so the radius 0.5 becomes 1, the height 4 becomes 8 and the
// centre (1, 2, 3) becomes (2, 4, 6). The frame, the concrete type and the bounds are then checked
// separately, because the local origin moves with the reference plane while the solid itself stays
// in place.
TEST(ParserCylinder, PlacementPerAxisAndReferencePlane) {
    struct Case {
        const char* what;
        const char* axis;
        double angle;
        const char* plane;
        bool slanted;
        int reference;       // of a slanted one
        // Given in unscaled units: with a height of 4, -2 is the lower end, 0 the middle and 2 the
        // upper end.
        double origin_along; // local origin along the axis, relative to the centre
    };
    // An angle of 1e-8 still gives a plain Cylinder, whose origin is at the lower end even though
    // the plane says "top". A plane name the parser does not know is treated as the bottom.
    const Case cases[] = {
        {"straight", "z", 0, "top", false, 0, -2},
        {"almost straight", "z", 1e-8, "top", false, 0, -2},
        {"top", "x", 0.1, "top", true, SlantedExtrusion::TOP, 2},
        {"middle", "y", 0.1, "middle", true, SlantedExtrusion::MIDDLE, 0},
        {"bottom", "z", -0.1, "bottom", true, SlantedExtrusion::BOTTOM, -2},
        {"other plane", "x", 0.1, "side", true, SlantedExtrusion::BOTTOM, -2},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(cylinder(c.axis, c.angle, c.plane), {2, 1});
        ASSERT_TRUE(p.geometry) << c.what << ": " << p.error_output;
        const Geometry& g = *p.geometry;
        const int a = c.axis[0] == 'x' ? 0 : (c.axis[0] == 'y' ? 1 : 2);
        EXPECT_EQ(g.axis(), a) << c.what;
        Vec3 origin{2, 4, 6}; // the centre, scaled by 2
        // For "top" along x this gives 2 + 2 * 2 = 6, so the local origin is expected at (6, 4,
        // 6).
        origin[a] += 2 * c.origin_along;
        // Mapping the local zero point shows the translation by itself; the direction check
        // further down then shows the rotation without it.
        expect_near(transform_point(g.to_world.matrix, {0, 0, 0}), origin, c.what);
        // Local w runs along the cylinder's axis.
        Vec3 e;
        e[a] = 1;
        expect_near(transform_direction(g.to_world.matrix, {0, 0, 1}), e, c.what);
        if (c.slanted) {
            // The pointer form of dynamic_cast gives null for another type, and the ASSERT stops
            // the test before the pointer is used.
            const auto* cone = dynamic_cast<const SlantedCylinder*>(&g);
            ASSERT_NE(cone, nullptr) << c.what;
            EXPECT_EQ(cone->reference_plane, c.reference) << c.what;
            // Exact comparison works here because 4 * 2 and 0.5 * 2 have no rounding error in
            // binary floating point.
            EXPECT_EQ(cone->length, 8) << c.what;
            EXPECT_EQ(cone->radius, 1) << c.what;
            EXPECT_EQ(cone->sidewall_angle, c.angle) << c.what;
        } else {
            const auto* straight = dynamic_cast<const Cylinder*>(&g);
            ASSERT_NE(straight, nullptr) << c.what;
            EXPECT_EQ(straight->extrusion, (Vec3{0, 0, 8})) << c.what;
            EXPECT_EQ(straight->radius, 1) << c.what;
            EXPECT_EQ(straight->has_edges(), 0);
        }
        // Whatever the frame, the solid spans the height along its axis around the centre.
        const Bounds3 b = g.bounds();
        // Adding 2 to origin_along gives the distance from the lower end to the local origin, in
        // unscaled units. For "top" along x the minimum is 6 - (2 + 2) * 2 = -2 and the maximum 6
        // - (2 - 2) * 2 = 6, which is the scaled centre 2 plus and minus 4.
        EXPECT_NEAR(b.min[a], origin[a] - (c.origin_along + 2) * 2, 1e-12) << c.what;
        EXPECT_NEAR(b.max[a], origin[a] - (c.origin_along - 2) * 2, 1e-12) << c.what;
    }
}

// The key is needed even by a straight cylinder, and its absence surfaces as a JSON exception
// rather than as a null geometry. If nothing is thrown, the message stays empty and the search
// below fails the test.
TEST(ParserCylinder, ReferencePlaneIsRequired) {
    json c = cylinder("z", 0, "top");
    c.erase("reference_plane");
    std::string message;
    try {
        parse_geometry(c, Transform::identity(), {});
    } catch (const json::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("key 'reference_plane' not found"), std::string::npos) << message;
}

// An unknown name ("xor") and a missing key both fall back to union, code 0.
TEST(ParserComposites, ClipOperationNamesAndAxis) {
    struct Case {
        const char* operation; // nullptr: no key
        int expected;
    };
    // The first operand gets axis x, index 0. The clip operation reports that same axis, although
    // its own "axis" key asks for y, which would be 1.
    json a = box_at(0, 0, 0);
    a["axis"] = "x";
    const json b = box_at(1, 0, 0);
    for (const Case c : {Case{"union", 0}, Case{"intersection", 1}, Case{"difference", 2},
                         Case{"symmetric_difference", 3}, Case{"xor", 0}, Case{nullptr, 0}}) {
        json object = clip(c.operation, a, b);
        object["axis"] = "y"; // a composite keeps the axis its constructor chose
        const Parsed p = parse(object);
        const auto* op = dynamic_cast<const ClipOperation*>(p.geometry.get());
        ASSERT_NE(op, nullptr) << p.error_output;
        EXPECT_EQ(op->operation, c.expected) << (c.operation ? c.operation : "-");
        EXPECT_EQ(op->axis(), 0);
        EXPECT_EQ(op->has_edges(), 1);
        // The box centred at x = 1 starts at 0, so bounds_b holds the extent of operand b alone.
        EXPECT_EQ(op->bounds_b.min[0], 0);
    }
}

// The cylinder sits between two boxes, so finding it at position 1 shows that the order of the
// input list is kept.
TEST(ParserComposites, GroupsKeepTheirChildrenInOrder) {
    const json group = {
        {"type", "GeometryGroup"},
        {"geometries", {box_at(0, 0, 0), cylinder("z", 0, "top"), box_at(5, 0, 0)}}};
    const Parsed p = parse(group);
    const auto* g = dynamic_cast<const GeometryGroup*>(p.geometry.get());
    ASSERT_NE(g, nullptr) << p.error_output;
    ASSERT_EQ(g->children.size(), 3u);
    EXPECT_NE(dynamic_cast<const Cylinder*>(g->children[1].get()), nullptr);
    // The last box, centred at 5, reaches furthest; the cylinder ends at 1 + 0.5 = 1.5.
    EXPECT_EQ(g->bounds().max[0], 6);
    EXPECT_FALSE(g->index);

    // A missing list and an empty one must behave alike: both give a valid group with no children,
    // empty bounds and no point inside, not a parse failure.
    for (const json& empty : {json{{"type", "GeometryGroup"}},
                              json{{"type", "GeometryGroup"}, {"geometries", json::array()}}}) {
        const Parsed e = parse(empty);
        const auto* none = dynamic_cast<const GeometryGroup*>(e.geometry.get());
        ASSERT_NE(none, nullptr);
        EXPECT_TRUE(none->children.empty());
        EXPECT_TRUE(none->bounds().is_empty());
        EXPECT_FALSE(none->contains({0, 0, 0}, true, 1e-6));
    }
}

// One unsupported child makes the whole composite null, wherever it stands. The output is compared
// in full, so a parent that added a message of its own would break the test.
TEST(ParserComposites, AFailedChildFailsTheWhole) {
    const json torus = {{"type", "Torus"}};
    const json cases[] = {
        {{"type", "GeometryGroup"}, {"geometries", {box_at(0, 0, 0), torus, box_at(1, 0, 0)}}},
        clip("union", box_at(0, 0, 0), torus),
        clip("difference", torus, box_at(0, 0, 0)),
    };
    for (const json& c : cases) {
        const Parsed p = parse(c);
        EXPECT_FALSE(p.geometry) << c.dump();
        EXPECT_EQ(p.error_output, "Error: unsupported or malformed geometry type 'Torus'.\n");
    }
    // Both operands are parsed: both report.
    const Parsed both = parse(clip("union", torus, {{"type", "Cone"}}));
    // The messages follow operand order, a before b, and a failure in a does not keep b from being
    // parsed.
    EXPECT_FALSE(both.geometry);
    EXPECT_EQ(both.error_output, "Error: unsupported or malformed geometry type 'Torus'.\n"
                                 "Error: unsupported or malformed geometry type 'Cone'.\n");
}

// `levels` objects wrapped around a box: "Transformed", then "ClipOperation" (as operand b),
// then "GeometryGroup" (as the last child), in turn.
std::string nested_text(int levels) {
    // Builds text by a loop instead of nesting json objects, so depth costs no recursion here.
    // Four levels open as Transformed, ClipOperation, GeometryGroup, Transformed.
    std::string open;
    const std::string box = box_at(0.5, 0.5, 0.5, 1).dump();
    // This smaller box spans 0.25 to 0.75 and lies inside the main one, which spans 0 to 1. Adding
    // it at many levels therefore leaves the combined shape unchanged.
    const std::string other = box_at(0.5, 0.5, 0.5, 0.5).dump();
    for (int k = 0; k < levels; ++k) {
        switch (k % 3) {
        case 0:
            open += R"({"type": "Transformed", "transform": )" + identity_transform().dump() +
                    R"(, "geometry": )";
            break;
        case 1:
            open += R"({"type": "ClipOperation", "operation": "union", "operand_a": )" + other +
                    R"(, "operand_b": )";
            break;
        default:
            open += R"({"type": "GeometryGroup", "geometries": [)" + other + ", ";
            break;
        }
    }
    // Closing brackets come in the reverse order of their openings.
    std::string closing;
    // Groups have k % 3 == 2 and must close their array before their object. For four levels the
    // closing text is "}", "]}", "}", "}".
    for (int k = levels - 1; k >= 0; --k) closing += k % 3 == 2 ? "]}" : "}";
    return open + box + closing;
}

// Pins the bound from both sides: 1000 wrappers around a box are accepted and 1001 are refused.
// The accepted geometry is also queried, since contains and normal have to work through the same
// nesting.
TEST(ParserNesting, BoundedDepth) {
    const Parsed at_bound = parse(json::parse(nested_text(1000)));
    ASSERT_TRUE(at_bound.geometry) << at_bound.error_output.substr(0, 200);
    EXPECT_EQ(at_bound.error_output, "");
    EXPECT_TRUE(at_bound.geometry->contains({0.9, 0.9, 0.9}, true, 1e-6));
    EXPECT_FALSE(at_bound.geometry->contains({1.1, 0.5, 0.5}, true, 1e-6));
    // The point lies 0.5 above the face z = 1 of the main box and 0.75 above the smaller one, so
    // the nearer surface gives 0.5.
    EXPECT_NEAR(at_bound.geometry->normal({0.5, 0.5, 1.5}, false, 1e-6).distance, 0.5, 1e-12);

    const std::string message = "Error: geometry nested more than 1000 levels deep.\n";
    // The far deeper input must give the same single message, with nothing added by the enclosing
    // levels.
    for (const int levels : {1001, 100000}) {
        const Parsed deeper = parse(json::parse(nested_text(levels)));
        EXPECT_FALSE(deeper.geometry) << levels;
        EXPECT_EQ(deeper.error_output, message) << levels;
    }
}

} // namespace
} // namespace orvane
