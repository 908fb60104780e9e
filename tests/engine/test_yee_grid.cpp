/*
 * Checks coordinate rules on small inputs worked out by hand: how a grid derives dual coordinates
 * and cell ranges from its boundaries, how a periodic domain wraps points, and how clip planes
 * treat points and boxes near them. The grid tests share one uneven grid, so a mix-up of primal
 * and dual spacing shows. The wrapping and clipping tests refresh the derived tolerances after
 * setting bounds, then probe at fractions of a tolerance.
 */
#include "engine/yee_grid.hpp"
#include "geometry/tolerance.hpp"
#include "spec/clip_bounds.hpp"
#include "spec/simulation_spec.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

YeeGrid grid_013() {
    const float b[] = {0.0f, 1.0f, 3.0f};
    return YeeGrid(2, 2, 2, b, b, b);
}

TEST(YeeGrid, DualCoordinatesStepsAndGhost) {
    const YeeGrid g = grid_013();
    EXPECT_EQ(g.nx(), 2u);
    // The entry below the grid, -1, is the centre of a cell as wide as the last one (2) laid below
    // 0; mirroring the first cell would give -0.5.
    EXPECT_EQ(g.dual[0], (std::vector<float>{-1.0f, 0.5f, 2.0f}));
    EXPECT_EQ(g.step[1], (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(g.dual_step[2], (std::vector<float>{1.5f, 1.5f}));
    EXPECT_EQ(g.bounds_copy(0), (std::vector<float>{0.0f, 1.0f, 3.0f}));
    EXPECT_EQ(g.dual_copy(0), g.dual[0]);
}

TEST(YeeGrid, CellIndexRange) {
    const YeeGrid g = grid_013(); // d = -1, 0.5, 2; b = 0, 1, 3
    struct Case {
        double lo, hi;
        std::int64_t range_lo, range_hi;
    };
    // The upper index equals the count of dual coordinates not above hi: for hi = 2.0 all three
    // qualify, giving 3.
    const Case cases[] = {
        {1.0, 1.0, 1, 2},   // starts exactly on b[1]: d[1] < 1 <= b[1] steps back to 1
        {0.6, 1.5, 1, 2},   // first d >= 0.6 is d[2], and b[1] = 1 is inside too
        {0.5, 2.0, 1, 3},   // on dual coordinates: inclusive lower, exclusive upper
        {-5.0, -3.0, 0, 0}, // entirely below the grid
        {10.0, 20.0, 3, 3}, // entirely above: n + 1
        {-5.0, 20.0, 0, 3},
    };
    for (const Case& c : cases) {
        const double lo[3] = {c.lo, c.lo, c.lo}, hi[3] = {c.hi, c.hi, c.hi};
        const IndexRange r = g.cell_index_range(lo, hi);
        EXPECT_EQ(r.lo[0], c.range_lo) << c.lo << " " << c.hi;
        EXPECT_EQ(r.hi[0], c.range_hi) << c.lo << " " << c.hi;
        EXPECT_EQ(r.lo[2], c.range_lo);
    }
}

TEST(YeeGridDeath, RejectsDegenerateAxes) {
    const float ok[] = {0.0f, 1.0f};
    const float flat[] = {0.0f, 0.0f};
    const float down[] = {1.0f, 0.0f};
    // NaN compares false with everything and infinity still increases from 0, so an ordering test
    // alone need not catch either.
    const float nan[] = {0.0f, std::numeric_limits<float>::quiet_NaN()};
    const float inf[] = {0.0f, std::numeric_limits<float>::infinity()};
    EXPECT_INTERNAL_ERROR(YeeGrid(0, 1, 1, ok, ok, ok));
    EXPECT_INTERNAL_ERROR(YeeGrid(1, 1, 1, ok, flat, ok));
    EXPECT_INTERNAL_ERROR(YeeGrid(1, 1, 1, ok, ok, down));
    EXPECT_INTERNAL_ERROR(YeeGrid(1, 1, 1, nan, ok, ok));
    EXPECT_INTERNAL_ERROR(YeeGrid(1, 1, 1, ok, inf, ok));
}

TEST(WrapPeriodic, AsymmetricEnds) {
    SimulationSpec spec;
    spec.periodic = {true, false, true};
    for (int a = 0; a < 3; ++a) {
        spec.bounds_min[a] = -1.0;
        spec.bounds_max[a] = 3.0;
        spec.size[a] = 4.0;
    }
    spec.update_domain();
    const double t = spec.axis_tolerance[0];
    // The end of larger magnitude, 3 rather than -1, sets the axis tolerance used at both ends.
    EXPECT_EQ(t, coordinate_tolerance(3.0));

    Vec3 p{3.0, 3.0, -1.0}; // maximum wraps, minimum stays; y is not periodic
    Vec3 shift = spec.wrap_periodic(p);
    EXPECT_EQ(p, (Vec3{-1.0, 3.0, -1.0}));
    EXPECT_EQ(shift, (Vec3{-4.0, 0.0, 0.0}));

    p = {3.0 - 0.5 * t, 0.0, -1.0 - 2 * t}; // within t below the maximum; beyond t below the min
    shift = spec.wrap_periodic(p);
    EXPECT_EQ(shift, (Vec3{-4.0, 0.0, 4.0}));
    EXPECT_DOUBLE_EQ(p.z, 3.0 - 2 * t);

    // Half a tolerance below the minimum still counts as on it, so the point is not moved up a
    // period.
    p = {-1.0 - 0.5 * t, 0.0, 2.0};
    shift = spec.wrap_periodic(p);
    EXPECT_EQ(shift, (Vec3{0.0, 0.0, 0.0}));
}

TEST(ClipBounds, TolerancesClampOutsideAndExtension) {
    ClipBounds clip;
    EXPECT_EQ(clip.tolerance[0], 1.1920928955078125e-7); // neutral: the floor
    clip.min[0] = 1000.0;
    clip.max[0] = 0.5;
    clip.update_tolerances();
    // This is 2^-13; the bound of 1000 leaves the tolerance of the opposite side fine.
    EXPECT_EQ(clip.tolerance_min(0), 1.220703125e-4);
    EXPECT_EQ(clip.tolerance_max(0), std::ldexp(1.0, -22));

    ClipBounds c;
    c.min[2] = -0.5;
    c.max[2] = 0.5;
    c.apply[4] = 1; // z min only
    c.update_tolerances();
    const double t = c.tolerance_min(2);
    Vec3 p{7, 7, -0.5 - 0.5 * t};
    EXPECT_FALSE(c.outside(p));
    c.clamp(p);
    EXPECT_EQ(p.z, -0.5 - 0.5 * t); // within tolerance: unchanged
    p = {7, 7, -0.6};
    EXPECT_TRUE(c.outside(p));
    EXPECT_TRUE(c.outside_on_axis(p, 2));
    EXPECT_FALSE(c.outside_on_axis(p, 0));
    c.clamp(p);
    EXPECT_EQ(p, (Vec3{7, 7, -0.5}));
    p = {7, 7, 0.9}; // the max side is not applied
    EXPECT_FALSE(c.outside(p));

    // The box starts half a tolerance inside the applied plane, which counts as touching it, so
    // its lower z goes out to the grid's -9. The upper z passes 0.5 but stays, since that side is
    // not applied.
    double lo[3] = {0, 0, -0.5 + 0.5 * t}, hi[3] = {1, 1, 0.6};
    const double grid_lo[3] = {-9, -9, -9}, grid_hi[3] = {9, 9, 9};
    c.extend_box(lo, hi, grid_lo, grid_hi);
    EXPECT_EQ(lo[2], -9.0);
    EXPECT_EQ(hi[2], 0.6);
    EXPECT_EQ(lo[0], 0.0);
}

} // namespace
} // namespace orvane
