#include "engine/box_cut.hpp"
#include "engine/plane_share.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvane {
namespace {

// Share of [lo, hi] with n . x <= c by a midpoint rule of m^3 points.
double counted_share(const Vec3& lo, const Vec3& hi, const Vec3& n, double c, int m) {
    long inside = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k) {
                const Vec3 p{lo.x + (hi.x - lo.x) * (i + 0.5) / m,
                             lo.y + (hi.y - lo.y) * (j + 0.5) / m,
                             lo.z + (hi.z - lo.z) * (k + 0.5) / m};
                inside += dot(n, p) <= c ? 1 : 0;
            }
    return static_cast<double>(inside) / (static_cast<double>(m) * m * m);
}

TEST(PlaneShare, ClosedFormsOfTheUnitCube) {
    const Vec3 lo{0, 0, 0}, hi{1, 1, 1};
    struct Case {
        Vec3 n;
        double c, share;
    };
    const Case cases[] = {
        {{1, 1, 1}, 0.5, 0.125 / 6.0}, // a corner tetrahedron
        {{1, 1, 1}, 1.5, 0.5},         // through the centre
        {{1, 1, 1}, 2.5, 1.0 - 0.125 / 6.0},
        {{1, 1, 0}, 0.5, 0.125}, // a prism
        {{0, 0, 1}, 0.3, 0.3},   // normal to an axis
        {{0, 0, -1}, -0.3, 0.7}, // the same plane, the other side
        {{1, 1, 1}, -0.1, 0.0},
        {{1, 1, 1}, 3.1, 1.0},
        {{0, 0, 0}, 0.0, 1.0}, // no plane: all or nothing by the sign of c
    };
    for (const Case& k : cases)
        EXPECT_NEAR(box_share_below(lo, hi, k.n, k.c), k.share, 1e-14)
            << k.n.x << " " << k.n.y << " " << k.n.z << " " << k.c;
    EXPECT_NEAR(rectangle_share_below({0, 0}, {2, 1}, {1, 1}, 1.0), 0.25, 1e-15);
    EXPECT_NEAR(rectangle_share_below({0, 0}, {2, 1}, {1, 0}, 0.5), 0.25, 1e-15);
}

TEST(PlaneShare, AnyOrientationMatchesCountingAndTinyComponentsStayContinuous) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Vec3 lo{0.1, -0.2, 0.3}, hi{0.6, 0.1, 1.0};
    for (int t = 0; t < 20; ++t) {
        Vec3 n{u(random), u(random), u(random)};
        n = n / norm(n);
        const double c = dot(n, (lo + hi) * 0.5) + 0.3 * u(random);
        const double share = box_share_below(lo, hi, n, c);
        // The two sides of a plane make the whole box.
        EXPECT_NEAR(share + box_share_below(lo, hi, -n, -c), 1.0, 1e-13);
        EXPECT_NEAR(share, counted_share(lo, hi, n, c, 120), 4e-4);
    }
    // A normal component far below the others changes the share by about its own size.
    for (const double tiny : {1e-4, 1e-7, 1e-10, 1e-14}) {
        const double flat = box_share_below(lo, hi, {1, 2, 0}, 0.3);
        EXPECT_NEAR(box_share_below(lo, hi, {1, 2, tiny}, 0.3), flat, 2 * tiny) << tiny;
        EXPECT_NEAR(box_share_below(lo, hi, {1, tiny, -tiny}, 0.35), 0.5, 2 * tiny) << tiny;
    }
}

class PlaneField final : public DistanceField {
public:
    PlaneField(const Vec3& n, double c) : n_(n / norm(n)), c_(c / norm(n)) {}
    Surface at(const Vec3& p) const override { return {n_, dot(n_, p) - c_, true}; }

private:
    Vec3 n_;
    double c_;
};

class SphereField final : public DistanceField {
public:
    SphereField(const Vec3& centre, double radius) : centre_(centre), radius_(radius) {}
    Surface at(const Vec3& p) const override {
        const Vec3 v = p - centre_;
        return {v / norm(v), norm(v) - radius_, true};
    }

private:
    Vec3 centre_;
    double radius_;
};

// The inside of the octant x <= X, y <= Y, z <= Z (a box corner), with its exact signed distance.
class CornerField final : public DistanceField {
public:
    explicit CornerField(const Vec3& corner) : corner_(corner) {}
    Surface at(const Vec3& p) const override {
        const Vec3 d = p - corner_;
        if (d.x <= 0 && d.y <= 0 && d.z <= 0) {
            int a = 0;
            for (int k = 1; k < 3; ++k)
                if (d[k] > d[a]) a = k;
            Vec3 n;
            n[a] = 1.0;
            return {n, d[a], true};
        }
        const Vec3 out{std::max(d.x, 0.0), std::max(d.y, 0.0), std::max(d.z, 0.0)};
        return {out / norm(out), norm(out), true};
    }

private:
    Vec3 corner_;
};

