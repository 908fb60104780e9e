/*
 * Checks the material arithmetic from the bottom up: complex division and tensor inversion, the
 * permittivity of one medium at one frequency, then the averaging mode and the coefficients of a
 * whole cell. Expected values come from a double-precision pole model or from closed formulas
 * written beside the checks. The cell tests fill their records by hand, with components 0 to 2
 * driving the permittivity and 3 to 5 the permeability. Their fixture builds a new context from
 * the shared spec on each call, so a method set on the spec stays in force for the later calls of
 * the same test.
 */
#include "engine/complex_math.hpp"
#include "engine/material.hpp"
#include "spec/media_loader.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace orvane {
namespace {

using nlohmann::json;
using C = std::complex<float>;
using D = std::complex<double>;

TEST(ComplexMath, ScaledDivision) {
    // (1 + 2i)(3 - 4i) / 25 = (11 + 2i) / 25.
    const C q = smith_divide(C(1, 2), C(3, 4));
    EXPECT_FLOAT_EQ(q.real(), 11.0f / 25.0f);
    EXPECT_FLOAT_EQ(q.imag(), 2.0f / 25.0f);
    const C big = smith_divide(C(3e30f, 3e30f), C(1e30f, 1e30f)); // |b|^2 would overflow
    EXPECT_FLOAT_EQ(big.real(), 3.0f);
    EXPECT_FLOAT_EQ(big.imag(), 0.0f);
    // A zero, infinite or NaN divisor must give NaN in both parts. In particular, an infinite
    // divisor does not collapse to a plausible zero.
    for (const C b : {C(0, 0), C(INFINITY, 1), C(1, NAN)}) {
        const C r = smith_divide(C(1, 1), b);
        EXPECT_TRUE(std::isnan(r.real()) && std::isnan(r.imag()));
    }
}

TEST(ComplexMath, TensorInverse) {
    // Complex and not symmetric, so an inverse that swaps rows and columns or conjugates an entry
    // fails the product check below.
    Tensor3 m{};
    m[0] = {C(2, 1), C(0, 1), C(0, 0)};
    m[1] = {C(1, 0), C(3, 0), C(0, -2)};
    m[2] = {C(0, 0), C(1, 1), C(4, 0)};
    Tensor3 inv{};
    ASSERT_TRUE(invert_tensor(m, inv));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            C s(0, 0);
            for (int k = 0; k < 3; ++k) s += m[r][k] * inv[k][c];
            EXPECT_NEAR(s.real(), r == c ? 1.0f : 0.0f, 1e-6f);
            EXPECT_NEAR(s.imag(), 0.0f, 1e-6f);
        }
    // The second row is twice the first, so the determinant is zero. The failure is reported
    // through the return value, and inv is not read afterwards.
    Tensor3 singular{};
    singular[0] = {C(1, 0), C(2, 0), C(3, 0)};
    singular[1] = {C(2, 0), C(4, 0), C(6, 0)};
    singular[2] = {C(0, 0), C(0, 0), C(1, 0)};
    EXPECT_FALSE(invert_tensor(singular, inv));
}

// Reference pole model in double precision.
D reference_permittivity(double eps_inf, double sigma,
                         const std::vector<std::array<double, 4>>& poles, double f) {
    // Frequencies arrive as float32 and the angular frequency is rounded to float32.
    const double w = static_cast<double>(
        static_cast<float>(6.283185307179586 * static_cast<double>(static_cast<float>(f))));
    const auto f32 = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    // The conductivity adds a positive imaginary part that falls as 1 / w, so w must not be zero.
    D eps(f32(eps_inf), f32(sigma) / (w * 8.854187812800384e-18));
    for (const auto& p : poles) {
        // Media keep their coefficients in single precision.
        const D a(f32(p[0]), f32(p[1])), c(f32(p[2]), f32(p[3]));
        // Each pole enters with its conjugate partner: the second denominator is conj(a) + iw. For
        // real a and c the two terms are equal; a = -1e13, c = -5e16 at 1e14 Hz gives a real part
        // of about 1 - 2.53 = -1.53.
        eps -= c / D(a.real(), a.imag() + w) + std::conj(c) / D(a.real(), w - a.imag());
    }
    return eps;
}

