#include "engine/rasterize.hpp"
#include "geometry/box.hpp"
#include "geometry/cylinder.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/sphere.hpp"
#include "geometry/tolerance.hpp"
#include "spec/media_loader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvane {
namespace {

// A scene on the grid x = 0..8, y, z = 0..2 with unit cells and the domain equal to the grid.
class RasterizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<float> x(9), yz(3);
        for (int i = 0; i < 9; ++i) x[i] = static_cast<float>(i);
        for (int i = 0; i < 3; ++i) yz[i] = static_cast<float>(i);
        grid = std::make_unique<YeeGrid>(8, 2, 2, x.data(), yz.data(), yz.data());
        const double hi[3] = {8, 2, 2};
        for (int a = 0; a < 3; ++a) {
            spec.bounds_min[a] = 0;
            spec.bounds_max[a] = hi[a];
            spec.size[a] = hi[a];
        }
        spec.update_domain();
        spec.media.push_back(load_medium(nlohmann::json::parse(
            R"({"type": "Medium", "permittivity": 2, "conductivity": 0, "poles": [[], [], []]})")));
        auto custom = std::make_shared<CustomMediumSpec>();
        spec.media.push_back(custom);
    }
    // A box from lo to hi; medium 0 unless given.
    void add_box(Vec3 lo, Vec3 hi, std::int32_t medium = 0, bool frame = false) {
        auto s = std::make_shared<StructureSpec>();
        s->geometry =
            std::make_shared<Box>(Transform::translation((lo + hi) * 0.5), (hi - lo) * 0.5);
        s->medium = medium;
        s->modal_pec_frame = frame;
        spec.structures.push_back(s);
    }
    OccupancyLattice raster(RasterPass pass = RasterPass::ALL, std::int64_t x0 = 0,
                            std::int64_t x1 = 8) {
        const std::int64_t window[6] = {x0, x1, 0, 2, 0, 2};
        OccupancyLattice lattice(window);
        rasterize(lattice, *grid, spec, 1, pass);
        return lattice;
    }
    // Entry of location index i along x (primal or dual), at the primal y, z location 1.
    static std::int32_t entry(const OccupancyLattice& l, std::int64_t i, int kind) {
        return l.at(static_cast<std::uint64_t>(2 * (i - l.window[0]) + kind), 2, 2);
    }

    SimulationSpec spec;
    std::unique_ptr<YeeGrid> grid;
};

TEST_F(RasterizeTest, LaterStructuresWinAndTheTouchedBoxIsWidened) {
    add_box({0.5, -5, -5}, {4.2, 5, 5});
    add_box({3.2, -5, -5}, {6.0, 5, 5});
    const OccupancyLattice l = raster();
    EXPECT_EQ(entry(l, 0, 0), -1);  // x = 0
    EXPECT_EQ(entry(l, 1, 1), 0);   // x = 0.5 (dual of location 1)
    EXPECT_EQ(entry(l, 3, 0), 0);   // x = 3
    EXPECT_EQ(entry(l, 4, 1), 1);   // x = 3.5, inside both: the later one
    EXPECT_EQ(entry(l, 4, 0), 1);   // x = 4
    EXPECT_EQ(entry(l, 6, 0), 1);   // x = 6, on the face
    EXPECT_EQ(entry(l, 7, 1), -1);  // x = 6.5
    EXPECT_EQ(l.touched_lo[0], 0u); // first box: locations [1, 5), widened to [0, 6)
    EXPECT_EQ(l.touched_hi[0], 8u); // second: [4, 7), widened to [3, 8)
}

TEST_F(RasterizeTest, WindowsOnlySweepTheirOwnLocations) {
    add_box({0.5, -5, -5}, {4.2, 5, 5});
    const OccupancyLattice whole = raster();
    const OccupancyLattice part = raster(RasterPass::ALL, 3, 6);
    for (std::int64_t i = 3; i <= 6; ++i)
        for (int kind = 0; kind < 2; ++kind) EXPECT_EQ(entry(part, i, kind), entry(whole, i, kind));
    EXPECT_EQ(part.touched_hi[0], whole.touched_hi[0]);
}

TEST_F(RasterizeTest, PeriodicImagesLabelTheMaximumOfAStructureAtTheMinimum) {
    add_box({-1, -5, -5}, {0.35, 5, 5});
    EXPECT_EQ(entry(raster(), 8, 0), -1);
    spec.periodic = {true, false, false};
    const OccupancyLattice l = raster();
    EXPECT_EQ(entry(l, 8, 0), 0);  // x = 8 is x = 0
    EXPECT_EQ(entry(l, 8, 1), -1); // x = 7.5 is not wrapped
    EXPECT_EQ(entry(l, 0, 0), 0);
    EXPECT_EQ(l.touched_hi[0], 9u);

    // Custom media have no periodic copies.
    spec.structures[0]->medium = 1;
    EXPECT_EQ(entry(raster(), 8, 0), -1);
}

