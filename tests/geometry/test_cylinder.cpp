/*
 * Checks straight and slanted cylinders, zero-height discs included, against answers worked out
 * independently of the solids' own code. Tables of hand-computed points cover containment,
 * normals, distances and bounds. A parameterised suite goes further: scattered probe points are
 * reduced to a radius and a height, measured against the solid's cross-section as a convex
 * polygon, and the result is turned back into 3D for comparison. Points where two features are
 * equally near are compared by distance and containment but not by normal.
 */
#include "geometry/cylinder.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr double QUARTER = 0.7853981633974483; // pi / 4

// The local answer, as the world query with the identity placement gives it (unit normal).
Surface normal_at(const Geometry& g, const Vec3& q, double t = 1e-9) {
    return g.normal(q, false, t);
}

std::string text(const Vec3& p) {
    std::ostringstream s;
    // Seventeen significant digits identify a double uniquely, so a point printed by a failure can
    // be fed back in exactly.
    s.precision(17);
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}

// Compares by the length of the difference with a strict bound, so a tolerance of zero would
// reject even equal vectors, and a NaN component fails too.
void expect_vec(const Vec3& a, const Vec3& b, double tol, const std::string& what) {
    EXPECT_LT(norm(a - b), tol) << what << ": " << text(a) << " vs " << text(b);
}

// The axis vector carries both direction and height: a negative L extrudes downwards and zero
// leaves a disc.
Cylinder straight(double r, double L) {
    return Cylinder(Transform::identity(), {0, 0, L}, r);
}

TEST(Cylinder, ContainmentAndNormals) {
    const Cylinder c = straight(1, 2);
    // The tolerance widens the solid on the cap and on the wall: overshoots of 1e-7 and 5e-7 pass
    // at 1e-6, while 0.01 does not.
    EXPECT_TRUE(c.contains_local({0, 0, 2.0000001}, false, 1e-6));
    EXPECT_FALSE(c.contains_local({0.5, 0, -0.1}, false, 1e-6));
    EXPECT_TRUE(c.contains_local({1.0000005, 0, 1}, false, 1e-6));
    EXPECT_FALSE(c.contains_local({1.01, 0, 1}, false, 1e-6));

    struct Case {
        Vec3 q;
        Vec3 n; // as normal_local returns it, unnormalised
        double distance;
        bool unambiguous;
    };
    // Radius 1, L = 2. Both rim points expect 1 in the radial and in the axial component although
    // they overshoot by 1 and by 0.5, so only the vector's direction matters. The distance is the
    // length of the overshoot: sqrt(1 + 1) and sqrt(0.25 + 0.25).
    const Case cases[] = {
        {{0.5, 0, 1}, {2, 0, 0}, -0.5, true},              // wall, scaled by L
        {{0.5, 0, 1.9}, {0, 0, 1}, -0.1, true},            // the top cap is nearer
        {{2, 0, 3}, {1, 0, 1}, std::sqrt(2.0), false},     // beside the rim: equally far from both
        {{0, 0, 0.5}, {0, 0, -1}, -0.5, false},            // on the axis
        {{0, 0, 1}, {0, 0, 0}, -1, false},                 // the axis halfway up
        {{3, 0, 1}, {2, 0, 0}, 2, true},                   // outside, between the caps
        {{0.25, 0, -0.5}, {0, 0, -1}, 0.5, true},          // below the base, within the radius
        {{0, 1.5, 2.5}, {0, 1, 1}, std::sqrt(0.5), false}, // beyond the rim
    };
    for (const Case& k : cases) {
        const Surface r = c.normal_local(k.q, false, 1e-6);
        expect_vec(r.normal, k.n, 1e-12, text(k.q));
        EXPECT_NEAR(r.distance, k.distance, 1e-12) << text(k.q);
        EXPECT_EQ(r.unambiguous, k.unambiguous) << text(k.q);
    }
    const Bounds3 b = c.bounds();
    EXPECT_EQ(b.lower(), (Vec3{-1, -1, 0}));
    EXPECT_EQ(b.upper(), (Vec3{1, 1, 2}));
}