TEST(Material, PolesAndConductivityMatchTheModel) {
    // The axes differ on purpose: x has one complex pole, y a conductivity and no pole, z two
    // poles, so reading the wrong axis shows up.
    const json entry = json::parse(R"({"type": "Medium", "permittivity": [2.0, 3.0, 1.5],
        "conductivity": [0.0, 1e-3, 0.0],
        "poles": [[[-1.2e13, 4.5e14, 2.0e13, -3.0e14]], [], [[-5e12, 0, 8e15, 0], [-1e12, 2e14, 1e13, 1e13]]]})");
    const auto medium = load_medium(entry);
    for (const double f : {1e13, 7.3e13, 2e14, 5e14}) {
        const float w = angular_frequency(static_cast<float>(f));
        const double fr = f;
        const D expected[3] = {
            reference_permittivity(2.0, 0.0, {{-1.2e13, 4.5e14, 2.0e13, -3.0e14}}, fr),
            reference_permittivity(3.0, 1e-3, {}, fr),
            reference_permittivity(1.5, 0.0, {{-5e12, 0, 8e15, 0}, {-1e12, 2e14, 1e13, 1e13}}, fr)};
        for (int j = 0; j < 3; ++j) {
            const C got = medium_permittivity(*medium, j, w, {0, 0, 0});
            // The tolerance scales with the magnitude of the whole complex value, because one part
            // can be close to zero while the other is large.
            EXPECT_NEAR(got.real(), expected[j].real(), 1e-6 * std::abs(expected[j]) + 1e-6) << f;
            EXPECT_NEAR(got.imag(), expected[j].imag(), 1e-6 * std::abs(expected[j]) + 1e-6) << f;
        }
    }
}

TEST(Material, CustomMediumReadsItsCell) {
    // Four cells starting at x = 2, with z running fastest: q = 2 (x - 2) + z. The three
    // components of a cell lie next to each other, so the permittivity of component j is entry 3q
    // + j. Cell (3, 0, 1) has q = 3, and its x value is entry 9, which is 10.
    CustomMediumSpec m;
    m.origin = {2, 0, 0};
    m.extent = {2, 1, 2};
    m.eps_inf = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    m.sigma.assign(12, 0.0f);
    Pole p;
    for (int q = 0; q < 4; ++q) {
        // One pole carries a coefficient pair per cell. Here c grows as q * 1e14, so an answer
        // computed with a neighbouring cell's pole is wrong.
        p.a.emplace_back(-1e13f, 0.0f);
        p.c.emplace_back(1e14f * static_cast<float>(q), 0.0f);
    }
    // The pole belongs to y alone, which leaves the x and z values above exactly equal to their
    // stored permittivities.
    m.poles[1].push_back(p);
    const float w = angular_frequency(1e14f);
    EXPECT_EQ(medium_permittivity(m, 0, w, {3, 0, 1}).real(), 10.0f);                 // q = 3
    EXPECT_EQ(medium_permittivity(m, 2, w, {2, 0, 1}).real(), 6.0f);                  // q = 1
    const D expected = reference_permittivity(8.0, 0.0, {{-1e13, 0, 2e14, 0}}, 1e14); // q = 2
    EXPECT_NEAR(medium_permittivity(m, 1, w, {3, 0, 0}).real(), expected.real(), 1e-5);
}

