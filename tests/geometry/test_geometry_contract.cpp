// The contract every solid meets, whatever its class: containment agrees with the signed
// distance, contained points lie in the bounds, surface normals are outward unit vectors, a rigid
// "Transformed" placement changes nothing but the frame, and concurrent queries on one shared
// solid answer as a single thread does. A new solid joins by one line in `contract_cases`.

#include "geometry/parser.hpp"
#include "geometry/tolerance.hpp"
#include "support/mesh_fixtures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using nlohmann::json;

struct ContractCase {
    std::string name;
    json object; // the geometry as the specification writes it
    // The world axis a rigid placement must keep aligned (a slanted slab's), or -1; TRANSLATION
    // when slabs along two axes leave no rotation but the identity.
    int keep_axis = -1;
};

constexpr int TRANSLATION = 3;

json box(double x, double y, double z, double sx, double sy, double sz) {
    return {{"type", "Box"}, {"x_cent", x},  {"y_cent", y}, {"z_cent", z},
            {"x_span", sx},  {"y_span", sy}, {"z_span", sz}};
}

json sphere(double x, double y, double z, double r) {
    return {{"type", "Sphere"}, {"x_cent", x}, {"y_cent", y}, {"z_cent", z}, {"radius", r}};
}

using Outline = std::vector<std::array<double, 2>>;

// A "PolySlab" centred at `centre` along `axis` ("x", "y" or "z"), straight when `sidewall` is 0.
json poly_slab(const Outline& vertices, const std::string& axis, double centre, double size,
               std::vector<double> bulges = {}, double sidewall = 0, double dilation = 0) {
    if (bulges.empty()) bulges.assign(vertices.size(), 0.0);
    json v = json::array();
    for (const auto& p : vertices) v.push_back({p[0], p[1]});
    return {{"type", "PolySlab"},
            {"axis", axis},
            {"z_cent", centre},
            {"z_size", size},
            {"vertices", v},
            {"bulges", bulges},
            {"sidewall_angle", sidewall},
            {"dilation", dilation}};
}

