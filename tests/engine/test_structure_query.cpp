// Points on a periodic minimum plane are asked in both of their images.

#include "engine/structure_query.hpp"
#include "spec/spec_test_support.hpp"
#include "support/unit_cell_scene.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using nlohmann::json;
using test::box_geometry;

// The cube [0, 2]^3, periodic along x, with one structure.
void load_periodic(SimulationSpec& spec, json geometry) {
    json doc = test::base_spec();
    doc["simulation_bounds"] = {{0, 0, 0}, {2, 2, 2}};
    doc["periodic_boundary"] = {true, false, false};
    doc["medium_list"] = json::parse(
        R"([{"type": "Medium", "permittivity": 4, "conductivity": 0, "poles": [[], [], []]}])");
    geometry["str_index"] = 0;
    geometry["mat_index"] = 0;
    doc["struct_list"] = json::array({geometry});
    test::load_ok(spec, doc);
}

TEST(PeriodicQuery, AStructureEndingOnTheMaximumHoldsThePointOnTheMinimum) {
    SimulationSpec spec;
    ASSERT_NO_FATAL_FAILURE(load_periodic(spec, box_geometry({1.6, 0.5, 0.5}, {2.0, 1.5, 1.5})));
    const StructureQuery query(spec);
    const QueryPoint on_min = query.place({0.0, 1.0, 1.0});
    EXPECT_EQ(on_min.position, (Vec3{0.0, 1.0, 1.0}));
    EXPECT_TRUE(query.contains(0, on_min, false));
    // Its surface there is the face x = 2, reached through the image on the maximum plane.
    const Surface s = query.surface(0, on_min, 1);
    EXPECT_EQ(s.distance, 0.0);
    EXPECT_EQ(s.normal.x, 1.0);
    // A point a little way in from the minimum has no second image.
    EXPECT_FALSE(query.contains(0, query.place({0.01, 1.0, 1.0}), false));
}

// A group of two boxes, one across each periodic x face of the cube; the point (0, 1, 1) lies
// inside both, in its image x = 0 in the first and in its image x = 2 in the second.
struct ImageCase {
    double first_lo;             // the first box spans x in [first_lo, 0.5]
    double second_lo, second_hi; // the second x in [second_lo, second_hi]
    double distance;             // of the nearer surface, inside: negative
    double normal_x;
};

TEST(PeriodicQuery, TheSurfaceOfTheImageNearerItsSurfaceAnswers) {
    const ImageCase cases[] = {
        // The first box's face x = -0.1 is 0.1 away, the second's x = 2.3 0.3 away: the
        // shallower answer is the first image's, although the second lies deeper inside.
        {-0.1, 1.6, 2.3, -0.1, -1.0},
        // The first box's face x = -0.4 is 0.4 away, the second's x = 1.9 0.1 away.
        {-0.4, 1.9, 2.3, -0.1, -1.0},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.first_lo);
        const json group = {{"type", "GeometryGroup"},
                            {"geometries",
                             {box_geometry({c.first_lo, 0.5, 0.5}, {0.5, 1.5, 1.5}),
                              box_geometry({c.second_lo, 0.5, 0.5}, {c.second_hi, 1.5, 1.5})}}};
        SimulationSpec spec;
        ASSERT_NO_FATAL_FAILURE(load_periodic(spec, group));
        const StructureQuery query(spec);
        const Surface s = query.surface(0, query.place({0.0, 1.0, 1.0}), 1);
        EXPECT_NEAR(s.distance, c.distance, 1e-12);
        EXPECT_EQ(s.normal.x, c.normal_x);
        EXPECT_EQ(s.normal.y, 0.0);
        EXPECT_EQ(s.normal.z, 0.0);
    }
}

} // namespace
} // namespace orvane
