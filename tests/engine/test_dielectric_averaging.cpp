// Interface averaging in whole runs over unit cells: the sheet rectangle, the contour-path
// fraction and the normal probes of scheme 0, against shares computed here.

#include "support/test_support.hpp"
#include "support/unit_cell_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace orvane {
namespace {

using nlohmann::json;
using test::box_entry;
using test::dielectric;
using test::UnitCellScene;

json dielectric_spec(json structures, json media, const char* method = "PolarizedAveraging") {
    json doc = test::base_spec();
    doc["subpixel_method"]["dielectric"] = {{"type", method}};
    doc["medium_list"] = std::move(media);
    doc["struct_list"] = std::move(structures);
    return doc;
}

// --- 2D sheets ---------------------------------------------------------------------------------

// A Drude medium that "VolumetricAveraging" mixes linearly: eps = 1 + share (drude - 1).
const json DRUDE = json::parse(R"({"type": "Medium", "permittivity": 1, "conductivity": 0,
    "poles": [[[-1e13, 0, -5e16, 0]], [[-1e13, 0, -5e16, 0]], [[-1e13, 0, -5e16, 0]]]})");

std::complex<double> drude_permittivity(float f) {
    const double w = static_cast<float>(6.283185307179586 * static_cast<double>(f));
    const std::complex<double> a(-1e13, 0), c(-5e16, 0);
    return 1.0 - (c / std::complex<double>(a.real(), a.imag() + w) +
                  std::conj(c) / std::complex<double>(a.real(), w - a.imag()));
}

TEST(SheetAveraging, AnEdgeInTheSheetTakesTheShareOfTheInPlaneRectangle) {
    // A sheet in the plane n = 2 covering it up to 1.5 + d on the in-plane axis a. In the
    // plane, component j's rectangle spans one cell along j and along the other in-plane axis;
    // the straight edge leaves it 0.5 + edge - location: component a of cell 1 sits at 1.5, the
    // other in-plane one on b[2] = 2.
    const std::complex<double> drude = drude_permittivity(2e14f);
    for (int n = 0; n < 3; ++n)
        for (int a = 0; a < 3; ++a) {
            if (a == n) continue;
            for (const double d : {0.1, 0.25, 0.4}) {
                SCOPED_TRACE(testing::Message() << "normal " << n << ", edge " << a << ", " << d);
                std::array<double, 3> lo = {-5, -5, -5}, hi = {9, 9, 9};
                lo[n] = hi[n] = 2.0;
                hi[a] = 1.5 + d;
                json sheet = box_entry(lo, hi, 0);
                sheet["2dmaterial"] = true;
                sheet["normal_axis"] = n;
                json doc = dielectric_spec(json::array({sheet}), json::array({DRUDE}));
                doc["subpixel_method"]["metal"] = {{"type", "VolumetricAveraging"},
                                                   {"staircase_normal_component", false}};
                const UnitCellScene scene(doc, {4, 4, 4}, 1);
                ASSERT_TRUE(scene.loaded());
                for (int j = 0; j < 3; ++j) {
                    if (j == n) continue;
                    const double location = j == a ? 1.5 : 2.0;
                    const double expected = 0.5 + hi[a] - location;
                    for (int u = 0; u < 4; ++u) { // along the third axis
                        std::array<int, 3> c;
                        c[n] = 2;
                        c[a] = j == a ? 1 : 2;
                        c[3 - n - a] = u;
                        const std::complex<double> eps(scene.eps(c[0], c[1], c[2], j));
                        EXPECT_NEAR(((eps - 1.0) / (drude - 1.0)).real(), expected, 1e-6)
                            << "component " << j << ", " << u;
                    }
                }
            }
        }
}

// --- contour-path averaging ----------------------------------------------------------------------

TEST(ContourPathAveraging, AComponentNormalToTheInterfaceWeighsItsEdgeShare) {
    // A half-space of permittivity 4 below x = X. Ex of cells 4 runs from x = 4 to 5, so its
    // edge lies 5 - X outside; normal to the interface, it takes the harmonic mean over its
    // edge. Ey and Ez lie along it and take the arithmetic mean of their box from 3.5 to 4.5.
    for (const double x : {4.3, 4.7}) {
        SCOPED_TRACE(x);
        const json doc = dielectric_spec(json::array({box_entry({-5, -5, -5}, {x, 8, 8}, 0)}),
                                         json::array({dielectric(4.0)}), "ContourPathAveraging");
        const UnitCellScene scene(doc, {8, 3, 3}, 1);
        ASSERT_TRUE(scene.loaded());
        const double outside = 5.0 - x;
        const double ex = 1.0 / (outside + (1.0 - outside) / 4.0);
        const double in_box = std::min(1.0, 0.5 + x - 4.0);
        const double along = in_box * 4.0 + (1.0 - in_box);
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z) {
                EXPECT_NEAR(scene.eps(4, y, z, 0).real(), ex, 2e-7 * ex);
                EXPECT_NEAR(scene.eps(4, y, z, 1).real(), along, 2e-7 * along);
                EXPECT_NEAR(scene.eps(4, y, z, 2).real(), along, 2e-7 * along);
            }
    }
}

