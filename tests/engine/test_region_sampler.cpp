#include "engine/planar_cut.hpp"
#include "engine/region_sampler.hpp"
#include "engine/structure_query.hpp"
#include "geometry/geometry.hpp"
#include "geometry/tolerance.hpp"
#include "spec/simulation_spec.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace orvane {
namespace {

// ---------------------------------------------------------------------------------------------
// Test solids

// The half-space {p : p . m <= c}, with its plane as the surface everywhere.
class HalfSpace : public Geometry {
public:
    HalfSpace(const Vec3& m, double c)
        : Geometry(Transform::identity(), false), unit_(m / norm(m)), offset_(c / norm(m)) {}
    mutable int queries = 0;

    double distance_of(const Vec3& p) const { return dot(p, unit_) - offset_; }
    const Vec3& unit_normal() const { return unit_; }

    Bounds3 compute_bounds() const override {
        return Bounds3::from(-1e9, -1e9, -1e9, 1e9, 1e9, 1e9);
    }
    bool contains_local(const Vec3& q, bool, double t) const override {
        ++queries;
        return distance_of(q) <= t;
    }
    Surface normal_local(const Vec3& q, bool, double) const override {
        return {unit_, distance_of(q), true};
    }

private:
    Vec3 unit_;
    double offset_;
};

// Everything but a small ball, to take single sample points out of a medium.
class AllBut : public Geometry {
public:
    AllBut(const Vec3& centre, double radius)
        : Geometry(Transform::identity(), false), centre_(centre), radius_(radius) {}

    Bounds3 compute_bounds() const override {
        return Bounds3::from(-1e9, -1e9, -1e9, 1e9, 1e9, 1e9);
    }
    bool contains_local(const Vec3& q, bool, double) const override {
        return norm(q - centre_) > radius_;
    }
    Surface normal_local(const Vec3&, bool, double) const override {
        return {{0, 0, 1}, -1.0, true};
    }

private:
    Vec3 centre_;
    double radius_;
};

// ---------------------------------------------------------------------------------------------
// Regions

constexpr std::uint16_t TARGET = 0;
constexpr std::uint16_t OTHER = 1;

// Regions of half step 0.5 around the origin, in each role's record order. The volume region is
// the box of an x component: the stencil (edge ends along x, corners and side midpoints in the
// y-z square), then the side midpoints and corners moved to x = -1/2 and to x = +1/2.
std::vector<Vec3> volume_stencil() {
    const double h = 0.5;
    std::vector<Vec3> box = {{0, 0, 0},  {-h, 0, 0}, {h, 0, 0}, {0, -h, -h}, {0, h, -h}, {0, h, h},
                             {0, -h, h}, {0, 0, -h}, {0, h, 0}, {0, 0, h},   {0, -h, 0}};
    for (const double x : {-h, h}) {
        for (int k = 0; k < SQUARE_SIDES; ++k)
            box.push_back(Vec3{x, 0, 0} + box[stencil_midpoint(k)]);
        for (int k = 0; k < SQUARE_SIDES; ++k)
            box.push_back(Vec3{x, 0, 0} + box[stencil_corner(k)]);
    }
    return box;
}
// A sheet normal to y: centre, the edge midpoints -x, -z, +x, +z around it, then the corners
// between consecutive midpoints.
std::vector<Vec3> sheet_stencil() {
    const double h = 0.5;
    return {{0, 0, 0},   {-h, 0, 0}, {0, 0, -h}, {h, 0, 0}, {0, 0, h},
            {-h, 0, -h}, {h, 0, -h}, {h, 0, h},  {-h, 0, h}};
}
std::vector<Vec3> segment_stencil() {
    return {{0, 0, 0}, {-0.5, 0, 0}, {0.5, 0, 0}};
}
// A face in the x-y plane: centre, corners in order around it, then edge midpoints.
std::vector<Vec3> face_stencil() {
    const double h = 0.5;
    return {{0, 0, 0},  {-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0},
            {0, -h, 0}, {h, 0, 0},   {0, h, 0},  {-h, 0, 0}};
}

// A specification whose structures are the given solids, each with its medium code.
struct Scene {
    SimulationSpec spec;
    std::unique_ptr<StructureQuery> current;

