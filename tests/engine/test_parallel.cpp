/*
 * Checks that the work of a run can be split, reordered and sliced without changing its result.
 * The first tests take the box loops and the sharing of runs between threads on their own, then
 * the memory warning. The scene tests compute a reference with run_subdomain and demand the same
 * coefficients from other thread counts, from slabs and from a run told that memory is short. The
 * last tests bypass the scenes and hand chosen records and shares straight to the unification, the
 * stability limit, the classification and the node encoding.
 */
#include "engine/classify.hpp"
#include "engine/conformal_data.hpp"
#include "engine/edge_singularity.hpp"
#include "engine/memory_guard.hpp"
#include "engine/parallel.hpp"
#include "engine/pipeline.hpp"
#include "engine/stability_limit.hpp"
#include "spec/spec_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace orvane {
namespace {

using nlohmann::json;

// Ties go to the later axis, and the other two follow cyclically, not by size: {2, 7, 7} gives 2,
// 0, 1, which puts the extent of 2 ahead of the second 7.
TEST(LoopOrder, LongestExtentOutermostThenTheNextAxis) {
    const std::int64_t a[3] = {10, 2, 50};
    EXPECT_EQ(loop_axes(a), (std::array<int, 3>{2, 0, 1}));
    const std::int64_t b[3] = {4, 4, 4};
    EXPECT_EQ(loop_axes(b), (std::array<int, 3>{2, 0, 1}));
    const std::int64_t c[3] = {9, 3, 9};
    EXPECT_EQ(loop_axes(c), (std::array<int, 3>{2, 0, 1}));
    const std::int64_t d[3] = {9, 5, 3};
    EXPECT_EQ(loop_axes(d), (std::array<int, 3>{0, 1, 2}));
    const std::int64_t e[3] = {2, 7, 7};
    EXPECT_EQ(loop_axes(e), (std::array<int, 3>{2, 0, 1}));
    const std::int64_t f[3] = {2, 7, 3};
    EXPECT_EQ(loop_axes(f), (std::array<int, 3>{1, 2, 0}));
}

TEST(LoopOrder, EveryIndexOfTheBoxIsVisitedOnce) {
    // The upper bounds are exclusive: 3 by 5 by 2 indices, with one lower bound below zero.
    const std::int64_t lo[3] = {1, -2, 3}, hi[3] = {4, 3, 5};
    for (const std::uint64_t threads : {1u, 4u}) {
        std::mutex m;
        // A multiset keeps repeats, so a second visit to an index shows in its size. The callback
        // may run on several threads at once, hence the lock around the insertion.
        std::multiset<std::array<std::int64_t, 3>> seen;
        for_each_in_box(lo, hi, threads, true, [&](const std::int64_t i[3]) {
            std::lock_guard<std::mutex> lock(m);
            seen.insert({i[0], i[1], i[2]});
        });
        EXPECT_EQ(seen.size(), 3u * 5u * 2u);
        using Index = std::array<std::int64_t, 3>;
        // The count of 30 alone could hide one index missed and another taken twice; an equal
        // distinct count rules that out.
        const std::set<Index> distinct(seen.begin(), seen.end());
        EXPECT_EQ(distinct.size(), seen.size());
    }
}

// The balanced loop visits every index once whatever the rows weigh (all the weight in one row,
// none at all, rows fewer than runs), and on one thread in the plain loop's order.
TEST(LoopOrder, BalancedRunsVisitEveryIndexOnce) {
    using Index = std::array<std::int64_t, 3>;
    const std::int64_t lo[3] = {1, -2, 3}, hi[3] = {40, 3, 9}; // rows along x, then z; y inside
    // Just 2 by 5 by 1 = 10 indices, to be shared among up to 16 threads.
    const std::int64_t small_hi[3] = {3, 3, 4};
    const struct {
        const char* name;
        const std::int64_t* hi;
        // The weight may steer how the work is cut, not what is visited: whatever it returns, each
        // case is held to the indices of the plain loop.
        double (*weight)(const std::int64_t*, int, std::int64_t);
    } cases[] = {
        {"even", hi, [](const std::int64_t*, int, std::int64_t n) { return double(n); }},
        {"one heavy row", hi,
         [](const std::int64_t* f, int, std::int64_t) {
             return f[0] == 17 && f[2] == 5 ? 1e6 : 0.0;
         }},
        {"weightless", hi, [](const std::int64_t*, int, std::int64_t) { return 0.0; }},
        {"rows fewer than runs", small_hi,
         [](const std::int64_t* f, int, std::int64_t) { return double(f[0] + f[2]); }},
    };
    for (const auto& c : cases)
        for (const std::uint64_t threads : {1u, 4u, 16u}) {
            std::mutex m;
            std::vector<Index> seen;
            for_each_in_box_balanced(lo, c.hi, threads, true, c.weight,
                                     [&](const std::int64_t i[3]) {
                                         std::lock_guard<std::mutex> lock(m);
                                         seen.push_back({i[0], i[1], i[2]});
                                     });
            std::vector<Index> expected;
            // The plain loop on one thread is the reference for both the set of indices and their
            // order; nothing runs beside it, so it needs no lock.
            for_each_in_box(lo, c.hi, 1, false, [&](const std::int64_t i[3]) {
                expected.push_back({i[0], i[1], i[2]});
            });
            // This has to come before the sorts below, which destroy the order. With more threads
            // the order of arrival depends on scheduling, so only the sorted contents can be
            // compared.
            if (threads == 1) {
                EXPECT_EQ(seen, expected) << c.name;
            }
            // Sorted vectors keep repeats, so an index taken twice fails the comparison just as a
            // missed one does.
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected) << c.name << ", " << threads << " threads";
        }
}