TEST(Cylinder, ZeroHeightIsADisc) {
    // A sheet: beyond its plane every point is beyond a cap.
    const Cylinder disc = straight(1, 0);
    struct Case {
        Vec3 q;
        Vec3 n;
        double distance;
    };
    // Beyond the radius the nearest point is on the rim: from (2, 0, 5) the rim point (1, 0, 0) is
    // (1, 0, 5) away, which gives sqrt(26). Within the radius only the height counts, and in the
    // disc's plane only the radial excess.
    const Case cases[] = {
        {{2, 0, 5}, Vec3{1, 0, 5} / std::sqrt(26.0), std::sqrt(26.0)},
        {{2, 0, -5}, Vec3{1, 0, -5} / std::sqrt(26.0), std::sqrt(26.0)},
        {{0.5, 0, 0.25}, {0, 0, 1}, 0.25},
        {{0.5, 0, -0.25}, {0, 0, -1}, 0.25},
        {{3, 0, 0}, {1, 0, 0}, 2},
    };
    for (const Case& k : cases) {
        const Surface r = normal_at(disc, k.q);
        expect_vec(r.normal, k.n, 1e-12, text(k.q));
        EXPECT_NEAR(r.distance, k.distance, 1e-12) << text(k.q);
    }
    // A disc has no interior, so containment rests on the tolerance alone.
    EXPECT_TRUE(disc.contains_local({0.5, 0, 1e-7}, false, 1e-6));
    EXPECT_FALSE(disc.contains_local({0.5, 0, 1e-5}, false, 1e-6));
}

// --- exact distances of solids of revolution -----------------------------------------------------

struct Exact {
    // Negative inside the solid, zero on its surface.
    double distance;
    Vec2 gradient; // outward unit direction in the (rho, w) plane
    double gap;    // how much farther the second-nearest feature is
};

// Signed distance to a convex polygon (counter-clockwise, zero-length edges allowed). Outside,
// the features are the vertices and the edges where the perpendicular foot lies on them; inside,
// the edges' lines.
Exact convex_distance(const std::vector<Vec2>& poly, const Vec2& p) {
    const std::size_t n = poly.size();
    const double inf = std::numeric_limits<double>::infinity();
    // Both tallies run together because whether p is outside is known only after the last edge.
    // Outside, the smallest distance wins; inside, the largest signed one, which is the one
    // closest to zero.
    double best_out = inf, second_out = inf, best_in = -inf, second_in = -inf;
    Vec2 toward, face;
    auto offer_out = [&](double d, const Vec2& direction) {
        if (d < best_out) {
            second_out = best_out;
            best_out = d, toward = direction;
        } else if (d < second_out) {
            second_out = d;
        }
    };
    bool out = false;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 a = poly[k], b = poly[(k + 1) % n];
        const Vec2 e = b - a;
        const double len = norm(e);
        // At an apex the cap shrinks to a zero-length edge, which has no normal. Its start is
        // still offered as the start of the next edge, and offering the same point twice would
        // make the gap zero and hide a valid normal.
        if (len == 0) continue;
        // With counter-clockwise order the right-hand side of an edge is outside: an edge along
        // (1, 0) gets the normal (0, -1).
        const Vec2 normal{e.y / len, -e.x / len};
        const double side = dot(p - a, normal);
        if (side > 0) out = true;
        if (side > best_in) {
            second_in = best_in;
            best_in = side, face = normal;
        } else if (side > second_in) {
            second_in = side;
        }
        // The foot's position along the edge as a fraction. The strict limits leave a foot at
        // either end to the vertex, so one feature is not counted twice.
        const double tau = dot(p - a, e) / (len * len);
        if (tau > 0 && tau < 1 && side > 0) offer_out(side, normal);
        offer_out(norm(p - a), (p - a) / norm(p - a));
    }
    // A point exactly on the boundary has no positive side, so it takes the second return with
    // distance 0.
    if (out) return {best_out, toward, second_out - best_out};
    return {best_in, face, best_in - second_in};
}

struct Revolution {
    double lo, hi, r_lo, r_hi;

    // The cross-section covers both sides of the axis, so the axis runs through the polygon and is
    // not mistaken for a wall. The order is counter-clockwise, as convex_distance requires.
    std::vector<Vec2> meridian() const {
        return {{-r_lo, lo}, {r_lo, lo}, {r_hi, hi}, {-r_hi, hi}};
    }
    // The exact answer at q, with the gradient turned into 3D.
    Exact at(const Vec3& q, Vec3& gradient) const {
        const double rho = std::hypot(q.x, q.y);
        const Exact e = convex_distance(meridian(), {rho, q.z});
        // The radial part is shared between x and y in the direction of q, so q must lie off the
        // axis; the caller skips such points.
        gradient = {e.gradient.x * q.x / rho, e.gradient.x * q.y / rho, e.gradient.y};
        return e;
    }
};