TEST_F(RasterizeTest, PeriodicImagesLabelTheMinimumOfAStructureEndingOnTheMaximum) {
    spec.periodic = {true, false, false};
    add_box({7.4, -5, -5}, {8, 5, 5});
    const OccupancyLattice l = raster();
    EXPECT_EQ(entry(l, 0, 0), 0);  // x = 0 is x = 8, on the box's face
    EXPECT_EQ(entry(l, 0, 1), 0);  // the ghost centre x = -0.5 is x = 7.5
    EXPECT_EQ(entry(l, 1, 1), -1); // x = 0.5
    EXPECT_EQ(entry(l, 8, 0), 0);
    EXPECT_EQ(entry(l, 8, 1), 0); // x = 7.5
    EXPECT_EQ(entry(l, 7, 0), -1);
    EXPECT_EQ(l.touched_lo[0], 0u);
}

TEST_F(RasterizeTest, ClipPlanesExtendTheStructuresThatReachThem) {
    add_box({-5, -5, 1.0}, {4.2, 5, 1.5}); // from the clip plane z = 1 up
    spec.clip_bounds.min[2] = 1.0;
    spec.clip_bounds.apply[4] = 1;
    spec.clip_bounds.update_tolerances();
    const OccupancyLattice l = raster();
    // z = 0 (primal location 0) lies below the plane: asked at z = 1, inside.
    EXPECT_EQ(l.at(2, 2, 0), 0);
    EXPECT_EQ(l.touched_lo[2], 0u);
}

TEST_F(RasterizeTest, PassesSelectModalFrames) {
    add_box({0.5, -5, -5}, {2.2, 5, 5});
    add_box({1.5, -5, -5}, {4.2, 5, 5}, 0, true);
    EXPECT_EQ(entry(raster(RasterPass::ALL_BUT_FRAMES), 2, 0), 0);
    EXPECT_EQ(entry(raster(RasterPass::FRAMES_ONLY), 2, 0), 1);
    EXPECT_EQ(entry(raster(RasterPass::FRAMES_ONLY), 1, 0), -1);
    EXPECT_EQ(entry(raster(RasterPass::ALL), 2, 0), 1);
}

// A solid that answers like the one it wraps but tells no certainty, so that the sweep asks every
// location afresh.
class Unsure final : public Geometry {
public:
    Unsure(std::shared_ptr<const Geometry> inner, const Transform& placement)
        : Geometry(placement, inner->has_edges(), inner->traits()), inner_(std::move(inner)) {}
    Bounds3 compute_bounds() const override { return inner_->compute_bounds(); }
    bool contains_local(const Vec3& q, bool exact, double t) const override {
        return inner_->contains_local(q, exact, t);
    }
    Surface normal_local(const Vec3& q, bool allow_sheet, double t) const override {
        return inner_->normal_local(q, allow_sheet, t);
    }

private:
    std::shared_ptr<const Geometry> inner_;
};

// An uneven grid about the origin, some 24 cells a side.
YeeGrid uneven_grid() {
    std::vector<float> axes[3];
    for (int a = 0; a < 3; ++a) {
        float x = -1.0f;
        for (int i = 0; i <= 23 + a; ++i, x += 0.07f + 0.013f * static_cast<float>((i * 7 + a) % 5))
            axes[a].push_back(x);
    }
    return YeeGrid(axes[0].size() - 1, axes[1].size() - 1, axes[2].size() - 1, axes[0].data(),
                   axes[1].data(), axes[2].data());
}

// A turn about a tilted axis with a shift.
Transform turned() {
    const double c = std::cos(0.4), s = std::sin(0.4);
    Mat4 turn = {{{c, s, 0, 0},
                  {-s * 0.8, c * 0.8, 0.6, 0},
                  {s * 0.6, -c * 0.6, 0.8, 0},
                  {0.11, -0.07, 0.21, 1}}};
    Mat4 inverse = turn; // a turn's inverse is its transpose, with the shift turned back
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse[i][j] = turn[j][i];
    for (int j = 0; j < 3; ++j) {
        inverse[3][j] = 0.0;
        for (int k = 0; k < 3; ++k) inverse[3][j] -= turn[3][k] * turn[j][k];
    }
    return Transform{turn, inverse};
}