// A thread takes its own share front first, in order, then the backs of the fullest shares: a
// team smaller than the shares (here one thread, or a thread without a share of its own) still
// takes every run once.
TEST(LoopOrder, RunSharesGoFrontFirstToTheirThreadAndBackFirstToOthers) {
    RunShares shares(10, 3); // shares [0, 3), [3, 6), [6, 10)
    std::vector<std::int64_t> taken;
    // Three calls use up the share [0, 3), so the fourth call of thread 0 has to take from another
    // share.
    for (int k = 0; k < 3; ++k) taken.push_back(shares.next(0));
    EXPECT_EQ(taken, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(shares.next(0), 9); // the back of the fullest share
    // The take from the back of [6, 10) left share 1 alone, so its own thread still starts at its
    // front.
    EXPECT_EQ(shares.next(1), 3);
    std::vector<std::int64_t> rest;
    // Left are 4 and 5 in one share and 6, 7 and 8 in another. Thread 7 is beyond the three shares
    // and must drain both. The loop tests for a negative value because 0 is a valid run.
    for (std::int64_t k; (k = shares.next(7)) >= 0;) rest.push_back(k);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::int64_t>{4, 5, 6, 7, 8}));
    // A thread that never took from its own share also gets -1 once others have emptied it.
    EXPECT_EQ(shares.next(2), -1);

    RunShares one(5, 8); // more threads than runs: some shares are empty
    std::vector<std::int64_t> all;
    // One thread asks alone here, so it must get past the empty shares and still find all five
    // runs.
    for (std::int64_t k; (k = one.next(3)) >= 0;) all.push_back(k);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

// The margin is a factor of 1.5: 1000 cells of 100 bytes need 150000 bytes, which just fits the
// limit used below, while one cell more needs 150150 and warns.
TEST(MemoryGuard, WarnsWhenTheNeedExceedsTheAvailableMemory) {
    ::testing::internal::CaptureStdout();
    // 10^9 cells of 144 bytes need 2.16e11 bytes with the margin: more than 10^11.
    EXPECT_TRUE(memory_guard(1000000000ull, 144, [] { return 1e11; }));
    EXPECT_FALSE(memory_guard(1000ull, 144, [] { return 1e11; }));
    EXPECT_FALSE(memory_guard(1000ull, 100, [] { return 150000.0; })); // equal is fine
    EXPECT_TRUE(memory_guard(1001ull, 100, [] { return 150000.0; }));
    // Exactly two texts: each call that returned true printed the warning once, and the calls that
    // returned false printed nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string(MEMORY_WARNING) + MEMORY_WARNING);
    const double available = available_memory();
    EXPECT_GT(available, 0.0);
    // The amount is a whole multiple of 4096 bytes.
    EXPECT_EQ(std::fmod(available, 4096.0), 0.0);
}

