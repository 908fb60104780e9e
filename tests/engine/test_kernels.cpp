// Where the solids meet the engine: the planar cut of a tetrahedron, the identifier unification,
// the structure-count check and the records handed to the samplers, on hand-filled lattices.

#include "engine/averaging_drivers.hpp"
#include "engine/classify.hpp"
#include "engine/planar_cut.hpp"
#include "engine/stencil_state.hpp"
#include "geometry/box.hpp"
#include "support/unit_cube.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace orvane {
namespace {

// --- the planar cut of a tetrahedron with two vertices inside ----------------------------------

// Share of the simplex on the side where the affine function with vertex values h is positive:
// the sum over the positive vertices of h_i^3 / prod_{j != i} (h_i - h_j) (distinct values).
double share_where_positive(const double h[4]) {
    double share = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (h[i] <= 0.0) continue;
        double denominator = 1.0;
        for (int j = 0; j < 4; ++j)
            if (j != i) denominator *= h[i] - h[j];
        share += h[i] * h[i] * h[i] / denominator;
    }
    return share;
}

TEST(TetrahedronCut, TwoInsideVerticesGiveTheExactShareInAnyVertexOrder) {
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int cases = 0;
    while (cases < 200) {
        Vec3 p[4];
        for (Vec3& v : p) v = {u(engine), 2.0 * u(engine), 0.5 * u(engine)};
        if (std::fabs(signed_volume(p[0], p[1], p[2], p[3])) < 1e-3) continue;
        Vec3 n{u(engine), u(engine), u(engine)};
        n = n / norm(n);
        // A plane with exactly two vertices on each side.
        double along[4];
        for (int k = 0; k < 4; ++k) along[k] = dot(p[k], n);
        double sorted[4];
        std::copy(along, along + 4, sorted);
        std::sort(sorted, sorted + 4);
        if (sorted[2] - sorted[1] < 1e-2) continue;
        const double offset =
            sorted[1] + (sorted[2] - sorted[1]) * (0.2 + 0.6 * (u(engine) + 1) / 2);
        ProbeRecord r[4];
        double h[4];
        for (int k = 0; k < 4; ++k) {
            r[k].position = p[k];
            r[k].normal = n;
            r[k].distance = along[k] - offset;
            r[k].surface_normal = n;
            h[k] = offset - along[k];
        }
        const double exact = share_where_positive(h);
        int order[4] = {0, 1, 2, 3};
        do {
            EXPECT_NEAR(tetrahedron_cut(r[order[0]], r[order[1]], r[order[2]], r[order[3]]), exact,
                        1e-11);
        } while (std::next_permutation(order, order + 4));
        ++cases;
    }
}

// --- classification on a hand-filled lattice ---------------------------------------------------

// A 3 x 3 x 3 window of unit cells; structures are boxes, the lattice is filled by hand.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { test::unit_cube(3, grid, spec, lattice); }
    void add_box(Vec3 lo, Vec3 hi, std::int32_t medium) {
        auto s = std::make_shared<StructureSpec>();
        s->geometry =
            std::make_shared<Box>(Transform::translation((lo + hi) * 0.5), (hi - lo) * 0.5);
        s->medium = medium;
        spec.structures.push_back(std::move(s));
    }
    void add_custom(std::uint32_t identifier) {
        auto m = std::make_shared<CustomMediumSpec>();
        m->subpixel_identifier = identifier;
        m->eps_inf = {2.0f, 2.0f, 2.0f};
        m->sigma = {0.0f, 0.0f, 0.0f};
        spec.media.push_back(m);
        spec.has_subpixel_identifiers = spec.has_subpixel_identifiers || identifier != 0;
    }
    void fill(std::int32_t s) {
        for (std::size_t i = 0; i < lattice->entry_count(); ++i) lattice->set(i, s);
    }
    void set(const LatticePoint& p, std::int32_t s) {
        lattice->set(static_cast<std::uint64_t>(p.c[0]), static_cast<std::uint64_t>(p.c[1]),
                     static_cast<std::uint64_t>(p.c[2]), s);
    }
    // The stencil of Ex of cell (1, 1, 1).
    StencilState stencil(const KernelContext& context) const {
        const std::int64_t cell[3] = {1, 1, 1};
        return read_stencil(0, cell, context);
    }

    SimulationSpec spec;
    std::unique_ptr<YeeGrid> grid;
    std::unique_ptr<OccupancyLattice> lattice;
};

