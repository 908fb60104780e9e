#include "engine/region_sampler.hpp"
#include "engine/region_tilings.hpp"
#include "engine/simplex_measures.hpp"
#include "engine/stencil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace orvane {
namespace {

// World positions of the 27 box points of a component of cell (1, 1, 1) of the unit grid
// [0, 4]^3, as the stencil and the box numbering lay them out: the box is the unit cube around
// the component's location.
std::array<Vec3, BOX_SIZE> box_positions(int component) {
    const float b[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    const YeeGrid grid(4, 4, 4, b, b, b);
    const std::int64_t window[6] = {0, 4, 0, 4, 0, 4};
    const OccupancyLattice lattice(window);
    const std::int64_t cell[3] = {1, 1, 1};
    LatticePoint points[BOX_SIZE];
    stencil_points(component % 3, component_location(component, cell), points);
    box_points(component % 3, points);
    std::array<Vec3, BOX_SIZE> out;
    for (int p = 0; p < BOX_SIZE; ++p) out[p] = world_position(grid, lattice, points[p]);
    return out;
}

// The records of a region whose record r is box point points[r].
std::vector<ProbeRecord> region_records(const std::array<Vec3, BOX_SIZE>& box, const int* points,
                                        int count) {
    std::vector<ProbeRecord> records(count);
    for (int r = 0; r < count; ++r) records[r].position = box[points[r]];
    return records;
}

// Whether p lies strictly inside the simplex (p in the simplex's affine hull).
bool strictly_inside(const RegionTiling& tiling, const RegionSimplex& s,
                     const std::vector<ProbeRecord>& records, const Vec3& p) {
    const auto at = [&](int j) { return records[s.vertex[j]].position; };
    constexpr double margin = 1e-9;
    if (tiling.dimension == 3) {
        const double whole = signed_volume(at(0), at(1), at(2), at(3));
        for (int j = 0; j < 4; ++j) {
            Vec3 v[4] = {at(0), at(1), at(2), at(3)};
            v[j] = p;
            if (signed_volume(v[0], v[1], v[2], v[3]) / whole <= margin) return false;
        }
        return true;
    }
    if (tiling.dimension == 2) {
        const Vec3 n = cross(at(1) - at(0), at(2) - at(0));
        for (int j = 0; j < 3; ++j) {
            const Vec3 a = at((j + 1) % 3) - p, b = at((j + 2) % 3) - p;
            if (dot(cross(a, b), n) / dot(n, n) <= margin) return false;
        }
        return true;
    }
    const Vec3 d = at(1) - at(0);
    const double t = dot(p - at(0), d) / dot(d, d);
    return t > margin && t < 1.0 - margin;
}

// A lattice of points spread through the bounding box of the records (flat along the axes where
// the region is), with offsets that keep them off the planes through the records.
std::vector<Vec3> points_within(const std::vector<ProbeRecord>& records) {
    Vec3 lo = records[0].position, hi = lo;
    for (const ProbeRecord& r : records)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], r.position[a]);
            hi[a] = std::max(hi[a], r.position[a]);
        }
    constexpr int n = 6;
    constexpr double offset[3] = {0.31, 0.47, 0.61};
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const int step[3] = {i, j, k};
                Vec3 p;
                for (int a = 0; a < 3; ++a)
                    p[a] = lo[a] + (hi[a] - lo[a]) * (step[a] + offset[a]) / n;
                out.push_back(p);
            }
    return out;
}