// A scene with dielectrics, a PEC box with the edge correction on, a modal PEC frame, a lossy
// metal and a 2D sheet, loaded through the specification loader.
class EngineScene : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so no test sees a specification or grid
    // changed by another.
    void SetUp() override {
        json doc = test::base_spec();
        doc["simulation_bounds"] = {{0, 0, 0}, {2, 2, 2}};
        doc["subpixel_method"]["pec"] = {{"type", "PECConformal"},
                                         {"edge_singularity_correction", true}};
        doc["subpixel_method"]["lossy_metal"] = {{"type", "SurfaceImpedance"},
                                                 {"edge_singularity_correction", true}};
        doc["medium_list"] = json::parse(R"([
          {"type": "Medium", "permittivity": 2.25, "conductivity": 0, "poles": [[], [], []]},
          {"type": "PEC"},
          {"type": "LossyMetal", "permittivity": 1, "conductivity": 5e7,
           "poles": [[[1e13, 0, 2e13, 1e12], [0.3, 0, 0, 0]], [], []]},
          {"type": "Medium", "permittivity": [3, 4, 5], "conductivity": [0, 0.1, 0],
           "poles": [[[-1e13, 3e14, 1e14, 2e15]], [], []]}])");
        // In grid steps of 0.1 the lossy box reaches from 8.5 to 17.5 along y and from 8.5 to 15.5
        // along z: these ends fall in mid-cell and can leave faces partly open. Along x it ends on
        // cell boundaries, at 12 and 17. The last box spans 1.7 to 2.2 in x, past the grid's end
        // at 2.
        doc["struct_list"] = json::parse(R"([
          {"type": "Sphere", "x_cent": 0.9, "y_cent": 1.1, "z_cent": 1.0, "radius": 0.55,
           "str_index": 0, "mat_index": 0},
          {"type": "Box", "x_cent": 0.5, "y_cent": 0.6, "z_cent": 0.8, "x_span": 0.6,
           "y_span": 0.8, "z_span": 0.8, "str_index": 1, "mat_index": 1},
          {"type": "Box", "x_cent": 1.0, "y_cent": 1.0, "z_cent": 0.1, "x_span": 2.0,
           "y_span": 2.0, "z_span": 0.2, "str_index": 2, "mat_index": 1,
           "name": "__orvane_modal_pec_frame_0"},
          {"type": "Box", "x_cent": 1.45, "y_cent": 1.3, "z_cent": 1.2, "x_span": 0.5,
           "y_span": 0.9, "z_span": 0.7, "str_index": 3, "mat_index": 2},
          {"type": "Box", "x_cent": 1.1, "y_cent": 1.0, "z_cent": 1.6, "x_span": 1.3,
           "y_span": 1.05, "z_span": 0.0, "2dmaterial": true, "normal_axis": 2,
           "str_index": 4, "mat_index": 3},
          {"type": "Box", "x_cent": 1.95, "y_cent": 0.5, "z_cent": 1.9, "x_span": 0.5,
           "y_span": 0.6, "z_span": 0.6, "str_index": 5, "mat_index": 1,
           "name": "reaches the grid's upper x and z ends"}])");
        test::load_ok(spec, doc);
        std::vector<float> b(21);
        // 21 boundaries enclose 20 cells per axis and span the simulation bounds, 0 to 2.
        for (int i = 0; i <= 20; ++i) b[i] = 0.1f * static_cast<float>(i);
        grid = std::make_unique<YeeGrid>(20, 20, 20, b.data(), b.data(), b.data());
    }
    // The window holds a lower and an upper cell index for each axis; y runs from 2 to 18, so some
    // cells of the grid lie outside it. The output has one block per frequency, two here. A test
    // passes its own probe to pretend a given amount of available memory.
    SubdomainOutput run(std::uint64_t threads, int scheme, const MemoryProbe& probe = {}) {
        const SamplerSet samplers(scheme);
        const std::int64_t window[6] = {0, 20, 2, 18, 0, 20};
        SubdomainOutput out;
        run_subdomain(samplers, threads, *grid, spec, window, {1e14f, 3e14f}, out, probe);
        return out;
    }
    static bool identical(const SubdomainOutput& a, const SubdomainOutput& b) {
        // The sizes must agree first, because the loop indexes b by the blocks of a.
        if (a.size() != b.size()) return false;
        for (std::size_t f = 0; f < a.size(); ++f)
            if (!a[f].same_bits(b[f])) return false;
        return true;
    }

    SimulationSpec spec;
    std::unique_ptr<YeeGrid> grid;
};