// A context with hand-made media and no structures for evaluating records directly.
class EvaluationTest : public ::testing::Test {
protected:
    // The tests name these media by their position in the list, so a new one has to go at the end.
    void SetUp() override {
        spec.media.push_back(medium(R"({"type": "Medium", "permittivity": 4, "conductivity": 0,
            "poles": [[], [], []]})")); // 0: dielectric
        spec.media.push_back(medium(R"({"type": "Medium", "permittivity": 1, "conductivity": 0,
            "poles": [[[-1e13, 0, -5e16, 0]], [[-1e13, 0, -5e16, 0]], [[-1e13, 0, -5e16, 0]]]})"));
        // 1: Drude-like, negative real part at 1e14
        spec.media.push_back(medium(R"({"type": "FullyAnisotropic",
            "permittivity": [4, 1, 0, 1, 5, 0, 0, 0, 6], "conductivity": [0, 0, 0, 0, 0, 0, 0, 0, 0]})"));
        spec.media.push_back(medium(R"({"type": "Medium", "permittivity": 0.5, "conductivity": 0,
            "poles": [[], [], []]})"));                                       // 3: below one
        spec.media.push_back(medium(R"({"type": "LossyMetal", "permittivity": 1, "conductivity": 1,
            "poles": [[[1e13, 0, 2e13, 1e12], [0.75, 0, 0, 0]], [], []]})")); // 4: lossy metal
        const float b[] = {0.0f, 1.0f};
        grid = std::make_unique<YeeGrid>(1, 1, 1, b, b, b);
        const std::int64_t span[6] = {0, 1, 0, 1, 0, 1};
        lattice = std::make_unique<OccupancyLattice>(span);
    }
    static std::shared_ptr<MediumSpec> medium(const char* text) {
        return load_medium(json::parse(text));
    }
    // Evaluates at 1e14 Hz. The magnetic flag switches on the permeability rules; without it mu
    // stays 1 even for a record holding PMC.
    CellCoefficients evaluate(const CellRecord& r, bool magnetic = false) {
        const KernelContext context(spec, samplers, *lattice, *grid);
        CellCoefficients out;
        evaluate_cell(context, r, angular_frequency(1e14f), {0, 0, 0}, magnetic, out);
        return out;
    }
    // The order of a and b matters: PEC as a is simply taken, while PEC as b asks for the partial
    // rule. The dominant flag makes a difference under the staircase-normal method.
    AveragingMode mode(std::uint16_t a, std::uint16_t b, bool dominant = false) {
        const KernelContext context(spec, samplers, *lattice, *grid);
        return averaging_mode(context, a, b, 0, angular_frequency(1e14f), {0, 0, 0}, dominant);
    }
    // The fraction f is the share of medium b, not of a. The normal is completed to unit length in
    // the xy plane, so nx must lie within [-1, 1] or its y entry becomes NaN.
    static ComponentRecord interface(std::uint16_t a, std::uint16_t b, float f, float nx) {
        ComponentRecord r;
        r.medium_a = a;
        r.medium_b = b;
        r.fill_fraction = f;
        r.normal = {nx, std::sqrt(1.0f - nx * nx), 0.0f};
        return r;
    }

    SimulationSpec spec;
    SamplerSet samplers{1};
    std::unique_ptr<YeeGrid> grid;
    std::unique_ptr<OccupancyLattice> lattice;
};

TEST_F(EvaluationTest, AveragingModes) {
    EXPECT_EQ(mode(MEDIUM_PEC, 0), MODE_TAKE_A);
    EXPECT_EQ(mode(0, MEDIUM_PEC), MODE_PARTIAL_PEC);
    EXPECT_EQ(mode(0, MEDIUM_BACKGROUND), MODE_POLARIZED);
    EXPECT_EQ(mode(MEDIUM_BACKGROUND, 3), MODE_TAKE_A); // static permittivity below one
    // The settings accumulate from here on, so the order of these checks matters. Medium 1 counts
    // as a metal because its real permittivity is negative at 1e14 Hz.
    spec.metal_method = METHOD_VOLUMETRIC;
    EXPECT_EQ(mode(1, MEDIUM_BACKGROUND), MODE_LINEAR); // metal at this frequency
    spec.metal_method = METHOD_VOLUMETRIC_STAIRCASE_NORMAL;
    EXPECT_EQ(mode(1, MEDIUM_BACKGROUND, true), MODE_TAKE_A);
    EXPECT_EQ(mode(1, MEDIUM_BACKGROUND, false), MODE_LINEAR);
    spec.metal_method = METHOD_STAIRCASING;
    EXPECT_EQ(mode(1, MEDIUM_BACKGROUND), MODE_TAKE_A);
    // The metal method is still staircasing at this point, so the linear mode expected next shows
    // that a lossy metal follows its own setting.
    spec.lossy_metal_method = METHOD_VOLUMETRIC;
    EXPECT_EQ(mode(MEDIUM_BACKGROUND, 4), MODE_LINEAR);
    spec.lossy_metal_method = METHOD_STAIRCASING;
    EXPECT_EQ(mode(4, 0), MODE_TAKE_A);
    spec.dielectric_method = METHOD_CONTOUR_PATH;
    EXPECT_EQ(mode(0, MEDIUM_BACKGROUND), MODE_CONTOUR_PATH);
    spec.dielectric_method = METHOD_STAIRCASING;
    EXPECT_EQ(mode(0, MEDIUM_BACKGROUND), MODE_TAKE_A);
}

