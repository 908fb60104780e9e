// Conformal PEC faces whose records only some rules keep or bound, in whole runs over unit cells
// under scheme 2. The sampled shares are counted here from the samplers' fixed points.

#include "engine/region_sampler.hpp"
#include "support/test_support.hpp"
#include "support/unit_cell_scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace orvane {
namespace {

using nlohmann::json;
using test::box_entry;
using test::UnitCellScene;

json conformal_spec(json structures) {
    json doc = test::base_spec();
    doc["medium_list"] = json::parse(R"([{"type": "PEC"}])");
    doc["struct_list"] = std::move(structures);
    return doc;
}

// Share, under scheme 2, of a unit edge within `reach` of its midpoint on either side, where
// the medium changes: each half is sampled from the midpoint (lambda_0) to the edge's end
// (lambda_1), so a point lies 0.5 lambda_1 from the midpoint.
double sampled_share_near_midpoint(double reach) {
    const SamplerSet samplers(2);
    const SamplePoints& p = samplers.segment.points();
    int near = 0;
    for (std::size_t k = 0; k < p.point_count; ++k)
        if (0.5 * p.coordinates[2 * k + 1] < reach) ++near;
    return static_cast<double>(near) / static_cast<double>(p.point_count);
}

TEST(ConformalFaces, AFaceCutOnlyAlongAnEdgeKeepsItsRecord) {
    // A PEC needle, 0.4 long and 0.002 thick, on the middle of the Ex edge of cell (1, 1, 1)
    // from (1, 1, 1) to (2, 1, 1). No sample point of the four faces around the edge falls into
    // it, so they are wholly open, but the edge is cut: their records must stay so that the
    // edge takes its open share instead of the PEC at its midpoint.
    const json needle = box_entry({1.3, 0.999, 0.999}, {1.7, 1.001, 1.001}, 0);
    const UnitCellScene scene(conformal_spec(json::array({needle})), {3, 3, 3}, 2);
    ASSERT_TRUE(scene.loaded());
    const double e = 1.0 - sampled_share_near_midpoint(0.2);
    ASSERT_GT(e, 0.3);
    ASSERT_LT(e, 0.9);
    const float fill = 1.0f - static_cast<float>(e);
    EXPECT_FLOAT_EQ(scene.eps(1, 1, 1, 0).real(), 1.0f / (1.0f - fill));
    // The faces around it are open.
    EXPECT_EQ(scene.mu(1, 1, 1, 1).real(), 1.0f);
    EXPECT_EQ(scene.mu(1, 1, 1, 2).real(), 1.0f);
}

// Share, under scheme 2, of the triangle (centre (1.5, 1.5), edge midpoint (1.5, 1), corner
// (1, 1)) of the face [1, 2] x [1, 2] that lies in the slot |y - 1.5| < width / 2, z < top.
double sampled_slot_share(double width, double top) {
    const SamplerSet samplers(2);
    const SamplePoints& p = samplers.face.points();
    int in = 0;
    for (std::size_t k = 0; k < p.point_count; ++k) {
        const double* l = &p.coordinates[3 * k];
        const double y = 1.5 * l[0] + 1.5 * l[1] + l[2];
        const double z = 1.5 * l[0] + l[1] + l[2];
        if (std::fabs(y - 1.5) < width / 2 && z < top) ++in;
    }
    return static_cast<double>(in) / static_cast<double>(p.point_count);
}

TEST(ConformalFaces, ASlotAtAnEdgeRaisesTheOpenAreaToTheBoundOfThatEdge) {
    // A PEC plate 0.5 < x < 2.5 with a slot along x, 0.1 wide (1.45 < y < 1.55) and 0.9 high
    // (0.55 < z < 1.45), made of the four bars around it. The face of cell (1, 1, 1) normal to
    // x, [1, 2] x [1, 2] in (y, z), is open only in the slot's upper half, all of it in the two
    // triangles along its lower edge (y from 1 to 2 at z = 1), which the slot crosses. Those
    // triangles are more open than the edge, so they back it fully, and the face is held open
    // at the plain bound of that edge, its open share / 1.9, above the face's own open area.
    const double lo = -5, hi = 8;
    const json bars = {box_entry({0.5, lo, lo}, {2.5, 1.45, hi}, 0, 0),
                       box_entry({0.5, 1.55, lo}, {2.5, hi, hi}, 0, 1),
                       box_entry({0.5, lo, lo}, {2.5, hi, 0.55}, 0, 2),
                       box_entry({0.5, lo, 1.45}, {2.5, hi, hi}, 0, 3)};
    const UnitCellScene scene(conformal_spec(bars), {3, 3, 3}, 2);
    ASSERT_TRUE(scene.loaded());
    // Sampled: the edge 4/30 open, each of its triangles 6/30 (the slot holds 0.1 and 0.18 of
    // them), the face 0.25 * 6/30 = 0.05.
    const float e = static_cast<float>(sampled_share_near_midpoint(0.05));
    const double triangles = sampled_slot_share(0.1, 1.45);
    ASSERT_GT(triangles, 1.2 * e);
    ASSERT_LT(0.25 * triangles, 0.8 * e / 1.9);
    // The lower edge is Ey of cell (1, 1, 1).
    EXPECT_FLOAT_EQ(scene.eps(1, 1, 1, 1).real(), 1.0f / (1.0f - (1.0f - e)));
    EXPECT_FLOAT_EQ(scene.mu(1, 1, 1, 0).real(), static_cast<float>(double(e) / 1.9));
}

} // namespace
} // namespace orvane