TEST_F(KernelTest, MediaSharingAnIdentifierTakeTheCodeOfTheHighestStructure) {
    add_custom(7);
    add_custom(7);
    for (const std::int32_t high_medium : {0, 1}) {
        SCOPED_TRACE(high_medium);
        spec.structures.clear();
        add_box({-5, -5, -5}, {5, 5, 5}, 1 - high_medium);
        add_box({1.75, -5, -5}, {5, 5, 5}, high_medium);
        fill(0);
        const SamplerSet samplers(1);
        {
            const KernelContext probe(spec, samplers, *lattice, *grid);
            set(stencil(probe).points[2], 1); // the upper edge end lies in the second structure
        }
        const KernelContext context(spec, samplers, *lattice, *grid);
        const std::int64_t cell[3] = {1, 1, 1};
        const ComponentRecord rec = classify_component(0, cell, context);
        EXPECT_EQ(rec.medium_a, high_medium);
        EXPECT_EQ(rec.medium_b, MEDIUM_NONE);
    }
}

// Three regions meet in the Ex stencil of cell (1, 1, 1): the background, the half-space x < 1.7
// of medium 0 and the half-space y > 1.2 of medium 1, listed in that order.
class RegionTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        spec.media.push_back(std::make_shared<UniformMediumSpec>());
        spec.media.push_back(std::make_shared<UniformMediumSpec>());
        add_box({-5, -5, -5}, {1.7, 5, 5}, 0);
        add_box({-5, 1.2, -5}, {5, 5, 5}, 1);
    }
    // The lattice as the rasteriser would fill it for the two half-spaces.
    void rasterize_by_hand(const KernelContext& context) {
        for (std::uint64_t x = 0; x < lattice->size[0]; ++x)
            for (std::uint64_t y = 0; y < lattice->size[1]; ++y)
                for (std::uint64_t z = 0; z < lattice->size[2]; ++z) {
                    const LatticePoint p{{static_cast<std::int64_t>(x),
                                          static_cast<std::int64_t>(y),
                                          static_cast<std::int64_t>(z)}};
                    if (lattice->window[0] + p.c[0] / 2 > 3 ||
                        lattice->window[2] + p.c[1] / 2 > 3 || lattice->window[4] + p.c[2] / 2 > 3)
                        continue;
                    const QueryPoint q = place(context, p);
                    std::int32_t s = -1;
                    for (std::int32_t k = 0; k < 2; ++k)
                        if (context.query.contains(k, q, false)) s = k;
                    set(p, s);
                }
    }
    RegionInput region(int scheme, bool box) {
        const SamplerSet samplers(scheme);
        {
            const KernelContext probe(spec, samplers, *lattice, *grid);
            rasterize_by_hand(probe);
        }
        const KernelContext context(spec, samplers, *lattice, *grid);
        StencilState st = stencil(context);
        complete_box(st, context);
        StencilPositions pos;
        place_points(st, context, BOX_SIZE, pos);
        static constexpr int POINTS[BOX_SIZE] = {0,  1,  2,  3,  4,  5,  6,  7,  8,
                                                 9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                 18, 19, 20, 21, 22, 23, 24, 25, 26};
        const int count = box ? BOX_SIZE : STENCIL_SIZE;
        int top = 0;
        for (int k = 1; k < count; ++k)
            if (st.structure[k] > st.structure[top]) top = k;
        return prepare_region(st, pos, {POINTS, count, 7}, top, st.structure[top], context);
    }
};

TEST_F(RegionTest, ThreeStructuresMakeTheStencilComplex) {
    // The top structure's surface is one plane, so every probe agrees: only the count of
    // structures tells that a third region takes part.
    for (const int scheme : {0, 2}) {
        const RegionInput in = region(scheme, false);
        EXPECT_TRUE(in.complex) << scheme;
        // The sampler walks every structure, in priority order.
        EXPECT_EQ(in.candidates[0].structure, -1);
        EXPECT_EQ(in.candidates[in.count - 1].structure, 1);
    }
    EXPECT_FALSE(region(1, false).complex); // the planar cut needs no walk
}

TEST_F(RegionTest, RecordsOfOtherMediaKeepTheirDistanceButNotTheirNormal) {
    const RegionInput in = region(1, true);
    ASSERT_FALSE(in.complex);
    const std::uint16_t top_code = in.codes[in.k_star];
    int other = 0;
    for (int k = 0; k < in.count; ++k) {
        const ProbeRecord& r = in.records[k];
        // The distance is the top structure's (y > 1.2) everywhere.
        EXPECT_NEAR(r.distance, 1.2 - r.position.y, 1e-12) << k;
        EXPECT_EQ(r.surface_normal, (Vec3{0, -1, 0})) << k;
        if (in.codes[k] == top_code) {
            EXPECT_EQ(r.normal, (Vec3{0, -1, 0})) << k;
        } else {
            EXPECT_EQ(r.normal, Vec3{}) << k;
            ++other;
        }
    }
    EXPECT_GT(other, 5);
}

} // namespace
} // namespace orvane
