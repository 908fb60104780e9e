// PEC staircasing, the heuristic staircasing and the surface-impedance faces, in whole runs over
// unit cells, against rules evaluated here on the component locations.

#include "support/test_support.hpp"
#include "support/unit_cell_scene.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

namespace orvane {
namespace {

using nlohmann::json;
using test::box_entry;
using test::UnitCellScene;

constexpr float PEC = -1e8f;

json metal_spec(const char* pec_type, json structures, json media) {
    json doc = test::base_spec();
    doc["subpixel_method"]["pec"] = {{"type", pec_type}, {"edge_singularity_correction", false}};
    doc["medium_list"] = std::move(media);
    doc["struct_list"] = std::move(structures);
    return doc;
}

// The location of E component j of cell c.
std::array<double, 3> e_location(int j, const std::array<int, 3>& c) {
    std::array<double, 3> p = {double(c[0]), double(c[1]), double(c[2])};
    p[j] += 0.5;
    return p;
}

// Every cell of the grid.
template <class F>
void for_each_cell(const std::array<int, 3>& n, F f) {
    for (int x = 0; x < n[0]; ++x)
        for (int y = 0; y < n[1]; ++y)
            for (int z = 0; z < n[2]; ++z) f(std::array<int, 3>{x, y, z});
}

TEST(PlainStaircasing, AnEdgeIsPecWhenOneOfTheFourHLocationsAroundItIs) {
    // The quadrant y, z > 1.2 holds, of the stencil of Ex of cells (x, 1, 1), only the corner
    // (x + 0.5, 1.5, 1.5), a cell centre: those edges stay open.
    const auto in_pec = [](const std::array<double, 3>& p) { return p[1] > 1.2 && p[2] > 1.2; };
    const json doc =
        metal_spec("Staircasing", json::array({box_entry({-5, 1.2, 1.2}, {8, 8, 8}, 0)}),
                   json::parse(R"([{"type": "PEC"}])"));
    const std::array<int, 3> n = {3, 3, 3};
    const UnitCellScene scene(doc, n, 1);
    ASSERT_TRUE(scene.loaded());
    int open_corner_edges = 0;
    for_each_cell(n, [&](const std::array<int, 3>& c) {
        for (int j = 0; j < 3; ++j) {
            const std::array<double, 3> L = e_location(j, c);
            bool pec = false;
            for (const int a : {(j + 1) % 3, (j + 2) % 3})
                for (const double s : {-0.5, 0.5}) {
                    std::array<double, 3> h = L;
                    h[a] += s;
                    pec = pec || in_pec(h);
                }
            EXPECT_EQ(scene.eps(c[0], c[1], c[2], j).real(), pec ? PEC : 1.0f)
                << "cell " << c[0] << c[1] << c[2] << ", component " << j;
            if (j == 0 && c[1] == 1 && c[2] == 1 && !pec) ++open_corner_edges;
        }
    });
    EXPECT_EQ(open_corner_edges, 3);
}

TEST(HeuristicStaircasing, OnlyTheComponentFacingTheMetalHeadOnTakesItsOpenEnd) {
    // A PEC half-space below 1.7 on axis a: its face is normal to a.
    const std::array<int, 3> n = {3, 3, 3};
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        std::array<double, 3> hi = {8, 8, 8};
        hi[a] = 1.7;
        const json doc =
            metal_spec("HeuristicPECStaircasing", json::array({box_entry({-5, -5, -5}, hi, 0)}),
                       json::parse(R"([{"type": "PEC"}])"));
        const UnitCellScene scene(doc, n, 1);
        ASSERT_TRUE(scene.loaded());
        for_each_cell(n, [&](const std::array<int, 3>& c) {
            for (int j = 0; j < 3; ++j) {
                // Component a of cell 1 (at 1.5, ends at 1 and 2) faces the face head-on and
                // takes its open end; the others keep the medium at their location: PEC at
                // 0, 0.5 and 1, open at 2 and 2.5.
                const double location = e_location(j, c)[a];
                const bool pec = j == a ? location < 1.0 : location < 1.7;
                EXPECT_EQ(scene.eps(c[0], c[1], c[2], j).real(), pec ? PEC : 1.0f)
                    << "cell " << c[0] << c[1] << c[2] << ", component " << j;
            }
        });
    }
}

TEST(HeuristicStaircasing, ANormalBetweenTwoAxesCountsAsTheLaterOne) {
    // A PEC sphere whose outward normal at the Ex location (1.5, 1, 1) of cell (1, 1, 1) is
    // (1, 1, 0) / sqrt(2): the tie goes to y, so Ex does not face the metal head-on and stays
    // PEC, although its end (2, 1, 1) lies outside.
    const json sphere = {{"type", "Sphere"}, {"x_cent", 1.25}, {"y_cent", 0.75}, {"z_cent", 1.0},
                         {"radius", 0.5},    {"str_index", 0}, {"mat_index", 0}};
    const json doc = metal_spec("HeuristicPECStaircasing", json::array({sphere}),
                                json::parse(R"([{"type": "PEC"}])"));
    const UnitCellScene scene(doc, {3, 3, 3}, 1);
    ASSERT_TRUE(scene.loaded());
    EXPECT_EQ(scene.eps(1, 1, 1, 0).real(), PEC);
}

// The static surface term and the one surface pole of the lossy metal below.
constexpr double Z0 = 0.25;
constexpr double POLE[4] = {1e13, 0.0, 2e13, 1e12};

std::complex<double> surface_pole_term(float f) {
    const double w = static_cast<float>(6.283185307179586 * static_cast<double>(f));
    const std::complex<double> a(POLE[0], POLE[1]), c(POLE[2], POLE[3]);
    return -(c / std::complex<double>(a.real(), a.imag() + w) +
             std::conj(c) / std::complex<double>(a.real(), w - a.imag()));
}

TEST(SurfaceImpedance, ACutFaceCarriesTheSurfaceTermOverItsWidth) {
    // A lossy half-space below x = X under "SurfaceImpedance": the faces normal to y and z of
    // cells 4 are cut straight across, so their open share is 5 - X and the surface crosses
    // each along its whole width, one mean edge length per face area: weight 1.
    for (const double x : {4.3, 4.6}) {
        SCOPED_TRACE(x);
        const json lossy = {{"type", "LossyMetal"},
                            {"permittivity", 1},
                            {"conductivity", 5e7},
                            {"poles",
                             {{{POLE[0], POLE[1], POLE[2], POLE[3]}, {Z0, 0, 0, 0}},
                              json::array(),
                              json::array()}}};
        json doc = metal_spec("PECConformal", json::array({box_entry({-5, -5, -5}, {x, 8, 8}, 0)}),
                              json::array({lossy}));
        const UnitCellScene scene(doc, {8, 3, 3}, 1);
        ASSERT_TRUE(scene.loaded());
        const double open = 5.0 - x;
        const std::complex<double> expected = open + (Z0 + surface_pole_term(2e14f));
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z)
                for (const int j : {1, 2}) {
                    const Complex32 mu = scene.mu(4, y, z, j);
                    EXPECT_NEAR(mu.real(), expected.real(), 1e-5 * std::abs(expected));
                    EXPECT_NEAR(mu.imag(), expected.imag(), 1e-5 * std::abs(expected));
                }
        // The metal's own faces are closed, its edges PEC; Ex of cells 4 divides by its share.
        EXPECT_EQ(scene.mu(2, 1, 1, 1).real(), PEC);
        EXPECT_EQ(scene.eps(2, 1, 1, 0).real(), PEC);
        EXPECT_NEAR(scene.eps(4, 1, 1, 0).real(), 1.0 / open, 1e-6 / open);
    }
}

} // namespace
} // namespace orvane