const Outline L_OUTLINE{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
const Outline PENTAGON_OUTLINE{{0, 0}, {1, 0}, {1, 0.9}, {0.9, 1}, {0, 1}};
json cylinder(const char* axis, const Vec3& c, double r, double h, double angle = 0,
              const char* plane = "bottom") {
    return {{"type", "Cylinder"},      {"axis", axis}, {"x_cent", c.x}, {"y_cent", c.y},
            {"z_cent", c.z},           {"radius", r},  {"height", h},   {"sidewall_angle", angle},
            {"reference_plane", plane}};
}

json clip(const char* operation, const json& a, const json& b) {
    return {
        {"type", "ClipOperation"}, {"operation", operation}, {"operand_a", a}, {"operand_b", b}};
}

json group(const json& children) {
    return {{"type", "GeometryGroup"}, {"geometries", children}};
}

// A loose cluster of boxes, spheres and cylinders, overlapping here and there.
json cluster(int n) {
    json children = json::array();
    for (int k = 0; k < n; ++k) {
        const Vec3 c{0.9 * (k % 4), 0.7 * ((k / 4) % 3), 0.8 * (k / 12)};
        if (k % 3 == 0)
            children.push_back(box(c.x, c.y, c.z, 0.6, 0.5, 0.4 + 0.05 * k));
        else if (k % 3 == 1)
            children.push_back(sphere(c.x, c.y, c.z, 0.3 + 0.01 * k));
        else
            children.push_back(cylinder(k % 2 ? "x" : "y", c, 0.25, 0.7));
    }
    return group(children);
}

// "transform" acting on column vectors: rotation R, then translation c.
json rigid(const double r[3][3], const Vec3& c) {
    return {{r[0][0], r[0][1], r[0][2], c.x},
            {r[1][0], r[1][1], r[1][2], c.y},
            {r[2][0], r[2][1], r[2][2], c.z},
            {0, 0, 0, 1}};
}

// "transform": the turn r scaled by s, then the translation c.
json scaled(const double r[3][3], double s, const Vec3& c) {
    const double m[3][3] = {{s * r[0][0], s * r[0][1], s * r[0][2]},
                            {s * r[1][0], s * r[1][1], s * r[1][2]},
                            {s * r[2][0], s * r[2][1], s * r[2][2]}};
    return rigid(m, c);
}

// "transform": a scaling by f along each axis.
json stretched(const Vec3& f) {
    const double m[3][3] = {{f.x, 0, 0}, {0, f.y, 0}, {0, 0, f.z}};
    return rigid(m, {});
}

json transformed(const json& matrix, const json& child) {
    return {{"type", "Transformed"}, {"transform", matrix}, {"geometry", child}};
}

// Rotation by `angle` about the unit vector along `axis` (Rodrigues).
void rotation(Vec3 axis, double angle, double r[3][3]) {
    axis = axis / norm(axis);
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    const double m[3][3] = {{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                            {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                            {z * x * k - y * s, z * y * k + x * s, c + z * z * k}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[i][j];
}

Vec3 rotate(const double r[3][3], const Vec3& v) {
    return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z,
            r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
            r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
}

std::vector<ContractCase> contract_cases() {
    double tilt[3][3];
    rotation({1, 1, 0}, 0.5, tilt);
    return {
        {"Box", box(0.3, -0.2, 0.1, 2, 1, 0.5)},
        {"Sphere", sphere(-0.5, 0.25, 1, 0.8)},
        {"TurnedAndScaledSphere",
         transformed(scaled(tilt, 1.5, {0.5, 0, 0}), sphere(0, 1, 0, 0.6))},
        {"StretchedSphere", transformed(stretched({1, 2, 0.5}), sphere(0.2, 0, 0, 0.7))},
        {"TiltedBox", transformed(rigid(tilt, {0.5, 0, 0}), box(0, 0, 0, 1, 2, 3))},
        {"TriangleMesh", test::mesh_json(test::l_prism())},
        {"PolySlabConvex",
         poly_slab({{0, 0}, {1.5, -0.2}, {2, 0.8}, {1.2, 1.6}, {-0.3, 1.1}}, "z", 0.4, 1.2)},
        {"PolySlabNonConvex", poly_slab(L_OUTLINE, "x", -0.5, 0.8)},
        {"PolySlabArcs", poly_slab({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, "y", 1, 1.5, {1, 0, -0.3, 0})},
        {"PolySlabDilated", poly_slab({{0, 0}, {2, 0}, {0.5, 1.5}}, "z", 0, 1, {}, 0, 0.2)},
        {"SlantedPolySlabConvex", poly_slab({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "z", 0, 2, {}, 0.2),
         2},
        {"SlantedPolySlabNonConvex", poly_slab(L_OUTLINE, "x", 0.3, 1.5, {}, -0.15), 0},
        {"SlantedPolySlabDilated", poly_slab(PENTAGON_OUTLINE, "y", 0, 1, {}, 0.1, 0.1), 1},
        // The short corner edge vanishes inside the slab.
        {"SlantedPolySlabCollapsing", poly_slab(PENTAGON_OUTLINE, "z", 0, 2, {}, std::atan(0.2)),
         2},
        // Tilted slanted slabs are meshes; the steep one has sharp edges at its narrow cap.
        {"TiltedSlantedSlab",
         transformed(rigid(tilt, {0.2, 0, 0}), poly_slab(L_OUTLINE, "z", 0, 1.5, {}, 0.2))},
        {"TiltedSlantedSlabSteep",
         transformed(rigid(tilt, {0, 0, 0}),
                     poly_slab({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "y", 0.3, 1, {}, std::atan(0.9)))},
        {"CylinderAlongX", cylinder("x", {0.5, 0, -0.3}, 0.7, 2.5)},
        {"ConeWithApex", cylinder("y", {0, 1, 0}, 1, 2, 0.7853981633974483)},
        {"FrustumTop", cylinder("z", {0.2, 0.1, 0}, 1, 1.5, 0.3, "top")},
        {"WideningFrustumMiddle", cylinder("x", {0, 0, 0}, 0.6, 1, -0.4, "middle")},
        {"Union", clip("union", box(0, 0, 0, 2, 1, 1), sphere(0.9, 0.2, 0.3, 0.6))},
        {"Intersection",
         clip("intersection", box(0, 0, 0, 2, 2, 2), cylinder("z", {0.5, 0, -2}, 0.9, 4))},
        {"Difference",
         clip("difference", box(0, 0, 0, 2, 2, 1), cylinder("z", {0, 0, -1}, 0.6, 2))},
        {"SymmetricDifference",
         clip("symmetric_difference", box(0, 0, 0, 2, 2, 2), sphere(0.7, 0.6, 0.5, 0.9))},
        // A clip that is sliced along its sliced operand's axis, and one whose operands are
        // sliced along different axes and so are always evaluated exactly.
        {"SlicedDifference",
         clip("difference", box(0, 0.5, 0.5, 3, 2, 2),
              poly_slab(L_OUTLINE, "x", 0.3, 1.5, {}, -0.15)),
         0},
        {"AlwaysExactUnion",
         clip("union", poly_slab(L_OUTLINE, "x", 0.3, 1.5, {}, -0.15),
              poly_slab(L_OUTLINE, "z", 0.2, 1, {}, 0.1)),
         TRANSLATION},
        {"SmallGroup", group({box(0, 0, 0, 1, 1, 1), sphere(1, 0.3, 0, 0.6),
                              cylinder("y", {-0.5, 0, 0.5}, 0.3, 2)})},
        {"LargeGroup", cluster(30)},
    };
}

std::string case_name(const ::testing::TestParamInfo<ContractCase>& info) {
    return info.param.name;
}

std::shared_ptr<Geometry> build(const json& object) {
    ::testing::internal::CaptureStderr();
    std::shared_ptr<Geometry> g = parse_geometry(object, Transform::identity(), {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g) << "failed to build: " << err;
    return g;
}

struct Answer {
    bool inside = false;
    Vec3 normal;
    double distance = 0.0;
    bool unambiguous = true;
    bool edge = false;
    double angle = 0.0;
    int edge_axis = -1;

    bool operator==(const Answer& o) const {
        return inside == o.inside && normal == o.normal && distance == o.distance &&
               unambiguous == o.unambiguous && edge == o.edge &&
               (!edge || (angle == o.angle && edge_axis == o.edge_axis));
    }
};

Answer ask(const Geometry& g, const Vec3& p) {
    Answer a;
    const double tol = coordinate_tolerance(norm(p));
    a.inside = g.contains(p, true, tol);
    const Surface surface = g.normal(p, false, tol);
    a.normal = surface.normal;
    a.distance = surface.distance;
    a.unambiguous = surface.unambiguous;
    a.edge = g.edge_at(p, a.angle, a.edge_axis);
    return a;
}

// Random points in the solid's bounds widened by a quarter of their largest extent.
struct Probe {
    std::vector<Vec3> points;
    double scale = 1.0; // largest extent of the bounds
};

Probe probe_points(const Geometry& g, std::size_t count, unsigned seed) {
    const Bounds3 b = g.bounds();
    Probe probe;
    probe.scale = std::max({b.extent(0), b.extent(1), b.extent(2)});
    const Bounds3 region = b.padded(0.25 * probe.scale);
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t k = 0; k < count; ++k) {
        Vec3 p;
        for (int a = 0; a < 3; ++a) p[a] = region.min[a] + u(engine) * region.extent(a);
        probe.points.push_back(p);
    }
    return probe;
}

std::string text(const Vec3& p) {
    std::ostringstream s;
    s.precision(17);
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}

class GeometryContract : public ::testing::TestWithParam<ContractCase> {};

// The bounds and the bounding ball hold the solid, and where the solid says so its signed
// distance is never below theirs (what a group's index relies on to pass over children).
TEST_P(GeometryContract, ContainmentAgreesWithTheSignedDistanceAndTheBounds) {
    const auto g = build(GetParam().object);
    ASSERT_TRUE(g);
    const Bounds3 bounds = g->bounds();
    ASSERT_FALSE(bounds.is_empty());
    const Ball ball = g->bounding_ball();
    const bool bounded = g->answers_within_bounds();
    const Probe probe = probe_points(*g, 4000, 1);
    const double margin = 1e-6 * probe.scale;
    int inside = 0;
    for (const Vec3& p : probe.points) {
        const Answer a = ask(*g, p);
        const double from_ball = norm(p - ball.centre) - ball.radius;
        if (a.inside) {
            ++inside;
            EXPECT_TRUE(bounds.contains(p, coordinate_tolerance(norm(p))))
                << "contained point outside the bounds: " << text(p);
            EXPECT_LE(from_ball, coordinate_tolerance(norm(p)))
                << "contained point outside the ball: " << text(p);
        }
        if (bounded) {
            EXPECT_GE(a.distance,
                      std::max(from_ball, bounds.signed_distance(p)) - 1e-12 * probe.scale)
                << "nearer than the bounds allow at " << text(p);
        }
        if (std::fabs(a.distance) > margin) {
            ASSERT_EQ(a.inside, a.distance < 0)
                << "at " << text(p) << " the signed distance is " << a.distance;
        }
    }
    // The probe region is well sampled on both sides.
    EXPECT_GT(inside, 20);
    EXPECT_LT(inside, 3980);
}

TEST_P(GeometryContract, SurfaceNormalsAreOutwardUnitVectors) {
    const auto g = build(GetParam().object);
    ASSERT_TRUE(g);
    const Probe probe = probe_points(*g, 3000, 2);
    const double step = 1e-4 * probe.scale;
    std::vector<Vec3> in, out;
    for (const Vec3& p : probe.points)
        (g->contains(p, true, coordinate_tolerance(norm(p))) ? in : out).push_back(p);
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(out.empty());

    // Surface points by bisection between an inside and an outside point, taken on the inside:
    // just outside, within the coordinate tolerance, an outward vector may be shorter than 1.
    int checked = 0, wrong = 0;
    std::string first_wrong;
    for (std::size_t k = 0; k < 600; ++k) {
        Vec3 a = in[k % in.size()], b = out[(k * 7) % out.size()];
        for (int it = 0; it < 60; ++it) {
            const Vec3 m = 0.5 * (a + b);
            (g->contains(m, true, 0.0) ? a : b) = m;
        }
        const Vec3 s = a;
        const auto [n, distance, unambiguous] = g->normal(s, false, coordinate_tolerance(norm(s)));
        if (!unambiguous) continue;
        ++checked;
        EXPECT_NEAR(norm(n), 1.0, 1e-9) << "at " << text(s);
        EXPECT_LT(std::fabs(distance), 1e-6 * probe.scale) << "at " << text(s);
        const bool leaves = !g->contains(s + step * n, true, 0.0);
        const bool enters = g->contains(s - step * n, true, 0.0);
        if (!leaves || !enters) {
            if (wrong++ == 0) first_wrong = text(s) + " normal " + text(n);
        }
    }
    EXPECT_GT(checked, 300);
    // A surface point within a step of an edge may step into another face; no more than that.
    EXPECT_LE(wrong, checked / 100) << "first: " << first_wrong;
}

TEST_P(GeometryContract, RigidPlacementChangesOnlyTheFrame) {
    const json& object = GetParam().object;
    double r[3][3];
    Vec3 about{1, 2, 3};
    const int keep = GetParam().keep_axis;
    if (keep >= 0 && keep < 3) about = Vec3{}, about[keep] = 1;
    rotation(about, keep == TRANSLATION ? 0.0 : 0.7, r);
    const Vec3 shift{0.3, -1.2, 2.5};
    const auto plain = build(object);
    const auto moved = build(transformed(rigid(r, shift), object));
    ASSERT_TRUE(plain && moved);
    const Probe probe = probe_points(*plain, 2000, 3);
    const double margin = 1e-6 * probe.scale;
    for (const Vec3& p : probe.points) {
        const Answer a = ask(*plain, p);
        const Vec3 q = rotate(r, p) + shift;
        const Answer b = ask(*moved, q);
        if (std::fabs(a.distance) > margin) {
            ASSERT_EQ(a.inside, b.inside) << "at " << text(p);
        }
        ASSERT_NEAR(a.distance, b.distance, 1e-9 * probe.scale) << "at " << text(p);
        if (a.unambiguous && b.unambiguous && std::fabs(a.distance) > margin) {
            const Vec3 turned = rotate(r, a.normal);
            ASSERT_LT(norm(turned - b.normal), 1e-6)
                << "at " << text(p) << ": " << text(turned) << " vs " << text(b.normal);
        }
    }
}

TEST_P(GeometryContract, ConcurrentQueriesAnswerAsOneThreadDoes) {
    const auto g = build(GetParam().object);
    ASSERT_TRUE(g);
    const Probe probe = probe_points(*g, 1500, 4);
    std::vector<Answer> serial;
    for (const Vec3& p : probe.points) serial.push_back(ask(*g, p));

    constexpr int THREADS = 6;
    std::vector<std::vector<Answer>> answers(THREADS);
    std::vector<std::thread> team;
    for (int t = 0; t < THREADS; ++t)
        team.emplace_back([&, t] {
            // Each thread walks the points from its own start so that queries overlap.
            const std::size_t n = probe.points.size();
            answers[t].resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = (k + static_cast<std::size_t>(t) * n / THREADS) % n;
                answers[t][at] = ask(*g, probe.points[at]);
            }
        });
    for (std::thread& th : team) th.join();
    for (int t = 0; t < THREADS; ++t)
        for (std::size_t k = 0; k < serial.size(); ++k)
            ASSERT_TRUE(answers[t][k] == serial[k])
                << "thread " << t << " at " << text(probe.points[k]);
}

INSTANTIATE_TEST_SUITE_P(Solids, GeometryContract, ::testing::ValuesIn(contract_cases()),
                         case_name);

} // namespace
} // namespace orvane