TEST_F(EngineScene, AnyThreadCountGivesTheSameCoefficients) {
    // Without this flag the comparison below would say nothing about the conformal arrays.
    ASSERT_TRUE(spec.needs_conformal);
    for (const int scheme : {0, 1, 2}) {
        const SubdomainOutput reference = run(1, scheme);
        // The scene reaches the metal treatments: closed and partly open faces, surface terms,
        // conductors and edges divided by their open share.
        bool closed = false, partial_mu = false, surface = false, pec = false, divided = false;
        // Scans the first frequency for one witness of each treatment. The value -1e8 marks a
        // closed face in mu and a conductor in eps.
        for (std::size_t at = 0; at < reference[0].cell_count(); ++at)
            for (int j = 0; j < 3; ++j) {
                const CellCoefficients c = reference[0].cell(at);
                const Complex32 mu = c.mu(j, j), eps = c.eps(j, j);
                closed = closed || mu.real() == -1e8f;
                partial_mu = partial_mu || (mu.real() > 0.0f && mu.real() < 0.99f);
                surface = surface || mu.imag() != 0.0f;
                pec = pec || eps.real() == -1e8f;
                // An edge with open share s carries 1 / s, so a half open edge gives 2. The bounds
                // admit shares from about 0.02 to 0.95, and 2.25 is left out because it is the
                // plain dielectric's own permittivity.
                divided = divided || (eps.imag() == 0.0f && eps.real() > 1.05f &&
                                      eps.real() != 2.25f && eps.real() < 50.0f);
            }
        // If the scene stopped reaching one of these treatments, the thread comparison would still
        // pass but no longer cover it; this makes such a change fail.
        EXPECT_TRUE(closed && partial_mu && surface && pec && divided) << scheme;
        for (const std::uint64_t threads : {2u, 4u, 8u})
            EXPECT_TRUE(identical(reference, run(threads, scheme)))
                << "scheme " << scheme << ", " << threads << " threads";
    }
}

// Slabs of any thickness assemble the coefficients of the whole window, in order.
TEST_F(EngineScene, SlabsGiveTheWholeWindow) {
    // Puts the slabs back together into a whole window and checks that they arrive without gap or
    // overlap, in rising x.
    struct Collect final : SlabSink {
        SubdomainOutput whole;
        std::int64_t next = 0;
        void take(std::int64_t x0, std::int64_t x1, SubdomainOutput& slab) override {
            EXPECT_EQ(x0, next);
            next = x1;
            for (std::size_t f = 0; f < slab.size(); ++f) {
                // Cells are stored with x slowest, so a slab's cell c belongs at x0 planes plus c.
                // With 16 by 20 = 320 cells per plane, a slab starting at x = 7 goes to 2240.
                // Using x0 as the offset relies on the window starting at x = 0.
                const std::size_t plane = slab[f].cell_count() / static_cast<std::size_t>(x1 - x0);
                for (std::size_t c = 0; c < slab[f].cell_count(); ++c)
                    whole[f].store(static_cast<std::size_t>(x0) * plane + c, slab[f].cell(c));
            }
        }
    };
    const std::vector<float> frequencies = {1e14f, 3e14f};
    const std::int64_t window[6] = {0, 20, 2, 18, 0, 20};
    for (const int scheme : {1, 2}) {
        const SamplerSet samplers(scheme);
        SubdomainOutput reference;
        run_subdomain(samplers, 2, *grid, spec, window, frequencies, reference);
        // The slab storage is kept from run to run, as the driver keeps it from subdomain to
        // subdomain: what an earlier run left in it never shows.
        SubdomainOutput slab;
        // 7 and 3 do not divide the 20 planes, so the last slab is thinner, and 50 exceeds them.
        // The sizes go up and down so that the kept storage is reused by both larger and smaller
        // slabs.
        for (const std::int64_t planes : {7, 1, 3, 20, 50, 2}) {
            Collect collect;
            // The sink only stores into existing cells, so its blocks must be allocated before the
            // run.
            allocate_output(window, frequencies.size(), collect.whole);
            run_subdomain(samplers, 2, *grid, spec, window, frequencies, collect, planes, slab);
            // The check inside take covers the joins between slabs; this one catches a missing
            // end.
            EXPECT_EQ(collect.next, 20);
            EXPECT_TRUE(identical(reference, collect.whole))
                << "scheme " << scheme << ", " << planes << " planes";
        }
    }
}

TEST_F(EngineScene, MemoryWarningsDoNotStopTheRun) {
    // Runs before the capture starts, so nothing it prints can mix with the counted warnings.
    const SubdomainOutput reference = run(2, 1);
    ::testing::internal::CaptureStdout();
    // With 1000 bytes reported as available, each guarded allocation exceeds the limit and warns.
    const SubdomainOutput warned = run(2, 1, [] { return 1000.0; });
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Two output blocks, the lattice and the three conformal arrays.
    std::string expected;
    for (int k = 0; k < 6; ++k) expected += MEMORY_WARNING;
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(identical(reference, warned));
}