// Rasterises the structures `fast` and, one for one, `slow` (the same solids asked another way)
// on the grid at 1 and 3 threads; every location must get the same label, and many a label.
void expect_same_labels(const YeeGrid& grid, const std::vector<std::shared_ptr<Geometry>>& fast,
                        const std::vector<std::shared_ptr<Geometry>>& slow,
                        std::size_t least_labelled) {
    SimulationSpec specs[2];
    for (SimulationSpec& spec : specs) {
        for (int a = 0; a < 3; ++a) {
            spec.bounds_min[a] = grid.bounds[a].front();
            spec.bounds_max[a] = grid.bounds[a].back();
            spec.size[a] = spec.bounds_max[a] - spec.bounds_min[a];
        }
        spec.update_domain();
        spec.media.push_back(load_medium(nlohmann::json::parse(
            R"({"type": "Medium", "permittivity": 2, "conductivity": 0, "poles": [[], [], []]})")));
    }
    for (std::size_t k = 0; k < fast.size(); ++k)
        for (int which = 0; which < 2; ++which) {
            auto one = std::make_shared<StructureSpec>();
            one->geometry = which == 0 ? fast[k] : slow[k];
            one->medium = 0;
            specs[which].structures.push_back(one);
        }
    const std::int64_t window[6] = {0, static_cast<std::int64_t>(grid.n[0]),
                                    0, static_cast<std::int64_t>(grid.n[1]),
                                    0, static_cast<std::int64_t>(grid.n[2])};
    for (const std::uint64_t threads : {1u, 3u}) {
        OccupancyLattice quick(window), asked(window);
        rasterize(quick, grid, specs[0], threads, RasterPass::ALL);
        rasterize(asked, grid, specs[1], threads, RasterPass::ALL);
        std::size_t labelled = 0, differ = 0;
        for (std::uint64_t i = 0; i < quick.size[0]; ++i)
            for (std::uint64_t j = 0; j < quick.size[1]; ++j)
                for (std::uint64_t k = 0; k < quick.size[2]; ++k) {
                    labelled += asked.at(i, j, k) >= 0;
                    differ += quick.at(i, j, k) != asked.at(i, j, k);
                }
        EXPECT_GT(labelled, least_labelled);
        EXPECT_EQ(differ, 0u) << threads << " threads";
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(quick.touched_lo[a], asked.touched_lo[a]);
            EXPECT_EQ(quick.touched_hi[a], asked.touched_hi[a]);
        }
    }
}

// Spheres, boxes and a cylinder, turned and shifted, on an uneven grid: a sweep that skips the
// locations the solids are sure of labels every location as the one that asks each of them.
TEST(RasterizeCertainty, SureLocationsAreLabelledAsAskedOnes) {
    const YeeGrid grid = uneven_grid();
    const Transform turn = turned();
    const auto placements = std::vector<Transform>{
        Transform::translation({0.31, -0.27, 0.4}), turn, Transform::translation({0, 0, -0.6}),
        turn, compose(turn, Transform::translation({-0.2, 0.1, -0.5}))};
    const auto solids = std::vector<std::shared_ptr<Geometry>>{
        std::make_shared<Sphere>(placements[0], 0.5),
        std::make_shared<Box>(placements[1], Vec3{0.6, 0.25, 0.3}),
        std::make_shared<Box>(placements[2], Vec3{2, 2, 0.3}),
        std::make_shared<Sphere>(placements[3], 0.35),
        std::make_shared<Cylinder>(placements[4], Vec3{0, 0, 0.9}, 0.3)};
    std::vector<std::shared_ptr<Geometry>> wrapped;
    for (std::size_t k = 0; k < solids.size(); ++k)
        wrapped.push_back(std::make_shared<Unsure>(solids[k], placements[k]));
    ASSERT_TRUE(solids[3]->tells_certainty());
    ASSERT_FALSE(wrapped[3]->tells_certainty());
    expect_same_labels(grid, solids, wrapped, 20000);
}

// A large group swept child by child labels every location as the group asked whole does: upright
// cylinders that overlap and leave the grid, exact duplicates, turned boxes and spheres, between
// a structure before it and one after it.
TEST(RasterizeCertainty, GroupsSweptByChildLabelAsWholeGroups) {
    const YeeGrid grid = uneven_grid();
    const Transform turn = turned();
    std::vector<std::shared_ptr<Geometry>> children;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j)
            children.push_back(std::make_shared<Cylinder>(
                Transform::translation({-0.9 + 0.36 * i, -1.1 + 0.37 * j, -0.5 + 0.05 * i}),
                Vec3{0, 0, 0.4 + 0.1 * j}, 0.12 + 0.03 * ((i + j) % 3)));
    children.push_back(children[7]); // an exact duplicate
    for (int k = 0; k < 4; ++k) {
        const Transform placed = compose(turn, Transform::translation({-0.6 + 0.4 * k, 0.3, 0.5}));
        children.push_back(std::make_shared<Box>(placed, Vec3{0.3, 0.2, 0.15}));
        children.push_back(
            std::make_shared<Sphere>(Transform::translation({0.5 - 0.3 * k, 0.8, -0.2 * k}), 0.2));
    }
    children.push_back(std::make_shared<Cylinder>(compose(turn, Transform::translation({0, 0, 0})),
                                                  Vec3{0, 0, 0.6}, 0.2));
    const auto group = std::make_shared<GeometryGroup>(children);
    ASSERT_TRUE(group->index);
    const auto before =
        std::make_shared<Box>(Transform::translation({0, 0, -0.3}), Vec3{2, 2, 0.3});
    const auto after = std::make_shared<Sphere>(Transform::translation({0.2, -0.3, 0.1}), 0.45);
    expect_same_labels(grid, {before, group, after},
                       {before, std::make_shared<Unsure>(group, Transform::identity()), after},
                       20000);
}

} // namespace
} // namespace orvane