TEST_F(EvaluationTest, ScalarRules) {
    CellRecord r;
    // x: normal along x, harmonic mean; y: normal transverse, arithmetic mean; z: 45 degrees.
    r.components[0] = interface(MEDIUM_BACKGROUND, 0, 0.3f, 1.0f);
    // Medium a has permittivity 4 and b is the background with share 0.2, so the arithmetic mean
    // is 0.2 + 0.8 * 4 = 3.4. The normal along x has no y part, hence no harmonic share.
    r.components[1] = interface(0, MEDIUM_BACKGROUND, 0.2f, 1.0f);
    r.components[2] = interface(0, MEDIUM_BACKGROUND, 0.25f, std::sqrt(0.5f));
    // Replaces the helper's normal, which lies in the xy plane, with one that has a z part. The
    // squared z entry, 0.5, is the weight of the harmonic mean.
    r.components[2].normal = {0.0f, 0.0f, std::sqrt(0.5f)};
    CellCoefficients out = evaluate(r);
    EXPECT_FLOAT_EQ(out.eps(0, 0).real(), 1.0f / (0.3f / 4.0f + 0.7f));
    EXPECT_FLOAT_EQ(out.eps(1, 1).real(), 0.2f + 0.8f * 4.0f);
    const float n2 = 0.5f;
    // harm = 1 / 0.4375 = 2.286 and arith = 3.25, so the equal blend is about 2.768.
    const float harm = 1.0f / (0.25f + 0.75f / 4.0f), arith = 0.25f + 0.75f * 4.0f;
    EXPECT_NEAR(out.eps(2, 2).real(), n2 * harm + (1 - n2) * arith, 1e-5);
    EXPECT_EQ(out.eps(0, 1), C(0, 0));
    EXPECT_EQ(out.mu(1, 1), C(1, 0));

    // Contour path with a contour share different from the fill fraction.
    spec.dielectric_method = METHOD_CONTOUR_PATH;
    CellRecord cp;
    cp.components[0] = interface(0, MEDIUM_BACKGROUND, 0.4f, 0.8f);
    cp.components[0].contour_fraction = 0.7f;
    out = evaluate(cp);
    // The contour share 0.7 enters the divisor and the fill fraction 0.4 the arithmetic mean, so
    // mixing them up changes the result: (0.36 * 2.8 + 0.64 * 4) / 4 = 0.892, over 0.448 + 0.552 /
    // 4 = 0.586, is about 1.522. With nx = 0 the formula reduces to the arithmetic mean, with nx =
    // 1 to the harmonic mean over the contour.
    const float nx2 = 0.8f * 0.8f, w = 0.7f * nx2;
    const float ar = 0.4f * 1.0f + 0.6f * 4.0f;
    EXPECT_NEAR(out.eps(0, 0).real(),
                ((1 - nx2) * ar + nx2 * 4.0f) / 4.0f / (w / 1.0f + (1 - w) / 4.0f), 1e-5);

    // Partial PEC divides by the open share; the singularity factor scales all but PEC.
    CellRecord pec;
    pec.components[0] = interface(MEDIUM_BACKGROUND, MEDIUM_PEC, 0.5f, 1.0f);
    pec.components[1].medium_a = MEDIUM_PEC;
    pec.components[1].singularity_factor = 0.25f;
    pec.components[2].medium_a = 0;
    pec.components[2].singularity_factor = 0.25f;
    out = evaluate(pec);
    // Half the edge is open, so the background's 1 becomes 1 / 0.5 = 2. The dielectric is
    // multiplied by one minus its factor, 4 * 0.75 = 3, while the PEC entry ignores the same
    // factor.
    EXPECT_EQ(out.eps(0, 0), C(2, 0));
    EXPECT_EQ(out.eps(1, 1), C(CONDUCTOR_VALUE, 0));
    EXPECT_EQ(out.eps(2, 2), C(3, 0));
}