struct RevolutionCase {
    const char* what;
    double R, alpha, L;
    int plane;
    Revolution exact;

    // GoogleTest finds this by its name and prints the label in place of the raw bytes of the
    // struct.
    friend void PrintTo(const RevolutionCase& c, std::ostream* os) { *os << c.what; }
};

// Points scattered around the solid, plus ones placed at its features.
std::vector<Vec3> probe_points(const Revolution& s, unsigned seed) {
    std::vector<Vec3> points;
    const double r = std::max(s.r_lo, s.r_hi), h = s.hi - s.lo;
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Heights reach 0.8 h either side of the middle, so for lo = 0 and hi = 2 they run from -0.6
    // to 2.6 and cover the space beyond both caps as well as the inside.
    for (int k = 0; k < 3000; ++k)
        points.push_back(
            {1.6 * r * u(engine), 0.3 * r * u(engine), 0.5 * (s.lo + s.hi) + 0.8 * h * u(engine)});
    // Around every rim and the apex, at 0.05 in sixteen directions of the meridian plane.
    for (const Vec2 corner : {Vec2{s.r_lo, s.lo}, Vec2{s.r_hi, s.hi}})
        for (int k = 0; k < 16; ++k) {
            // The half step starts the ring at 11.25 degrees, which keeps points off the lines of
            // the caps, where the foot on an edge would coincide with the vertex.
            const double a = (k + 0.5) * 2 * 3.141592653589793 / 16;
            points.push_back({corner.x + 0.05 * std::cos(a), 0.0, corner.y + 0.05 * std::sin(a)});
        }
    return points;
}

class RevolutionDistances : public ::testing::TestWithParam<RevolutionCase> {};

// A wrong distance or normal ends the case at once, while a containment mismatch is recorded and
// the loop goes on.
TEST_P(RevolutionDistances, MatchTheExactSolid) {
    const RevolutionCase& c = GetParam();
    std::unique_ptr<Geometry> g;
    if (c.alpha == 0)
        g = std::make_unique<Cylinder>(Transform::identity(), Vec3{0, 0, c.L}, c.R);
    else
        g = std::make_unique<SlantedCylinder>(Transform::identity(), c.L, c.alpha, c.plane, c.R);
    int compared = 0;
    for (const Vec3& q : probe_points(c.exact, 7)) {
        if (std::hypot(q.x, q.y) < 1e-3) continue; // the axis: no direction
        Vec3 gradient;
        const Exact e = c.exact.at(q, gradient);
        const Surface r = normal_at(*g, q);
        ASSERT_NEAR(r.distance, e.distance, 1e-12) << c.what << " at " << text(q);
        EXPECT_EQ(g->contains(q, true, 1e-9), e.distance <= 0) << c.what << " at " << text(q);
        if (e.gap < 1e-6) continue; // two features equally near: either normal will do
        ++compared;
        ASSERT_LT(norm(r.normal - gradient), 1e-9)
            << c.what << " at " << text(q) << ": " << text(r.normal) << " vs " << text(gradient);
    }
    // Guards against the skips above emptying the test: of 3000 + 2 * 16 = 3032 probes, more than
    // 2500 must have had their normals compared.
    EXPECT_GT(compared, 2500);
}

// Cones of base radius 1: a frustum, a cone whose apex lies inside its length, a frustum that
// widens upwards, and each reference plane.
const double T = std::tan(QUARTER);
// The exact radii follow R - w tan(alpha), with w measured from the reference plane. "apex below"
// thus has 0.5 - 0.5 = 0 at w = -0.5 and 0.5 + 0.5 = 1 at w = 0.5. "apex" ends at 1 although L is
// 2, because the radius is used up there.
INSTANTIATE_TEST_SUITE_P(
    Cones, RevolutionDistances,
    ::testing::Values(
        RevolutionCase{"cylinder", 1, 0, 2, 2, {0, 2, 1, 1}},
        RevolutionCase{"frustum", 1, QUARTER, 0.5, 2, {0, 0.5, 1, 0.5}},
        RevolutionCase{"apex", 1, QUARTER, 2, 2, {0, 1, 1, 0}},
        RevolutionCase{"widening top", 1, -0.3, 1, 0, {-1, 0, 1 - std::tan(0.3), 1}},
        RevolutionCase{
            "middle", 1, 0.4, 1, 1, {-0.5, 0.5, 1 + 0.5 * std::tan(0.4), 1 - 0.5 * std::tan(0.4)}},
        RevolutionCase{"apex below", 0.5, -QUARTER, 1, 1, {-0.5, 0.5, 0, 1}}),
    [](const auto& info) {
        // Test names may not contain spaces, so "apex below" becomes "apex_below".
        std::string s = info.param.what;
        for (char& ch : s)
            if (ch == ' ') ch = '_';
        return s;
    });