    void add(std::shared_ptr<Geometry> g, std::uint16_t code) {
        auto s = std::make_shared<StructureSpec>();
        s->geometry = std::move(g);
        s->medium = code;
        spec.structures.push_back(std::move(s));
    }
    // The structure query over the specification as it is now.
    const StructureQuery& query() {
        current = std::make_unique<StructureQuery>(spec);
        return *current;
    }
};

// A region of one role: records, codes and candidates, as the drivers build them.
struct Region {
    std::vector<ProbeRecord> records;
    std::vector<std::uint16_t> codes;
    std::vector<Candidate> candidates;

    RegionContext context(const StructureQuery& query, bool complex) const {
        return RegionContext{query, codes.data(), candidates.data(), 0, complex};
    }
};

// The records of `points` against a half-space that is the only structure besides the
// background: true distances and normals, TARGET inside, the background outside, and the
// candidate list of a two-structure stencil (copies of the winner).
Region region_in(const std::vector<Vec3>& points, const HalfSpace& h) {
    Region r;
    for (const Vec3& p : points) {
        ProbeRecord rec;
        rec.position = p;
        rec.normal = h.unit_normal();
        rec.distance = h.distance_of(p);
        r.records.push_back(rec);
        r.codes.push_back(rec.distance <= 0 ? TARGET : MEDIUM_BACKGROUND);
    }
    r.candidates.assign(points.size(), Candidate{0, TARGET});
    return r;
}

ProbeRecord record_of(const Vec3& p, const HalfSpace& h) {
    ProbeRecord rec;
    rec.position = p;
    rec.normal = h.unit_normal();
    rec.distance = h.distance_of(p);
    return rec;
}

Vec3 position_of(const SamplePoints& points, std::size_t k, const std::vector<Vec3>& vertices) {
    Vec3 x;
    for (std::size_t j = 0; j < points.width(); ++j) x += points.point(k)[j] * vertices[j];
    return x;
}

// ---------------------------------------------------------------------------------------------
// Sample points

TEST(SamplePoints, EveryRoleHoldsThirtyReproduciblePointsOfItsSimplex) {
    const SamplerSet samplers(1);
    struct Case {
        const char* role;
        const RegionSampler& sampler;
        int dimension;
    };
    for (const Case& c : {Case{"volume", samplers.volume, 3}, Case{"sheet", samplers.sheet, 2},
                          Case{"segment", samplers.segment, 1}, Case{"face", samplers.face, 2}}) {
        SCOPED_TRACE(c.role);
        const SamplePoints& p = c.sampler.points();
        EXPECT_EQ(p.point_count, 30u);
        EXPECT_EQ(p.probe_count, 8u);
        EXPECT_EQ(p.dimension, c.dimension);
        EXPECT_EQ(c.sampler.tiling().dimension, c.dimension);
        ASSERT_EQ(p.coordinates.size(), 30u * (c.dimension + 1));
        for (std::size_t k = 0; k < 30; ++k) {
            double sum = 0;
            for (int j = 0; j <= c.dimension; ++j) {
                const double l = p.point(k)[j];
                EXPECT_GT(l, 0.0);
                sum += l;
            }
            EXPECT_NEAR(sum, 1.0, 1e-15) << "point " << k;
        }
        // A second construction gives the same bits.
        EXPECT_EQ(make_sample_points(c.dimension).coordinates, p.coordinates);
    }
    // The sheet and the face sample their triangles at one set of points.
    EXPECT_EQ(&samplers.sheet.points(), &samplers.face.points());
}

// ---------------------------------------------------------------------------------------------
// Planar-cut estimates

ProbeRecord vertex(Vec3 p, double distance, Vec3 normal = {}) {
    ProbeRecord r;
    r.position = p;
    r.distance = distance;
    r.normal = normal;
    return r;
}

// An outside vertex whose surface normal is known though its record normal is left out.
ProbeRecord outside_with_plane(Vec3 p, double distance, Vec3 surface_normal) {
    ProbeRecord r = vertex(p, distance);
    r.surface_normal = surface_normal;
    return r;
}

TEST(PlanarCut, CrossingFractionAlongAnEdge) {
    struct Case {
        const char* what;
        ProbeRecord a, b;
        double expected;
    };
    const Vec3 x{1, 0, 0}, y{0, 1, 0};
    for (const Case& c : {
             Case{"along the normal", vertex({}, -0.25, x), vertex({1, 0, 0}, 0.75), 0.25},
             Case{"oblique edge", vertex({}, -0.25, x), vertex({0.5, 3, 0}, 1), 0.5},
             Case{"normal perpendicular: edge length", vertex({}, -0.25, y), vertex({2, 0, 0}, 1),
                  0.125},
             Case{"no normal: edge length", vertex({}, -0.25), vertex({0, 0, 0.5}, 1), 0.5},
             Case{"zero-length edge", vertex({1, 1, 1}, -0.25, x), vertex({1, 1, 1}, 1), 1.0},
             Case{"beyond the edge: clamped", vertex({}, -3, x), vertex({1, 0, 0}, 1), 1.0},
             Case{"normal pointing back: clamped", vertex({}, -0.25, -x), vertex({1, 0, 0}, 1),
                  0.0},
             Case{"inside plane never reached: the outside vertex's plane", vertex({}, -0.1, -x),
                  outside_with_plane({1, 0, 0}, 0.6, x), 0.4},
             Case{"no inside normal: the outside vertex's plane", vertex({}, -0.1),
                  outside_with_plane({1, 0, 1}, 0.25, x), 0.75},
         }) {
        EXPECT_DOUBLE_EQ(crossing_fraction(c.a, c.b), c.expected) << c.what;
    }
}

TEST(PlanarCut, SegmentTriangleAndTetrahedronShares) {
    const HalfSpace x_below(Vec3{1, 0, 0}, 0.25);  // x <= 0.25
    const HalfSpace xy_below(Vec3{1, 1, 0}, 0.5);  // x + y <= 0.5
    const HalfSpace y_below(Vec3{0, 1, 0}, 0.5);   // y <= 0.5
    const HalfSpace xyz_below(Vec3{1, 1, 1}, 0.5); // x + y + z <= 0.5
    const HalfSpace z_below(Vec3{0, 0, 1}, 0.5);   // z <= 0.5
    const HalfSpace yz_below(Vec3{0, 1, 1}, 0.25); // y + z <= 0.25
    const HalfSpace everywhere(Vec3{1, 0, 0}, 100);
    const HalfSpace nowhere(Vec3{1, 0, 0}, -100);
    const Vec3 o{0, 0, 0}, ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
    auto seg = [](const HalfSpace& h, Vec3 a, Vec3 b) {
        return segment_cut(record_of(a, h), record_of(b, h));
    };
    auto tri = [](const HalfSpace& h, Vec3 a, Vec3 b, Vec3 c) {
        return triangle_cut(record_of(a, h), record_of(b, h), record_of(c, h));
    };
    auto tet = [](const HalfSpace& h, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        return tetrahedron_cut(record_of(a, h), record_of(b, h), record_of(c, h), record_of(d, h));
    };
    // Two inside vertices: the part of the unit corner tetrahedron with y + z <= h has volume
    // h^2/2 - h^3/3, a share of 3h^2 - 2h^3 = 0.15625 for h = 0.25; the result must not depend on
    // where the inside vertices sit in the vertex order.
    const double two_inside = 3 * 0.25 * 0.25 - 2 * 0.25 * 0.25 * 0.25;
    struct Case {
        const char* what;
        double got, expected;
    };
    for (const Case& c : {
             Case{"segment, first end inside", seg(x_below, o, ex), 0.25},
             Case{"segment, second end inside", seg(x_below, ex, o), 0.25},
             Case{"segment, both inside", seg(everywhere, o, ex), 1.0},
             Case{"segment, both outside", seg(nowhere, o, ex), 0.0},
             Case{"triangle, one inside", tri(xy_below, o, ex, ey), 0.25},
             Case{"triangle, one inside listed last", tri(xy_below, ex, ey, o), 0.25},
             Case{"triangle, one outside", tri(y_below, o, ex, ey), 0.75},
             Case{"triangle, all inside", tri(everywhere, o, ex, ey), 1.0},
             Case{"triangle, all outside", tri(nowhere, o, ex, ey), 0.0},
             Case{"tetrahedron, one inside", tet(xyz_below, o, ex, ey, ez), 0.125},
             Case{"tetrahedron, one outside", tet(z_below, o, ex, ey, ez), 0.875},
             Case{"tetrahedron, two inside", tet(yz_below, o, ex, ey, ez), two_inside},
             Case{"tetrahedron, two inside interleaved", tet(yz_below, ey, o, ez, ex), two_inside},
             Case{"tetrahedron, two inside last", tet(yz_below, ez, ey, ex, o), two_inside},
             Case{"tetrahedron, all inside", tet(everywhere, o, ex, ey, ez), 1.0},
             Case{"tetrahedron, all outside", tet(nowhere, o, ex, ey, ez), 0.0},
         }) {
        EXPECT_NEAR(c.got, c.expected, 1e-15) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Region averages

// Share of the cube [-1/2, 1/2]^3 with n . p <= c, for n without zero components: with every
// component made positive by mirroring, sum over the corners v of (-1)^(upper corners)
// max(0, c - n . v)^3 / (6 n_x n_y n_z).
double cube_share_below(Vec3 n, double c) {
    double volume = 0;
    for (int corner = 0; corner < 8; ++corner) {
        double along = 0;
        int upper = 0;
        for (int a = 0; a < 3; ++a) {
            const bool up = (corner >> a) & 1;
            upper += up;
            along += std::fabs(n[a]) * (up ? 0.5 : -0.5);
        }
        const double reach = std::max(0.0, c - along);
        volume += (upper % 2 == 0 ? 1 : -1) * reach * reach * reach;
    }
    return volume / (6 * std::fabs(n.x * n.y * n.z));
}

struct RoleCase {
    const char* role;
    const RegionSampler& sampler;
    std::vector<Vec3> stencil;
    Vec3 plane_normal; // the solid is {p : p . plane_normal <= plane_offset}
    double plane_offset;
    double expected; // exact share of the region inside the solid
    bool has_normal;
};

TEST(RegionAverage, ShareOfARegionCutByAPlane) {
    const SamplerSet samplers(1);
    const RegionSampler &volume = samplers.volume, &sheet = samplers.sheet,
                        &segment = samplers.segment, &face = samplers.face;
    // The volume role fills the box [-1/2, 1/2]^3 and the sheet role the square of its plane, so
    // axis-aligned cuts keep the share of the cut coordinate. An oblique plane n . p <= c cuts
    // the unit cube into the volume given by inclusion and exclusion over its corners.
    const Vec3 oblique{1, 2, 3};
    const RoleCase cases[] = {
        {"volume, along the edge", volume, volume_stencil(), {1, 0, 0}, 0.2, 0.7, true},
        {"volume, across the edge", volume, volume_stencil(), {0, 1, 0}, 0.2, 0.7, true},
        {"volume, oblique", volume, volume_stencil(), oblique, 0.5, cube_share_below(oblique, 0.5),
         true},
        {"sheet", sheet, sheet_stencil(), {0, 0, 1}, 0.2, 0.7, true},
        {"sheet, oblique", sheet, sheet_stencil(), {1, 0, 2}, 0.2, 0.6, true},
        {"segment", segment, segment_stencil(), {1, 0, 0}, 0.2, 0.7, false},
        {"face", face, face_stencil(), {1, 2, 0}, 0.2, 0.6, false},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.role);
        Scene scene;
        auto solid = std::make_shared<HalfSpace>(c.plane_normal, c.plane_offset);
        scene.add(solid, TARGET);
        const Region region = region_in(c.stencil, *solid);

        const RegionAverage cut =
            c.sampler.average_region(region.records.data(), region.context(scene.query(), false));
        EXPECT_NEAR(cut.fraction, c.expected, 1e-14);
        EXPECT_EQ(cut.normal, Vec3{}); // the planar cut leaves the normal to estimate_normal
        EXPECT_EQ(solid->queries, 0);

        const RegionAverage sampled =
            c.sampler.average_region(region.records.data(), region.context(scene.query(), true));
        // 30 fixed points per simplex: off by a few hundredths, at worst about a tenth.
        EXPECT_NEAR(sampled.fraction, c.expected, 0.12);
        EXPECT_GT(solid->queries, 0);
        if (c.has_normal) {
            const Vec3 n = solid->unit_normal();
            EXPECT_NEAR(sampled.normal.x, n.x, 1e-12);
            EXPECT_NEAR(sampled.normal.y, n.y, 1e-12);
            EXPECT_NEAR(sampled.normal.z, n.z, 1e-12);
        } else {
            EXPECT_EQ(sampled.normal, Vec3{});
        }
    }
}

TEST(RegionAverage, DegenerateRegionsEndTheRun) {
    const SamplerSet samplers(1);
    const RegionSampler &volume = samplers.volume, &sheet = samplers.sheet;
    Scene scene;
    auto solid = std::make_shared<HalfSpace>(Vec3{1, 0, 0}, 0.2);
    scene.add(solid, TARGET);

    // Every tetrahedron of zero volume: no share can be formed.
    const Region collapsed = region_in(std::vector<Vec3>(27, Vec3{1, 1, 1}), *solid);
    EXPECT_INTERNAL_ERROR(
        volume.average_region(collapsed.records.data(), collapsed.context(scene.query(), false)));
    const Region flat = region_in(std::vector<Vec3>(9, Vec3{1, 1, 1}), *solid);
    EXPECT_INTERNAL_ERROR(
        sheet.average_region(flat.records.data(), flat.context(scene.query(), true)));

    // Edge ends swapped: the stencil is mirrored and every volume comes out negative.
    std::vector<Vec3> mirrored = volume_stencil();
    for (Vec3& p : mirrored) p.x = -p.x;
    const Region inverted = region_in(mirrored, *solid);
    EXPECT_INTERNAL_ERROR(
        volume.average_region(inverted.records.data(), inverted.context(scene.query(), false)));

    // A simplex share that is not a number.
    Region broken = region_in(volume_stencil(), *solid);
    broken.records[2].position.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_INTERNAL_ERROR(
        volume.average_region(broken.records.data(), broken.context(scene.query(), false)));
}

// ---------------------------------------------------------------------------------------------
// Sampled averages

TEST(SampledAverage, FaceInOneMediumIsOneWithoutQueries) {
    const SamplerSet samplers(1);
    const RegionSampler& face = samplers.face;
    Scene scene;
    auto solid = std::make_shared<HalfSpace>(Vec3{0, 0, 1}, 1.0); // holds the whole face
    scene.add(solid, TARGET);
    Region region = region_in(face_stencil(), *solid);

    EXPECT_EQ(
        face.average_region(region.records.data(), region.context(scene.query(), true)).fraction,
        1.0);
    EXPECT_EQ(solid->queries, 0);

    // One vertex of another code: the simplices touching it are sampled (and lie in the solid).
    region.codes[3] = OTHER;
    EXPECT_EQ(
        face.average_region(region.records.data(), region.context(scene.query(), true)).fraction,
        1.0);
    EXPECT_EQ(solid->queries, 2 * 30);
}

TEST(SampledAverage, SheetSimplexInOneMediumStopsAfterTheFirstProbes) {
    const SamplerSet samplers(1);
    const RegionSampler& sheet = samplers.sheet;
    const SamplePoints& points = sheet.points();
    const std::vector<Vec3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const int vertices[3] = {0, 1, 2};
    struct Case {
        std::size_t excluded; // the sample point that lies outside the medium
        bool vertices_agree;  // all vertices carry the target code
        double expected;
    };
    for (const Case& c : {
             Case{20, true, 1.0},          // the first 8 decide: the mean over those 8
             Case{3, true, 29.0 / 30.0},   // a probe disagrees: the mean over all 30
             Case{20, false, 29.0 / 30.0}, // mixed vertex codes: always all 30
         }) {
        SCOPED_TRACE(c.excluded);
        Scene scene;
        scene.add(std::make_shared<AllBut>(position_of(points, c.excluded, triangle), 1e-6),
                  TARGET);
        Region region;
        for (const Vec3& p : triangle) region.records.push_back(vertex(p, -1));
        region.records.resize(9);
        region.codes.assign(9, TARGET);
        region.codes[2] = c.vertices_agree ? TARGET : OTHER;
        region.candidates.assign(9, Candidate{0, TARGET});

        const RegionAverage r = sheet.average_simplex(region.records.data(), vertices,
                                                      region.context(scene.query(), true));
        EXPECT_EQ(r.fraction, c.expected);
        EXPECT_NEAR(r.normal.z, c.expected, 1e-15); // each point in the medium adds (0, 0, 1)
    }
}

TEST(SampledAverage, CandidatesAreWalkedFromTheWinnerDown) {
    const SamplerSet samplers(1);
    const RegionSampler& segment = samplers.segment;
    const SamplePoints& points = segment.points();
    const std::vector<Vec3> edge = {{0, 0, 0}, {1, 0, 0}};
    const int vertices[2] = {0, 1};
    // Structure 0 holds x <= 0.6, structure 1 (the winner) x <= 0.3.
    auto count = [&](auto&& pick) {
        int n = 0;
        for (std::size_t k = 0; k < 30; ++k) n += pick(position_of(points, k, edge).x) ? 1 : 0;
        return n;
    };
    const int in_winner = count([](double x) { return x <= 0.3; });
    const int in_first_only = count([](double x) { return x > 0.3 && x <= 0.6; });
    ASSERT_GT(in_winner, 0);
    ASSERT_GT(in_first_only, 0);
    struct Case {
        const char* what;
        std::vector<Candidate> candidates;
        double expected;
        int first_queries;
    };
    const Case cases[] = {
        {"winner's medium",
         {{-1, MEDIUM_BACKGROUND}, {0, OTHER}, {1, TARGET}},
         in_winner / 30.0,
         30 - in_winner},
        {"background is the target",
         {{-1, MEDIUM_BACKGROUND}, {0, OTHER}, {1, MEDIUM_BACKGROUND}},
         (30 - in_first_only) / 30.0,
         30 - in_winner},
        {"no background entry, repeated structure",
         {{0, OTHER}, {0, OTHER}, {1, TARGET}},
         in_winner / 30.0,
         30 - in_winner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        auto first = std::make_shared<HalfSpace>(Vec3{1, 0, 0}, 0.6);
        scene.add(first, OTHER);
        scene.add(std::make_shared<HalfSpace>(Vec3{1, 0, 0}, 0.3), c.candidates.back().code);
        Region region;
        for (const Vec3& p : edge) region.records.push_back(vertex(p, 0));
        region.records.resize(3);
        region.codes = {c.candidates.back().code, OTHER, OTHER};
        region.candidates = c.candidates;

        const RegionAverage r = segment.average_simplex(region.records.data(), vertices,
                                                        region.context(scene.query(), true));
        EXPECT_DOUBLE_EQ(r.fraction, c.expected);
        EXPECT_EQ(first->queries, c.first_queries); // at most once per point
    }
}

TEST(SampledAverage, NormalOfASurfaceBuriedInTheTargetMediumIsDropped) {
    const SamplerSet samplers(1);
    const RegionSampler& sheet = samplers.sheet;
    const int vertices[3] = {0, 1, 2};
    // The winner (structure 2, TARGET) is y <= 0 and holds the two lower vertices. Beneath it
    // structure 1 reaches up to `level`; structure 0, of the target medium, lies far away.
    // Nine candidates, one per record of the sheet region: the sorted pairs, then the winner.
    auto listed = [](std::vector<Candidate> pairs) {
        pairs.resize(9, pairs.back());
        return pairs;
    };
    const std::vector<Candidate> all_target = listed({{0, TARGET}, {1, TARGET}, {2, TARGET}});
    const std::vector<Candidate> other_beyond = listed({{0, TARGET}, {1, OTHER}, {2, TARGET}});
    const std::vector<Candidate> winner_only(9, Candidate{2, TARGET});
    struct Case {
        const char* what;
        double level;
        std::uint16_t code; // structure 1's medium
        const std::vector<Candidate>& candidates;
        double top; // y of the third vertex
        bool dropped;
    };
    for (const Case& c : {
             Case{"target medium on both sides", 10, TARGET, all_target, -0.1, true},
             Case{"another medium beyond", 10, OTHER, other_beyond, -0.1, false},
             Case{"no other structure of the target medium listed", 10, TARGET, winner_only, -0.1,
                  false},
             Case{"target layer thinner than the simplex", 0.3, TARGET, all_target, 0.5, false},
         }) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.add(std::make_shared<HalfSpace>(Vec3{0, 1, 0}, -100.0), TARGET);
        scene.add(std::make_shared<HalfSpace>(Vec3{0, 1, 0}, c.level), c.code);
        scene.add(std::make_shared<HalfSpace>(Vec3{0, 1, 0}, 0.0), TARGET);
        Region region;
        for (const Vec3& p : {Vec3{0, -0.5, 0}, Vec3{1, -0.5, 0}, Vec3{0, c.top, 0}})
            region.records.push_back(vertex(p, p.y));
        region.records.resize(9);
        region.codes.assign(9, TARGET);
        region.codes[2] = c.top > 0 ? MEDIUM_BACKGROUND : TARGET;
        region.candidates = c.candidates;

        const RegionAverage r = sheet.average_simplex(region.records.data(), vertices,
                                                      region.context(scene.query(), true));
        EXPECT_GT(r.fraction, 0.5);
        EXPECT_EQ(r.normal.x, 0.0);
        EXPECT_EQ(r.normal.z, 0.0);
        // Kept, every point in the medium adds the unit normal (0, 1, 0).
        EXPECT_NEAR(r.normal.y, c.dropped ? 0.0 : r.fraction, 1e-15);
    }
}

TEST(SampledAverage, SamplePointsAreClippedAndWrapped) {
    // A sheet simplex beyond the clipping plane x = 0: its points are moved onto the plane, where
    // the solid x + y <= 0 holds them, and their normals lose the x component.
    {
        const SamplerSet samplers(1);
        const RegionSampler& sheet = samplers.sheet;
        const int vertices[3] = {0, 1, 2};
        for (const bool clip : {true, false}) {
            SCOPED_TRACE(clip);
            Scene scene;
            scene.add(std::make_shared<HalfSpace>(Vec3{1, 1, 0}, 0.0), TARGET);
            if (clip) {
                scene.spec.clip_bounds.max[0] = 0.0;
                scene.spec.clip_bounds.apply[1] = 1;
                scene.spec.clip_bounds.update_tolerances();
            }
            Region region;
            for (const Vec3& p : {Vec3{1, -1, 0}, Vec3{2, -1, 0}, Vec3{1, -0.5, 0}})
                region.records.push_back(vertex(p, -1));
            region.records.resize(9);
            region.codes.assign(9, TARGET);
            region.candidates.assign(9, Candidate{0, TARGET});
            const RegionAverage r = sheet.average_simplex(region.records.data(), vertices,
                                                          region.context(scene.query(), true));
            EXPECT_EQ(r.fraction, clip ? 1.0 : 0.0);
            EXPECT_NEAR(r.normal.x, 0.0, 1e-15);
            EXPECT_NEAR(r.normal.y, clip ? 1.0 : 0.0, 1e-15);
        }
    }
    // A segment beyond the periodic maximum x = 10 lies, wrapped, in the solid x <= 5.
    {
        const SamplerSet samplers(1);
        const RegionSampler& segment = samplers.segment;
        const int vertices[2] = {0, 1};
        for (const bool periodic : {true, false}) {
            SCOPED_TRACE(periodic);
            Scene scene;
            scene.add(std::make_shared<HalfSpace>(Vec3{1, 0, 0}, 5.0), TARGET);
            scene.spec.periodic[0] = periodic;
            scene.spec.bounds_min[0] = 0.0;
            scene.spec.bounds_max[0] = 10.0;
            scene.spec.size[0] = 10.0;
            scene.spec.update_domain();
            Region region;
            for (const Vec3& p : {Vec3{10.2, 0, 0}, Vec3{10.8, 0, 0}})
                region.records.push_back(vertex(p, 1));
            region.records.resize(3);
            region.codes = {TARGET, MEDIUM_BACKGROUND, MEDIUM_BACKGROUND};
            region.candidates.assign(3, Candidate{0, TARGET});
            const RegionAverage r = segment.average_simplex(region.records.data(), vertices,
                                                            region.context(scene.query(), true));
            EXPECT_EQ(r.fraction, periodic ? 1.0 : 0.0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Normal estimate

TEST(EstimateNormal, SumsTheNormalsOfThePointsSharingTheCodeOfTheTopPoint) {
    const SamplerSet samplers(1);
    const RegionSampler &volume = samplers.volume, &sheet = samplers.sheet,
                        &segment = samplers.segment, &face = samplers.face;
    std::vector<ProbeRecord> records(27);
    std::vector<std::uint16_t> codes(27, OTHER);
    records[0].normal = {2, 0, 0};
    records[4].normal = {0, 2, 0};
    records[9].normal = {0, 0, 2};  // only the volume role reads past record 4
    records[2].normal = {7, 7, 7};  // another code
    records[6].normal = {0, 0, -9}; // a stencil corner; for the sheet a region corner only
    records[12].normal = {0, 9, 0}; // a box point: not a stencil point
    codes[0] = codes[4] = codes[9] = codes[6] = codes[12] = TARGET;
    codes[1] = codes[2] = TARGET + 2;
    const Vec3 preset{0.6, 0.8, 0};
    const double r57 = 1 / std::sqrt(57.0), half = 1 / std::sqrt(2.0);
    struct Case {
        const char* what;
        const RegionSampler& sampler;
        int k_star;
        bool complex;
        Vec3 expected;
    };
    for (const Case& c : {
             Case{"volume", volume, 4, false, {2 * r57, 2 * r57, -7 * r57}},
             Case{"sheet", sheet, 4, false, {half, half, 0}},
             Case{"code without normals", sheet, 3, false, {0, 0, 0}},
             Case{"complex: the sampled normal stays", volume, 4, true, preset},
             Case{"complex sheet", sheet, 0, true, preset},
             Case{"segment has no normal", segment, 4, false, preset},
             Case{"face has no normal", face, 4, false, preset},
         }) {
        RegionAverage r;
        r.normal = preset;
        c.sampler.estimate_normal(records.data(), codes.data(), c.k_star, c.complex, r);
        EXPECT_NEAR(r.normal.x, c.expected.x, 1e-15) << c.what;
        EXPECT_NEAR(r.normal.y, c.expected.y, 1e-15) << c.what;
        EXPECT_NEAR(r.normal.z, c.expected.z, 1e-15) << c.what;
    }
}

} // namespace
} // namespace orvane