// Averaged components whose boxes reach across the window's edges and the periodic plane x = 0.
TEST(PeriodicScene, AnyThreadCountGivesTheSameCoefficients) {
    json doc = test::base_spec();
    doc["simulation_bounds"] = {{0, 0, 0}, {1.6, 1.6, 1.6}};
    doc["periodic_boundary"] = {true, false, false};
    doc["medium_list"] = json::parse(R"([
      {"type": "Medium", "permittivity": 3, "conductivity": 0, "poles": [[], [], []]},
      {"type": "Medium", "permittivity": 1, "conductivity": 0,
       "poles": [[[-1e13, 0, -5e16, 0]], [[-1e13, 0, -5e16, 0]], [[-1e13, 0, -5e16, 0]]]}])");
    doc["subpixel_method"]["metal"] = {{"type", "VolumetricAveraging"},
                                       {"staircase_normal_component", false}};
    // The sphere spans -0.46 to 0.54 in x and so crosses the periodic plane. In y the window
    // covers 0.3 to 1.2: the sphere, up to 1.33, crosses its upper edge, and the box, from 0.125,
    // its lower one.
    doc["struct_list"] = json::parse(R"([
      {"type": "Sphere", "x_cent": 0.04, "y_cent": 0.83, "z_cent": 0.77, "radius": 0.5,
       "str_index": 0, "mat_index": 0},
      {"type": "Box", "x_cent": 1.45, "y_cent": 0.4, "z_cent": 0.9, "x_span": 0.3,
       "y_span": 0.55, "z_span": 0.7, "str_index": 1, "mat_index": 1}])");
    SimulationSpec spec;
    test::load_ok(spec, doc);
    std::vector<float> b(17);
    for (int i = 0; i <= 16; ++i) b[i] = 0.1f * static_cast<float>(i);
    const YeeGrid grid(16, 16, 16, b.data(), b.data(), b.data());
    const std::int64_t window[6] = {0, 16, 3, 12, 0, 16};
    for (const int scheme : {0, 1, 2}) {
        const SamplerSet samplers(scheme);
        SubdomainOutput reference;
        run_subdomain(samplers, 1, grid, spec, window, {2e14f}, reference);
        for (const std::uint64_t threads : {2u, 4u}) {
            SubdomainOutput out;
            run_subdomain(samplers, threads, grid, spec, window, {2e14f}, out);
            // A single frequency is asked for, so block 0 is the whole output.
            EXPECT_TRUE(out[0].same_bits(reference[0]))
                << "scheme " << scheme << ", " << threads << " threads";
        }
    }
}

TEST(ConformalRecords, UnificationTakesTheLargerShareOrCloses) {
    SimulationSpec spec;
    const SamplerSet samplers(1);
    const float b[] = {0.0f, 1.0f, 2.0f};
    const YeeGrid grid(2, 2, 2, b, b, b);
    const std::int64_t window[6] = {0, 2, 0, 2, 0, 2};
    OccupancyLattice lattice(window);
    const std::int64_t lo[3] = {0, 0, 0}, hi[3] = {3, 3, 3};
    lattice.extend_touched(lo, hi);
    const KernelContext context(spec, samplers, lattice, grid);

    for (const float second : {0.25f, 1e-4f}) {
        ConformalData data(window, {});
        // The x edge of cell (1, 1, 1): its face k = 0 (normal z of the cell) and k = 3 (normal y).
        const std::int64_t cell[3] = {1, 1, 1};
        ConformalRecord z, y;
        // The two records describe the same physical edge from two faces, each in its own slot,
        // and start with different shares. Unification has to write one value back into both.
        z.edge_open[0] = 0.75f;
        y.edge_open[3] = second;
        data.records = {z, y};
        data.has_records = true;
        // An entry joins the flag with the position in data.records: normal 2 refers to z at 0,
        // normal 1 to y at 1. The flags in edge_faces then tell which of the edge's faces to look
        // up, so the slots 0 and 3 must match those filled above.
        data.face_index[data.cell_at(cell)][2] = FACE_HAS_RECORD | 0;
        data.face_index[data.cell_at(cell)][1] = FACE_HAS_RECORD | 1;
        data.edge_faces[data.cell_at(cell)][0][0] = 1;
        data.edge_faces[data.cell_at(cell)][0][3] = 1;
        unify_edge_values(context, data);
        // The limit is 1/2048. With 0.25 the larger share, 0.75, wins; with 1e-4 one face sees the
        // edge as practically closed, and that closes it for both, despite the 0.75.
        const float expected = second < 4.8828125e-4f ? 0.0f : 0.75f;
        EXPECT_EQ(data.records[0].edge_open[0], expected);
        EXPECT_EQ(data.records[1].edge_open[3], expected);
        EXPECT_EQ(data.records[0].edge_open[1], 1.0f); // other edges untouched
    }
}