TEST_F(EvaluationTest, FullyAnisotropicTensor) {
    CellRecord uniform;
    // Component j supplies row j of the tensor, so all three must name medium 2 to get the full
    // matrix.
    for (int j = 0; j < 3; ++j) uniform.components[j].medium_a = 2;
    CellCoefficients out = evaluate(uniform);
    EXPECT_EQ(out.eps(0, 1), C(1, 0));
    EXPECT_EQ(out.eps(1, 1), C(5, 0));
    EXPECT_EQ(out.eps(2, 2), C(6, 0));

    // Ex on an interface with the dielectric: row x of the tensor with the harmonic-like mean.
    CellRecord pair = uniform;
    pair.components[0].medium_b = 0;
    pair.components[0].fill_fraction = 0.5f;
    out = evaluate(pair);
    Tensor3 x{}, d{}, ix{}, id{}, mean{}, m{};
    x[0] = {C(4, 0), C(1, 0), C(0, 0)};
    x[1] = {C(1, 0), C(5, 0), C(0, 0)};
    x[2] = {C(0, 0), C(0, 0), C(6, 0)};
    for (int j = 0; j < 3; ++j) d[j][j] = C(4, 0);
    ASSERT_TRUE(invert_tensor(x, ix));
    ASSERT_TRUE(invert_tensor(d, id));
    // Inverts the mean of the two inverses. The xx entry comes to 5320 / 1349, about 3.944,
    // whereas a scalar harmonic mean of the two xx values, both 4, would give 4. The off-diagonal
    // xy entry of this mean, about 0.45, is not written to the row, which keeps the 1 of medium a.
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) mean[p][q] = (ix[p][q] + id[p][q]) * 0.5f;
    ASSERT_TRUE(invert_tensor(mean, m));
    EXPECT_NEAR(out.eps(0, 0).real(), m[0][0].real(), 1e-5);
    EXPECT_EQ(out.eps(0, 1), C(1, 0)); // the rest of the row stays
    EXPECT_EQ(out.eps(1, 0), C(1, 0));
    EXPECT_EQ(out.eps(1, 1), C(5, 0));

    // Only the rows that see the tensor medium take the tensor rule, each from its own medium_a;
    // the others keep the scalar rule, and two references in one cell are no error.
    CellRecord mixed;
    mixed.components[0].medium_a = 0; // the dielectric, on an interface with the tensor medium
    mixed.components[0].medium_b = 2;
    mixed.components[0].fill_fraction = 0.5f;
    mixed.components[1] = interface(0, MEDIUM_BACKGROUND, 0.25f, 1.0f); // scalar, polarized
    // Turns the normal onto y, so this component takes the pure harmonic mean, 1 / 0.4375.
    mixed.components[1].normal = {0.0f, 1.0f, 0.0f};
    mixed.components[2].medium_a = 2; // inside the tensor medium
    out = evaluate(mixed);
    ASSERT_TRUE(invert_tensor(x, ix));
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) mean[p][q] = (id[p][q] + ix[p][q]) * 0.5f;
    // With equal shares the mean matches that of the previous case although a and b have changed
    // places. What differs is the rest of the row, which now comes from the isotropic medium a and
    // is zero.
    ASSERT_TRUE(invert_tensor(mean, m));
    EXPECT_NEAR(out.eps(0, 0).real(), m[0][0].real(), 1e-5);
    EXPECT_EQ(out.eps(0, 1), C(0, 0)); // the dielectric's own row
    EXPECT_FLOAT_EQ(out.eps(1, 1).real(), 1.0f / (0.25f / 1.0f + 0.75f / 4.0f));
    EXPECT_EQ(out.eps(1, 0), C(0, 0));
    EXPECT_EQ(out.eps(2, 2), C(6, 0));
    EXPECT_EQ(out.eps(2, 0), C(0, 0));

    // A conductor as the second medium of a tensor row has no tensor mean.
    CellRecord conductor = uniform;
    // The scalar rule handles PEC as medium b by dividing by the open share, but a tensor row must
    // end in an internal error.
    conductor.components[1].medium_b = MEDIUM_PEC;
    conductor.components[1].fill_fraction = 0.5f;
    EXPECT_INTERNAL_ERROR(evaluate(conductor));
}