// The share of a box inside a sphere: the exact length of m^2 columns along z.
double sphere_share(const AxisBox& box, const Vec3& c, double r, int m) {
    double sum = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const double x = box.lo.x + (box.hi.x - box.lo.x) * (i + 0.5) / m;
            const double y = box.lo.y + (box.hi.y - box.lo.y) * (j + 0.5) / m;
            const double rr = r * r - (x - c.x) * (x - c.x) - (y - c.y) * (y - c.y);
            if (rr <= 0) continue;
            const double h = std::sqrt(rr);
            sum += std::max(0.0, std::min(box.hi.z, c.z + h) - std::max(box.lo.z, c.z - h));
        }
    return sum / (static_cast<double>(m) * m * (box.hi.z - box.lo.z));
}

TEST(BoxCut, APlaneAtAnyOrientationGivesItsClosedFormShareAndNormal) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const AxisBox box{{0.2, 0.3, -0.1}, {0.25, 0.36, -0.04}};
    for (int t = 0; t < 50; ++t) {
        Vec3 n{u(random), u(random), u(random)};
        n = n / norm(n);
        const double c = dot(n, box.centre()) + 0.03 * u(random);
        const BoxCut cut = cut_box(box, PlaneField(n, c), {});
        EXPECT_NEAR(cut.share, box_share_below(box.lo, box.hi, n, c), 1e-12);
        if (!cut.crossed) continue;
        EXPECT_TRUE(cut.smooth);
        const Vec3 m = cut.averaged_normal(box);
        EXPECT_NEAR(norm(m / norm(m) - n), 0.0, 1e-9);
    }
}

TEST(BoxCut, CurvedSurfacesAreMeasuredToAFewMillionths) {
    // A sphere of radius 6 boxes, cut by unit boxes at random places across its surface.
    const Vec3 c{0.3, 0.1, 0.2};
    const double r = 6.0;
    std::mt19937 random(3);
    std::normal_distribution<double> g;
    std::uniform_real_distribution<double> u(-0.7, 0.7);
    double total = 0.0, largest = 0.0;
    const int trials = 40;
    for (int t = 0; t < trials; ++t) {
        Vec3 d{g(random), g(random), g(random)};
        const Vec3 centre = c + d / norm(d) * (r + u(random));
        const AxisBox box{centre - Vec3{0.5, 0.5, 0.5}, centre + Vec3{0.5, 0.5, 0.5}};
        const BoxCut cut = cut_box(box, SphereField(c, r), {});
        const double error = std::fabs(cut.share - sphere_share(box, c, r, 1200));
        total += error;
        largest = std::max(largest, error);
        if (cut.crossed) EXPECT_TRUE(cut.smooth);
    }
    EXPECT_LT(total / trials, 2e-5);
    EXPECT_LT(largest, 1e-4);
}

TEST(BoxCut, ACornerIsAnEdgeWithItsShareAndTheFacesNormal) {
    // The corner (0.3, 0.6, 0.5) of an octant in the unit box: the share is the product of the
    // three fractions, and the averaged normal weighs each face's area inside the box.
    const AxisBox box{{0, 0, 0}, {1, 1, 1}};
    const BoxCut cut = cut_box(box, CornerField({0.3, 0.6, 0.5}), {});
    EXPECT_TRUE(cut.crossed);
    EXPECT_FALSE(cut.smooth);
    EXPECT_NEAR(cut.share, 0.3 * 0.6 * 0.5, 2e-3);
    const Vec3 n = cut.averaged_normal(box);
    // The x face of the octant inside the box has the area 0.6 * 0.5, and so on.
    const Vec3 expected = Vec3{0.6 * 0.5, 0.3 * 0.5, 0.3 * 0.6};
    EXPECT_NEAR(norm(n / norm(n) - expected / norm(expected)), 0.0, 1e-2);
    EXPECT_TRUE(cut.has_outside);
    EXPECT_FALSE(cut.outside.x <= 0.3 && cut.outside.y <= 0.6 && cut.outside.z <= 0.5);
}

TEST(BoxCut, ABoxThatTheSurfaceMissesIsWhole) {
    const AxisBox box{{0, 0, 0}, {1, 1, 1}};
    const BoxCut in = cut_box(box, SphereField({0.5, 0.5, 0.5}, 3.0), {});
    EXPECT_FALSE(in.crossed);
    EXPECT_EQ(in.share, 1.0);
    const BoxCut out = cut_box(box, SphereField({5, 5, 5}, 1.0), {});
    EXPECT_FALSE(out.crossed);
    EXPECT_EQ(out.share, 0.0);
    EXPECT_TRUE(out.has_outside);
}

} // namespace
} // namespace orvane