TEST(SlantedCylinder, FeaturesOfTheFrustum) {
    // R = 1, alpha = pi/4, bottom reference, L = 0.5: radius 1 at the base, 0.5 at the top.
    const SlantedCylinder cone(Transform::identity(), 0.5, QUARTER, SlantedExtrusion::BOTTOM, 1);
    // At height 0.25 the radius is 1 - 0.25 = 0.75, which lies between the two points.
    EXPECT_TRUE(cone.contains_local({0.7, 0, 0.25}, false, 1e-6));
    EXPECT_FALSE(cone.contains_local({0.8, 0, 0.25}, false, 1e-6));
    const Bounds3 b = cone.bounds();
    EXPECT_EQ(b.lower(), (Vec3{-1, -1, 0}));
    EXPECT_EQ(b.upper(), (Vec3{1, 1, 0.5}));

    // Both components of the unit normal of a 45 degree wall. It also turns a radial excess into a
    // perpendicular distance: 0.8 - 0.75 = 0.05 becomes 0.05 * s.
    const double s = std::sqrt(0.5);
    struct Case {
        const char* what;
        Vec3 q;
        Vec3 n;
        double distance;
    };
    const Case cases[] = {
        {"wall, between the caps", {0.8, 0, 0.25}, {s, 0, s}, 0.05 * s},
        // Points 0.05 from the rims, where the wall's foot falls past a cap.
        {"below the base rim", {1 + 0.05 * s, 0, -0.05 * s}, {s, 0, -s}, 0.05},
        {"above the top rim",
         {0.5044, 0, 0.5498},
         Vec3{0.0044, 0, 0.0498} / std::hypot(0.0044, 0.0498),
         std::hypot(0.0044, 0.0498)},
        {"above the top cap", {0.2, 0, 0.6}, {0, 0, 1}, 0.1},
        {"inside, nearer the base", {0.1, 0, 0.05}, {0, 0, -1}, -0.05},
    };
    for (const Case& k : cases) {
        const Surface r = normal_at(cone, k.q);
        expect_vec(r.normal, k.n, 1e-9, k.what);
        EXPECT_NEAR(r.distance, k.distance, 1e-9) << k.what;
    }
}

TEST(SlantedCylinder, ApexInsideTheLengthEndsTheSolid) {
    // R = 1, alpha = pi/4, L = 2: the radius reaches zero at w = 1.
    const SlantedCylinder cone(Transform::identity(), 2, QUARTER, SlantedExtrusion::BOTTOM, 1);
    const Surface above = normal_at(cone, {0, 0, 1.5});
    EXPECT_NEAR(above.distance, 0.5, 1e-12);
    expect_vec(above.normal, {0, 0, 1}, 1e-12, "above the apex");
    // Unlike the cylinder's points on its axis, this one has a single answer: the solid ends at
    // the apex straight below it.
    EXPECT_TRUE(above.unambiguous);
    EXPECT_FALSE(cone.contains_local({0, 0, 1.5}, false, 1e-6));
    EXPECT_NEAR(cone.bounds().max[2], 1.0, 1e-15);
    // Just below the apex the wall is nearer than the apex plane.
    EXPECT_NEAR(normal_at(cone, {0.05, 0, 0.9}).distance, -0.05 * std::sqrt(0.5), 1e-12);
}