// --- the normal probes of scheme 0 ---------------------------------------------------------------

// The stencil of Ex of cell (4, 1, 1): its location, edge ends, the four corners of its
// transverse square (the seven probes), then the four side midpoints.
constexpr std::array<std::array<double, 3>, 11> EX_STENCIL = {{{4.5, 1, 1},
                                                               {4, 1, 1},
                                                               {5, 1, 1},
                                                               {4.5, 0.5, 0.5},
                                                               {4.5, 1.5, 0.5},
                                                               {4.5, 1.5, 1.5},
                                                               {4.5, 0.5, 1.5},
                                                               {4.5, 1, 0.5},
                                                               {4.5, 1.5, 1},
                                                               {4.5, 1, 1.5},
                                                               {4.5, 0.5, 1}}};

// The largest distance between the sphere's normals at two of the first `count` points.
double normal_spread(const std::array<double, 3>& centre, int count) {
    const auto normal = [&](const std::array<double, 3>& p) {
        std::array<double, 3> n;
        double length = 0.0;
        for (int a = 0; a < 3; ++a) length += (p[a] - centre[a]) * (p[a] - centre[a]);
        for (int a = 0; a < 3; ++a) n[a] = (p[a] - centre[a]) / std::sqrt(length);
        return n;
    };
    double spread = 0.0;
    for (int k = 0; k < count; ++k)
        for (int q = 0; q < k; ++q) {
            const auto u = normal(EX_STENCIL[k]), v = normal(EX_STENCIL[q]);
            spread = std::max(spread, std::hypot(u[0] - v[0], u[1] - v[1], u[2] - v[2]));
        }
    return spread;
}

TEST(SchemeZeroProbes, OnlyTheLocationTheEdgeEndsAndTheCornersAreProbed) {
    // Scheme 0 samples an interface exactly when the normals of the winning structure at the
    // seven probes differ by more than 0.1; otherwise it takes the planar cut of scheme 1.
    const json medium = json::array({dielectric(4.0)});
    const auto ex = [&](const json& structure, int scheme) {
        const UnitCellScene scene(dielectric_spec(json::array({structure}), medium), {8, 3, 3},
                                  scheme);
        EXPECT_TRUE(scene.loaded());
        return scene.eps(4, 1, 1, 0).real();
    };

    // A large sphere whose surface crosses the stencil: seen from its centre, the corners
    // (4.5, 1.5, 0.5) and (4.5, 0.5, 1.5) lie apart across the radius, the other probes mostly
    // along it, so only the last corner takes the spread beyond 0.1.
    const std::array<double, 3> centre = {-0.5, -5.12, -5.12};
    ASSERT_LT(normal_spread(centre, 6), 0.09);
    ASSERT_GT(normal_spread(centre, 7), 0.13);
    const json sphere = {{"type", "Sphere"},    {"x_cent", centre[0]}, {"y_cent", centre[1]},
                         {"z_cent", centre[2]}, {"radius", 10.1},      {"str_index", 0},
                         {"mat_index", 0}};
    const float sampled = ex(sphere, 2);
    EXPECT_NE(sampled, ex(sphere, 1)); // the two estimates differ here
    EXPECT_EQ(ex(sphere, 0), sampled);

    // The box x < 4.7, y < 1.95: at every probe its nearest face is x = 4.7, and only the box
    // points (4, 1.5, z) beyond the stencil are nearer its face y = 1.95. The interface in the
    // averaging box is the plane x = 4.7, whose planar cut is exact: Ex is 0.3 outside.
    const json box = box_entry({-5, -5, -5}, {4.7, 1.95, 8}, 0);
    const double harmonic = 1.0 / (0.3 + 0.7 / 4.0);
    EXPECT_NEAR(ex(box, 1), harmonic, 2e-7 * harmonic);
    EXPECT_NE(ex(box, 2), ex(box, 1));
    EXPECT_EQ(ex(box, 0), ex(box, 1));

    // The half-space x < 4.7 grouped with a bar around the side midpoint (4.5, 1, 0.5), the
    // next stencil point: the bar is the deeper child only there, where its face z = 0.75 is
    // 0.25 away, so only that point, no probe, sees another normal.
    const json group = {{"type", "GeometryGroup"},
                        {"geometries",
                         {test::box_geometry({-5, -5, -5}, {4.7, 8, 8}),
                          test::box_geometry({4.2, 0.7, 0.2}, {4.8, 1.3, 0.75})}},
                        {"str_index", 0},
                        {"mat_index", 0}};
    EXPECT_NE(ex(group, 2), ex(group, 1));
    EXPECT_EQ(ex(group, 0), ex(group, 1));
}

} // namespace
} // namespace orvane