TEST_F(EvaluationTest, PermeabilityRules) {
    CellRecord r;
    r.components[3].medium_a = MEDIUM_PMC;
    r.components[4].medium_a = 0;
    // For this component the fill fraction is the open share of the face, and the result is that
    // share over one minus the factor: 0.5 / 0.8 = 0.625. Component 5 keeps its default fraction
    // and counts as closed.
    r.components[4].fill_fraction = 0.5f;
    r.components[4].singularity_factor = 0.2f;
    r.components[5].medium_a = 0; // closed face
    CellCoefficients out = evaluate(r, true);
    EXPECT_EQ(out.mu(0, 0), C(CONDUCTOR_VALUE, 0));
    EXPECT_FLOAT_EQ(out.mu(1, 1).real(), 0.5f / 0.8f);
    EXPECT_EQ(out.mu(2, 2), C(CONDUCTOR_VALUE, 0));
    EXPECT_EQ(evaluate(r, false).mu(0, 0), C(1, 0)); // only with PMC or conformal metals

    // Surface impedance: open share plus the weighted surface term and surface poles.
    CellRecord s;
    s.components[3].medium_a = 4;
    s.components[3].fill_fraction = 0.6f;
    s.components[3].impedance_weight = 0.5f;
    out = evaluate(s, true);
    const double w = static_cast<float>(6.283185307179586 * 1e14);
    const D a(1e13, 0), c(2e13, 1e12);
    // Medium 4 lists two entries for x. The second has c = 0 and would add nothing as a pole; its
    // 0.75 enters as the constant of the surface term instead. The sum is 0.6 + 0.5 * (0.75 + p),
    // and the open share 0.6 is not weighted.
    const D p = -(c / D(a.real(), a.imag() + w) + std::conj(c) / D(a.real(), w - a.imag()));
    EXPECT_NEAR(out.mu(0, 0).real(), 0.6 + 0.5 * (0.75 + p.real()), 1e-6);
    EXPECT_NEAR(out.mu(0, 0).imag(), 0.5 * p.imag(), 1e-6);
}

TEST_F(EvaluationTest, NonFiniteCoefficientsEndTheRun) {
    // A pole whose denominator vanishes at the evaluated frequency.
    const float w = angular_frequency(1e14f);
    auto bad = std::make_shared<UniformMediumSpec>();
    Pole p;
    // With a = -iw the denominator a + iw is exactly zero. This works because w is the same
    // rounded value that evaluate uses.
    p.a.emplace_back(0.0f, -w);
    p.c.emplace_back(1.0f, 0.0f);
    bad->poles[0].push_back(p);
    spec.media.push_back(bad);
    CellRecord r;
    r.components[0].medium_a = static_cast<std::uint16_t>(spec.media.size() - 1);
    EXPECT_INTERNAL_ERROR(evaluate(r));

    CellRecord mu;
    mu.components[3].medium_a = 0;
    mu.components[3].fill_fraction = 0.5f;
    // A factor of 1 makes the divisor 1 - factor zero, so the open share 0.5 is divided by zero.
    // The magnetic flag is needed for this rule to run at all.
    mu.components[3].singularity_factor = 1.0f;
    EXPECT_INTERNAL_ERROR(evaluate(mu, true));
}

} // namespace
} // namespace orvane