TEST(RegionTilings, EachTableTilesItsRegionWithPositiveMeasures) {
    const SamplerSet samplers(1);
    std::array<int, BOX_SIZE> all_box{};
    for (int p = 0; p < BOX_SIZE; ++p) all_box[p] = p;
    constexpr int edge[SEGMENT_RECORDS] = {STENCIL_CENTRE, STENCIL_LOWER_END, STENCIL_UPPER_END};
    struct Case {
        std::string what;
        const RegionTiling& tiling;
        int component;
        std::vector<int> points; // box numbers of the records
        std::size_t simplices;
    };
    std::vector<Case> cases;
    for (int c = 0; c < 6; ++c) {
        const std::string name = "component " + std::to_string(c);
        cases.push_back({"volume, " + name, samplers.volume.tiling(), c,
                         std::vector<int>(all_box.begin(), all_box.end()), 48});
        for (const int side : {0, 1}) {
            const std::array<int, SHEET_RECORDS> sheet =
                sheet_box_points(stencil_midpoint(side), stencil_midpoint(side + 2));
            cases.push_back({"sheet, " + name + ", side " + std::to_string(side),
                             samplers.sheet.tiling(), c,
                             std::vector<int>(sheet.begin(), sheet.end()), 8});
        }
        cases.push_back({"segment, " + name, samplers.segment.tiling(), c,
                         std::vector<int>(edge, edge + SEGMENT_RECORDS), 2});
        cases.push_back({"face, " + name, samplers.face.tiling(), c,
                         std::vector<int>(FACE_STENCIL_POINTS.begin(), FACE_STENCIL_POINTS.end()),
                         8});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(static_cast<int>(c.points.size()), c.tiling.record_count);
        ASSERT_EQ(c.tiling.simplices.size(), c.simplices);
        const std::vector<ProbeRecord> records =
            region_records(box_positions(c.component), c.points.data(), c.tiling.record_count);

        // Every simplex has a positive measure (the tetrahedra once their orientation is taken
        // in), and together they measure the unit cube, square or segment.
        double total = 0.0;
        for (const RegionSimplex& s : c.tiling.simplices) {
            for (int j = 0; j <= c.tiling.dimension; ++j) {
                EXPECT_GE(s.vertex[j], 0);
                EXPECT_LT(s.vertex[j], c.tiling.record_count);
            }
            const double m = simplex_measure(c.tiling, s, records.data());
            EXPECT_GT(m, 0.0);
            total += m;
        }
        EXPECT_NEAR(total, 1.0, 1e-12);

        // They do not overlap: every point of the region lies in exactly one of them.
        for (const Vec3& p : points_within(records)) {
            int holding = 0;
            for (const RegionSimplex& s : c.tiling.simplices)
                holding += strictly_inside(c.tiling, s, records, p) ? 1 : 0;
            ASSERT_EQ(holding, 1) << "at " << p.x << ", " << p.y << ", " << p.z;
        }
    }
}

TEST(RegionTilings, TheFaceSamplerAndTheConformalFacesShareOneTable) {
    const SamplerSet samplers(1);
    // One table: the conformal faces walk the face sampler's tiling triangle by triangle.
    EXPECT_EQ(&samplers.face.tiling(), &FACE_TILING);
    EXPECT_EQ(samplers.face.tiling().simplices.data(), FACE_SIMPLICES.data());
    ASSERT_EQ(samplers.face.tiling().simplices.size(),
              static_cast<std::size_t>(FACE_TRIANGLES_PER_EDGE * SQUARE_SIDES));

    // Edge k of the face owns triangles 2k and 2k + 1: each joins the centre and the edge's
    // midpoint to one of its two corners, and those are the points of the edge's segment region
    // (face_edge_points). The triangle sides on the edge are its halves.
    for (int component = HX; component <= HZ; ++component) {
        const std::array<Vec3, BOX_SIZE> box = box_positions(component);
        for (int k = 0; k < SQUARE_SIDES; ++k) {
            SCOPED_TRACE(k);
            const std::array<int, SEGMENT_RECORDS> edge = face_edge_points(k);
            EXPECT_EQ(edge[0], stencil_midpoint(k));
            const Vec3 middle = (box[edge[1]] + box[edge[2]]) * 0.5;
            EXPECT_NEAR(norm(box[edge[0]] - middle), 0.0, 1e-12);
            std::vector<int> corners;
            double along = 0.0;
            for (int u = 0; u < FACE_TRIANGLES_PER_EDGE; ++u) {
                const RegionSimplex& t = FACE_SIMPLICES[FACE_TRIANGLES_PER_EDGE * k + u];
                EXPECT_EQ(t.vertex[0], FACE_CENTRE);
                EXPECT_EQ(FACE_STENCIL_POINTS[t.vertex[1]], edge[0]);
                corners.push_back(FACE_STENCIL_POINTS[t.vertex[2]]);
                along += segment_length(box[FACE_STENCIL_POINTS[t.vertex[1]]],
                                        box[FACE_STENCIL_POINTS[t.vertex[2]]]);
            }
            std::sort(corners.begin(), corners.end());
            EXPECT_EQ(corners,
                      (std::vector<int>{std::min(edge[1], edge[2]), std::max(edge[1], edge[2])}));
            EXPECT_NEAR(along, 1.0, 1e-12);
        }
    }
}

} // namespace
} // namespace orvane
