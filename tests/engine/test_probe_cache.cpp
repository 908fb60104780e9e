// The probe cache of the kernel context: a remembered surface answer is the fresh query's, bit
// for bit, whichever structure, point and component axis asked it, on one thread or many.
#include "engine/kernel_context.hpp"
#include "engine/stencil_state.hpp"
#include "geometry/box.hpp"
#include "geometry/cylinder.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/sphere.hpp"
#include "support/unit_cube.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

#include <omp.h>

namespace orvane {
namespace {

bool same_bits(const Surface& a, const Surface& b) {
    for (int k = 0; k < 3; ++k)
        if (std::bit_cast<std::uint64_t>(a.normal[k]) != std::bit_cast<std::uint64_t>(b.normal[k]))
            return false;
    return std::bit_cast<std::uint64_t>(a.distance) == std::bit_cast<std::uint64_t>(b.distance) &&
           a.unambiguous == b.unambiguous;
}

// Four unit cells per axis holding a group of 36 cylinders (indexed), a ball, and a sheet normal
// to z whose answer depends on the component axis.
class ProbeCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::unit_cube(4, grid, spec, lattice);
        std::vector<std::shared_ptr<Geometry>> pillars;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                pillars.push_back(std::make_shared<Cylinder>(
                    Transform::translation({0.25 + 0.6 * i, 0.25 + 0.6 * j, 1.0}), Vec3{0, 0, 1.5},
                    0.2 + 0.01 * ((i + j) % 3)));
        add(std::make_shared<GeometryGroup>(std::move(pillars)));
        add(std::make_shared<Sphere>(Transform::translation({2.1, 1.9, 2.2}), 1.3));
        add(std::make_shared<Box>(Transform::translation({2, 2, 2.5}), Vec3{1.2, 1.1, 0},
                                  SolidTraits{2, true, true}));
    }
    void add(std::shared_ptr<Geometry> g) {
        auto s = std::make_shared<StructureSpec>();
        s->geometry = std::move(g);
        s->medium = 0;
        spec.structures.push_back(std::move(s));
    }
    // Every lattice point of the window, then as many random points inside it: together more
    // than the slots of a cache, so that answers are evicted and asked again.
    std::vector<QueryPoint> points(const KernelContext& context) const {
        std::vector<QueryPoint> out;
        // The lattice points of the window's own cells: the lattice's margin lies past the grid.
        std::uint64_t end[3];
        for (int a = 0; a < 3; ++a)
            end[a] = static_cast<std::uint64_t>(
                2 * (lattice->window[2 * a + 1] - lattice->window[2 * a]));
        for (std::uint64_t x = 0; x < end[0]; ++x)
            for (std::uint64_t y = 0; y < end[1]; ++y)
                for (std::uint64_t z = 0; z < end[2]; ++z)
                    out.push_back(place(context, LatticePoint{{static_cast<std::int64_t>(x),
                                                               static_cast<std::int64_t>(y),
                                                               static_cast<std::int64_t>(z)}}));
        std::mt19937 engine(5);
        std::uniform_real_distribution<double> u(0.0, 4.0);
        const std::size_t lattice_points = out.size();
        for (std::size_t k = 0; k < lattice_points + ProbeCache::SLOTS; ++k)
            out.push_back(context.query.place({u(engine), u(engine), u(engine)}));
        return out;
    }

    SimulationSpec spec;
    std::unique_ptr<YeeGrid> grid;
    std::unique_ptr<OccupancyLattice> lattice;
};