TEST(SlantedCylinder, ZeroHeightIsADisc) {
    const SlantedCylinder disc(Transform::identity(), 0, 0.3, SlantedExtrusion::BOTTOM, 1);
    struct Case {
        Vec3 q;
        Vec3 n;
        double distance;
        bool inside;
    };
    // The slope has no height to act over, so the radius stays 1 and the rim point (1, 0, 0) is
    // (1, 0, -1) away from (2, 0, -1). A point in the sheet itself has distance 0 and a zero
    // normal, as neither side is preferred.
    const Case cases[] = {
        {{0.2, 0, -0.5}, {0, 0, -1}, 0.5, false},
        {{0.2, 0, 0.5}, {0, 0, 1}, 0.5, false},
        {{2, 0, -1}, Vec3{1, 0, -1} / std::sqrt(2.0), std::sqrt(2.0), false},
        {{0.2, 0, 0}, {0, 0, 0}, 0, true},
    };
    for (const Case& k : cases) {
        const Surface r = normal_at(disc, k.q);
        expect_vec(r.normal, k.n, 1e-12, text(k.q));
        EXPECT_NEAR(r.distance, k.distance, 1e-12) << text(k.q);
        EXPECT_EQ(disc.contains_local(k.q, false, 1e-6), k.inside) << text(k.q);
    }
}

TEST(SlantedCylinder, BoundsPerReferencePlane) {
    struct Case {
        int plane;
        double alpha;
        Vec3 lower, upper;
    };
    const double t = std::tan(0.2);
    // The radius is 1 at the reference plane and the bounds take the wider end. With L = 2, TOP
    // and angle 0.2, the far end is 2 below and grows to 1 + 2t, about 1.405; from MIDDLE either
    // end is only 1 away, hence 1 + t.
    const Case cases[] = {
        {SlantedExtrusion::TOP, 0.2, {-1 - 2 * t, -1 - 2 * t, -2}, {1 + 2 * t, 1 + 2 * t, 0}},
        {SlantedExtrusion::TOP, -0.2, {-1, -1, -2}, {1, 1, 0}},
        {SlantedExtrusion::MIDDLE, -0.2, {-1 - t, -1 - t, -1}, {1 + t, 1 + t, 1}},
        {SlantedExtrusion::BOTTOM, -0.2, {-1 - 2 * t, -1 - 2 * t, 0}, {1 + 2 * t, 1 + 2 * t, 2}},
        {SlantedExtrusion::BOTTOM, 0.2, {-1, -1, 0}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        const SlantedCylinder cone(Transform::identity(), 2, c.alpha, c.plane, 1);
        const Bounds3 b = cone.bounds();
        expect_vec(b.lower(), c.lower, 1e-15, "plane " + std::to_string(c.plane));
        expect_vec(b.upper(), c.upper, 1e-15, "plane " + std::to_string(c.plane));
    }
}

// The other tests use planes 0, 1 and 2; 3 must be refused on construction.
TEST(SlantedCylinderDeath, UnknownReferencePlane) {
    EXPECT_INTERNAL_ERROR(SlantedCylinder(Transform::identity(), 1, 0.1, 3, 1));
}

TEST(Extrusions, SheetExtentAndNormal) {
    const Cylinder up = straight(1, 2), down = straight(1, -2);
    // Only the height along the axis counts here: (5, 5) is far outside the radius and still
    // passes.
    EXPECT_TRUE(up.within_sheet_extent({5, 5, 2.0000005}, 1e-6));
    EXPECT_FALSE(up.within_sheet_extent({0, 0, -0.1}, 1e-6));
    EXPECT_TRUE(down.within_sheet_extent({0, 0, -1}, 1e-6));
    EXPECT_FALSE(down.within_sheet_extent({0, 0, 0.1}, 1e-6));
    // With the reference in the middle, a length of 2 spans heights -1 to 1.
    const SlantedCylinder cone(Transform::identity(), 2, 0.2, SlantedExtrusion::MIDDLE, 1);
    EXPECT_TRUE(cone.within_sheet_extent({0, 0, -1}, 1e-6));
    EXPECT_FALSE(cone.within_sheet_extent({0, 0, 1.01}, 1e-6));
    // The distance is measured within the horizontal slice, not perpendicular to the slanted wall:
    // the slice at 0.5 has radius 1 - 0.5 tan(0.2), about 0.899, so it is about 2.101. The normal
    // is the unscaled offset from the axis, which is why a point on the axis is ambiguous.
    const SheetSurface wall = cone.sheet_normal({0, 3, 0.5}, 1e-6);
    EXPECT_EQ(wall.normal, (Vec2{0, 3}));
    EXPECT_NEAR(wall.distance, 3 - (1 - 0.5 * std::tan(0.2)), 1e-15);
    EXPECT_TRUE(wall.unambiguous);
    EXPECT_FALSE(cone.sheet_normal({0, 0, 0.5}, 1e-6).unambiguous);
}

} // namespace
} // namespace orvane