TEST(ConformalRecords, AnOpenEdgeWithoutOpenAreaSaturatesTheStabilityBound) {
    SimulationSpec spec;
    spec.courant_scaling = 1.0f;
    const SamplerSet samplers(1);
    const float b[] = {0.0f, 1.0f, 2.0f};
    const YeeGrid grid(2, 2, 2, b, b, b);
    const std::int64_t window[6] = {0, 2, 0, 2, 0, 2};
    OccupancyLattice lattice(window);
    const KernelContext context(spec, samplers, lattice, grid);
    ConformalData data(window, {});
    ConformalRecord tiny, larger, backed;
    tiny.open_area = 0.002f;
    tiny.edge_ratio[0] = 0.0f; // edge 0 fully open, its triangles closed
    // Copied from tiny, so the two differ only in open area: that alone decides between closing
    // the face and raising it.
    larger = tiny;
    larger.open_area = 0.3f;
    backed.open_area = 0.3f;
    // This edge is half open with a nonzero ratio, so the area is raised from 0.3 only to about
    // 0.526, not to the whole face.
    backed.edge_open[0] = 0.5f;
    backed.edge_ratio[0] = 0.5f;
    data.records = {tiny, larger, backed};
    apply_stability_limit(context, data);
    EXPECT_EQ(data.records[0].open_area, 0.0f); // below a hundredth of the whole face: closed
    EXPECT_EQ(data.records[0].edge_open[0], 0.0f);
    EXPECT_EQ(data.records[1].open_area, 1.0f); // raised to the whole face
    EXPECT_FLOAT_EQ(data.records[2].open_area, static_cast<float>(1.0 / 1.9));
}

// A function of its own, so that the death test macro gets a single call to run.
void classify_flagged_face_without_record() {
    SimulationSpec spec;
    spec.needs_conformal = true;
    const SamplerSet samplers(1);
    const float b[] = {0.0f, 1.0f, 2.0f};
    const YeeGrid grid(2, 2, 2, b, b, b);
    const std::int64_t window[6] = {0, 2, 0, 2, 0, 2};
    OccupancyLattice lattice(window);
    ConformalData data(window, {});
    const std::int64_t cell[3] = {1, 1, 1};
    // Breaks the rule that a flagged face has a record: the edge points to its face 0, but no
    // face_index entry is set. Classification must stop there instead of reading a record that
    // does not exist.
    data.edge_faces[data.cell_at(cell)][0][0] = 1;
    const KernelContext context(spec, samplers, lattice, grid, &data);
    classify_cell(cell, context);
}

TEST(ConformalRecordsDeath, AFlaggedFaceWithoutARecordIsAnInternalError) {
    EXPECT_INTERNAL_ERROR(classify_flagged_face_without_record());
}

// The axis sits in bits 2 and 3, followed by two fractions of ten bits each, from bits 4 and 14,
// in units of 1/1024. A fraction of 0 and one of 1 are both stored as 0, so the field alone cannot
// tell them apart.
TEST(ConformalRecords, NodeDescriptorEncoding) {
    const std::uint32_t d = encode_node_edge(2, true, 0.16f, 1.0f);
    EXPECT_EQ(d & NODE_EDGE, NODE_EDGE);
    EXPECT_EQ(d & NODE_RIGHT_ANGLE, NODE_RIGHT_ANGLE);
    EXPECT_EQ((d >> 2) & 3u, 2u);
    EXPECT_EQ((d >> 4) & 1023u, 164u); // round(1024 * 0.16)
    EXPECT_EQ((d >> 14) & 1023u, 0u);  // 1024 does not fit: stored as 0
    EXPECT_EQ(encode_node_edge(0, false, 0.0f, 0.5f), NODE_EDGE | (512u << 14));
}

} // namespace
} // namespace orvane