TEST_F(ProbeCacheTest, RememberedAnswersAreTheFreshOnes) {
    const SamplerSet samplers(1);
    const KernelContext context(spec, samplers, *lattice, *grid);
    const std::vector<QueryPoint> all = points(context);
    const int axes[] = {NO_SHEET, 0, 1, 2};
    // Two passes: the second meets what the first left in the cache, and what it evicted.
    for (int pass = 0; pass < 2; ++pass)
        for (std::int32_t s = 0; s < 3; ++s)
            for (const QueryPoint& q : all)
                for (const int axis : axes) {
                    const Surface cached = context.probe_surface(s, q, axis);
                    const Surface fresh = context.query.surface(s, q, axis);
                    ASSERT_TRUE(same_bits(cached, fresh))
                        << "structure " << s << ", axis " << axis << ", pass " << pass << " at ("
                        << q.position.x << ", " << q.position.y << ", " << q.position.z << ")";
                }
    // The four axes ask two questions of each structure (with the sheet rule and without), each
    // twice in a row: about half the asks are answered from the cache.
    EXPECT_GT(context.probe_hit_rate(), 0.45);

    // The sheet answers differently along its normal and across it, at the same point.
    const QueryPoint q = context.query.place({3.0, 2.0, 2.5});
    const Surface across = context.probe_surface(2, q, 0), along = context.probe_surface(2, q, 2);
    EXPECT_FALSE(same_bits(across, along));
    EXPECT_TRUE(same_bits(across, context.query.surface(2, q, 0)));
    EXPECT_TRUE(same_bits(along, context.query.surface(2, q, 2)));
}

TEST_F(ProbeCacheTest, CachesHandedToTheNextSubdomainKeepTrueAnswers) {
    const SamplerSet samplers(1);
    ProbeTables shared(KernelContext::probe_threads());
    std::vector<QueryPoint> all;
    {
        const KernelContext first(spec, samplers, *lattice, *grid, nullptr, &shared);
        all = points(first);
        for (const QueryPoint& q : all) first.probe_surface(1, q, NO_SHEET);
    }
    // Another window of the same specification, as the driver's next subdomain.
    const std::int64_t half[6] = {2, 4, 0, 4, 0, 4};
    const OccupancyLattice other(half);
    const KernelContext second(spec, samplers, other, *grid, nullptr, &shared);
    const std::uint64_t hits_before = shared[0].hits;
    for (const QueryPoint& q : all)
        ASSERT_TRUE(
            same_bits(second.probe_surface(1, q, NO_SHEET), second.query.surface(1, q, NO_SHEET)));
    EXPECT_GT(shared[0].hits - hits_before, all.size() / 4);
}

TEST_F(ProbeCacheTest, ThreadsKeepTheirOwnCaches) {
    const SamplerSet samplers(1);
    const KernelContext context(spec, samplers, *lattice, *grid);
    const std::vector<QueryPoint> all = points(context);
    const auto n = static_cast<std::int64_t>(all.size());
    int wrong = 0;
#pragma omp parallel for schedule(dynamic, 64) num_threads(4) reduction(+ : wrong)
    for (std::int64_t k = 0; k < 2 * n; ++k) {
        const QueryPoint& q = all[static_cast<std::size_t>(k % n)];
        for (std::int32_t s = 0; s < 3; ++s)
            if (!same_bits(context.probe_surface(s, q, 1), context.query.surface(s, q, 1))) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Points a power-of-two step apart differ only in the leading bits of their coordinates; the
// slots must still spread them, so that a block of them far smaller than the table stays put.
TEST(ProbeCacheSlots, SpreadPointsOfAPowerOfTwoGrid) {
    std::vector<ProbeCache::Slot> table(ProbeCache::SLOTS, ProbeCache::Slot{});
    ProbeCache cache(table.data());
    std::vector<Vec3> block;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 4; ++z)
                block.push_back(Vec3{static_cast<double>(x), y - 8.0, z + 2.0} / 64.0);
    for (std::size_t k = 0; k < block.size(); ++k)
        cache.store(1, block[k], false, Surface{{0, 0, 1}, static_cast<double>(k), true});
    std::size_t kept = 0;
    for (std::size_t k = 0; k < block.size(); ++k) {
        Surface answer;
        if (cache.find(1, block[k], false, answer)) {
            EXPECT_EQ(answer.distance, static_cast<double>(k));
            ++kept;
        }
    }
    // A quarter of the table filled at random keeps about 88% of its entries.
    EXPECT_GT(kept, block.size() * 8 / 10);
}

} // namespace
} // namespace orvane
