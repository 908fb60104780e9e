/*
 * Turns the classification record of a cell into permittivity and permeability coefficients at one
 * angular frequency. evaluate_cell lets tensor_rule fill the rows that touch a fully anisotropic
 * medium, then blends the two media of each other row by the mode that averaging_mode picks, and
 * last fills the magnetic diagonal when asked. Values are kept in float32, while conductivity
 * terms and pole sums are worked out in double. A singular tensor, a forbidden pair of media or a
 * non-finite coefficient goes to internal_error.
 */
#include "engine/material.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"

#include <cmath>

namespace orvane {

namespace {

std::size_t cell_of(const MediumSpec& medium, const CellIndex& cell) {
    return static_cast<std::size_t>(medium.cell_position(cell.i, cell.j, cell.k));
}

// Conductivity enters as a positive imaginary part, sigma / (omega * EPSILON_0), so omega must not
// be zero.
Complex32 static_part(float eps_inf, float sigma, float omega) {
    return {eps_inf, static_cast<float>(static_cast<double>(sigma) /
                                        (static_cast<double>(omega) * EPSILON_0))};
}

// eps + term, added in double precision and rounded back to float32.
Complex32 add_in_double(Complex32 eps, const std::complex<double>& term) {
    return {static_cast<float>(static_cast<double>(eps.real()) + term.real()),
            static_cast<float>(static_cast<double>(eps.imag()) + term.imag())};
}

// Permittivity of a code: media entries evaluated, PEC its fixed value, other codes vacuum.
Complex32 code_permittivity(const KernelContext& context, std::uint16_t code, int j, float omega,
                            const CellIndex& cell) {
    if (const MediumSpec* m = context.medium(code)) return medium_permittivity(*m, j, omega, cell);
    if (code == MEDIUM_PEC) return {CONDUCTOR_VALUE, 0.0f};
    return {1.0f, 0.0f};
}

using C = Complex32;

C divide(const C& a, const C& b) {
    return smith_divide(a, b);
}

// The diagonal element of component j. Under the polarized rule `spread` receives
// eps_arith - eps_harm, the weight of n n^T in the full tensor; otherwise it stays zero.
C scalar_value(const KernelContext& context, const ComponentRecord& r, int j, float omega,
               const CellIndex& cell, C& spread) {
    spread = C(0.0f, 0.0f);
    const C eps_a = code_permittivity(context, r.medium_a, j, omega, cell);
    const float F = r.fill_fraction;
    // A zero fraction returns before medium_b is looked at, so a one-medium record needs no
    // meaningful medium_b.
    if (F == 0.0f) return eps_a;
    const float nj2 = r.normal[j] * r.normal[j];
    const AveragingMode mode =
        averaging_mode(context, r.medium_a, r.medium_b, j, omega, cell, nj2 > NORMAL_DOMINANT);
    const C one(1.0f, 0.0f);
    switch (mode) {
    case MODE_TAKE_A:
        return eps_a;
    case MODE_PARTIAL_PEC:
        // The conductor's share F is taken out of the divisor: eps_a = 3 with F = 0.25 gives 3 /
        // 0.75 = 4. F must be below 1 here.
        return divide(eps_a, C(1.0f - F, 0.0f));
    default:
        break;
    }
    const C eps_b = code_permittivity(context, r.medium_b, j, omega, cell);
    // F is the share of medium_b. With eps_a = 2, eps_b = 6 and F = 0.25, arith is 1.5 + 1.5 = 3.
    const C arith = multiply(C(F, 0.0f), eps_b) + multiply(C(1.0f - F, 0.0f), eps_a);
    if (mode == MODE_LINEAR) return arith;
    if (mode == MODE_POLARIZED) {
        // Both shortcuts leave spread at zero. That loses nothing for nj2 == 0, since each
        // off-diagonal term of the row carries the factor n_j.
        if (F == 1.0f) return eps_b;
        if (nj2 == 0.0f) return arith;
        // Continuing the numbers above, harm is 1 / (0.25/6 + 0.75/2) = 2.4 and spread is 0.6.
        // With nj2 = 0.5 the diagonal becomes 1.2 + 1.5 = 2.7, and a product n_j n_k of 0.5 later
        // gives an off-diagonal of -0.3.
        const C harm = divide(one, divide(C(F, 0.0f), eps_b) + divide(C(1.0f - F, 0.0f), eps_a));
        spread = arith - harm;
        return multiply(C(nj2, 0.0f), harm) + multiply(C(1.0f - nj2, 0.0f), arith);
    }
    // Contour path.
    const float w = r.contour_fraction * nj2;
    // The two limits show the blend, again with 2, 6 and F = 0.25. For nj2 = 0 the result is (3/2)
    // / (1/2) = 3, the arithmetic mean. For nj2 = 1 and a contour fraction of 0.25, top / eps_a is
    // 1 and the result is 1 / (0.25/6 + 0.75/2) = 2.4, so along the normal the contour fraction
    // takes the place of F.
    const C top = multiply(C(1.0f - nj2, 0.0f), arith) + multiply(C(nj2, 0.0f), eps_a);
    const C bottom = divide(C(w, 0.0f), eps_b) + divide(C(1.0f - w, 0.0f), eps_a);
    return divide(divide(top, eps_a), bottom);
}

bool finite(const C& v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}

Tensor3 code_tensor(const KernelContext& context, std::uint16_t code, float omega,
                    const CellIndex& cell) {
    if (const MediumSpec* m = context.medium(code)) return medium_tensor(*m, omega, cell);
    return identity_tensor();
}

Tensor3 inverse_or_exit(const Tensor3& m) {
    Tensor3 inv{};
    if (!invert_tensor(m, inv)) internal_error();
    return inv;
}

// Rows of the permittivity tensor set by the fully anisotropic rule: the rows whose own medium_a
// or medium_b is fully anisotropic, each with its own medium_a as the reference. Returns which
// rows it set; the others take the scalar rule.
std::array<bool, 3> tensor_rule(const KernelContext& context, const CellRecord& record, float omega,
                                const CellIndex& cell, CellCoefficients& out) {
    std::array<bool, 3> set = {false, false, false};
    for (int j = 0; j < 3; ++j) {
        const ComponentRecord& r = record.components[j];
        const bool a_full = context.flags(r.medium_a).fully_anisotropic;
        if (!a_full && !context.flags(r.medium_b).fully_anisotropic) continue;
        const Tensor3 eps_a = code_tensor(context, r.medium_a, omega, cell);
        const std::uint16_t b = r.medium_b;
        // code_tensor would return the identity for PEC and average it like vacuum, so the pair is
        // stopped here.
        if (b == MEDIUM_PEC) internal_error();
        set[j] = true;
        // The whole row comes from medium_a. A second medium changes only the diagonal entry
        // below, and with MEDIUM_NONE the row is already final.
        for (int c = 0; c < 3; ++c) out.eps(j, c) = eps_a[j][c];
        if (b == MEDIUM_NONE) continue;
        const Tensor3 eps_b =
            b == MEDIUM_BACKGROUND ? identity_tensor() : code_tensor(context, b, omega, cell);
        // The inverses are averaged with equal weights, whatever the fill fraction. For diagonal
        // tensors of 2 and 6 the mean inverse is (1/2 + 1/6) / 2 = 1/3, so the diagonal entry
        // becomes 3.
        const Tensor3 ia = inverse_or_exit(eps_a), ib = inverse_or_exit(eps_b);
        Tensor3 mean{};
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) mean[p][q] = (ia[p][q] + ib[p][q]) * 0.5f;
        out.eps(j, j) = inverse_or_exit(mean)[j][j];
    }
    return set;
}

} // namespace

float angular_frequency(float frequency) {
    return static_cast<float>(TWO_PI * static_cast<double>(frequency));
}

// Each pole stands for a conjugate pair, c / (a + iw) and conj(c) / (conj(a) + iw), and both are
// subtracted so that callers can simply add the result. For a = -1, c = 1 and w = 1 the pair sums
// to -1 - i, and the function returns 1 + i. q selects the entry within a pole's arrays, not the
// pole.
std::complex<double> negated_pole_sum(const std::vector<Pole>& poles, std::size_t q, float omega) {
    const double w = omega;
    std::complex<double> sum(0.0, 0.0);
    for (const Pole& p : poles) {
        const std::complex<double> a(p.a[q].real(), p.a[q].imag());
        const std::complex<double> c(p.c[q].real(), p.c[q].imag());
        sum -= smith_divide(c, std::complex<double>(a.real(), a.imag() + w));
        sum -= smith_divide(std::conj(c), std::complex<double>(a.real(), w - a.imag()));
    }
    return sum;
}

Complex32 medium_permittivity(const MediumSpec& medium, int j, float omega, const CellIndex& cell) {
    const std::size_t q = cell_of(medium, cell);
    // Components are interleaved per cell: component 1 of cell position 2 is entry 7. The pole
    // lists are instead chosen by component first and by cell inside each pole.
    const std::size_t at = static_cast<std::size_t>(j) + 3 * q;
    const Complex32 eps = static_part(medium.eps_inf[at], medium.sigma[at], omega);
    if (medium.poles[j].empty()) return eps;
    return add_in_double(eps, negated_pole_sum(medium.poles[j], q, omega));
}

Tensor3 medium_tensor(const MediumSpec& medium, float omega, const CellIndex& cell) {
    Tensor3 t{};
    // A fully anisotropic medium stores its nine static entries by rows (row 1, column 2 is entry
    // 5), with no offset per cell. Its poles add to the diagonal only.
    if (medium.all_kinds(KIND_FULLY_ANISOTROPIC)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t[r][c] = static_part(medium.eps_inf[3 * r + c], medium.sigma[3 * r + c], omega);
        const std::size_t q = cell_of(medium, cell);
        for (int j = 0; j < 3; ++j)
            if (!medium.poles[j].empty())
                t[j][j] = add_in_double(t[j][j], negated_pole_sum(medium.poles[j], q, omega));
        return t;
    }
    for (int j = 0; j < 3; ++j) t[j][j] = medium_permittivity(medium, j, omega, cell);
    return t;
}

// The rules run in order of precedence and the first match decides: PEC, the subpixel switch of
// custom media, lossy metals, a low eps_inf, a low real part at omega, and last the dielectric
// method. Moving a rule changes the outcome for pairs that match several. The order of a and b
// matters too, since PEC as a keeps a while PEC as b is partially filled.
AveragingMode averaging_mode(const KernelContext& context, std::uint16_t a, std::uint16_t b, int j,
                             float omega, const CellIndex& cell, bool normal_dominant) {
    const SimulationSpec& spec = context.spec;
    if (a == MEDIUM_PEC) return MODE_TAKE_A;
    if (b == MEDIUM_PEC) return MODE_PARTIAL_PEC;
    const MediumSpec* ma = context.medium(a);
    const MediumSpec* mb = context.medium(b);
    // When a is custom, its own switch for component j settles this rule; the switch of b counts
    // only when a is not custom.
    if (ma != nullptr && context.flags(a).custom) {
        if (!ma->subpixel[j]) return MODE_TAKE_A;
    } else if (mb != nullptr && context.flags(b).custom && !mb->subpixel[j]) {
        return MODE_TAKE_A;
    }
    for (const std::uint16_t code : {a, b}) {
        if (context.medium(code) == nullptr || !context.flags(code).lossy_metal) continue;
        switch (spec.lossy_metal_method) {
        case METHOD_VOLUMETRIC:
            return MODE_LINEAR;
        case METHOD_VOLUMETRIC_STAIRCASE_NORMAL:
            return normal_dominant ? MODE_TAKE_A : MODE_LINEAR;
        // A lossy metal under the surface impedance method must not arrive as a volume-averaged
        // pair.
        case METHOD_SURFACE_IMPEDANCE:
            internal_error();
        default:
            return MODE_TAKE_A;
        }
    }
    // An eps_inf below the threshold forces medium_a whatever the metal method. This must come
    // before the dispersive test, which could choose linear averaging for the same medium.
    for (const MediumSpec* m : {ma, mb}) {
        if (m == nullptr) continue;
        const std::size_t at = static_cast<std::size_t>(j) + 3 * cell_of(*m, cell);
        if (m->eps_inf.size() > at && m->eps_inf[at] < FRACTION_ONE) return MODE_TAKE_A;
    }
    for (const MediumSpec* m : {ma, mb}) {
        // Without poles the real part is just eps_inf, which the loop above has tested. A medium
        // whose poles bring it down to -20 is averaged linearly under METHOD_VOLUMETRIC, but under
        // the staircase-normal method only while the normal is not dominant along j.
        if (m == nullptr || m->poles[j].empty()) continue;
        if (medium_permittivity(*m, j, omega, cell).real() < FRACTION_ONE) {
            if (spec.metal_method == METHOD_VOLUMETRIC) return MODE_LINEAR;
            if (spec.metal_method == METHOD_VOLUMETRIC_STAIRCASE_NORMAL && !normal_dominant)
                return MODE_LINEAR;
            return MODE_TAKE_A;
        }
    }
    switch (spec.dielectric_method) {
    case METHOD_STAIRCASING:
        return MODE_TAKE_A;
    case METHOD_CONTOUR_PATH:
        return MODE_CONTOUR_PATH;
    default:
        return MODE_POLARIZED;
    }
}

// Components 0 to 2 of the record feed the rows of eps and components 3 to 5 the diagonal of mu.
// Each row uses its own record, so the off-diagonal entries of eps need not be symmetric.
void evaluate_cell(const KernelContext& context, const CellRecord& record, float omega,
                   const CellIndex& cell, bool magnetic_rules, CellCoefficients& out) {
    out = CellCoefficients{};
    bool anisotropic = false;
    for (int j = 0; j < 3; ++j)
        anisotropic = anisotropic ||
                      context.flags(record.components[j].medium_a).fully_anisotropic ||
                      context.flags(record.components[j].medium_b).fully_anisotropic;
    const std::array<bool, 3> tensor_rows = anisotropic
                                                ? tensor_rule(context, record, omega, cell, out)
                                                : std::array<bool, 3>{false, false, false};
    for (int j = 0; j < 3; ++j) {
        const ComponentRecord& r = record.components[j];
        if (!tensor_rows[j]) {
            C spread;
            C eps = scalar_value(context, r, j, omega, cell, spread);
            const C kept(1.0f - r.singularity_factor, 0.0f);
            // The singularity factor scales the permittivity down: 4 with a factor of 0.25 becomes
            // 3. The exact conductor value is left alone so that it can still be recognised by
            // comparison.
            if (!(eps.real() == CONDUCTOR_VALUE && eps.imag() == 0.0f)) eps = multiply(eps, kept);
            out.eps(j, j) = eps;
            // The full tensor of a polarized interface: -(eps_arith - eps_harm) n_j n_k off the
            // diagonal of row j.
            if (context.spec.tensor_output && (spread.real() != 0.0f || spread.imag() != 0.0f))
                for (int k = 0; k < 3; ++k)
                    if (k != j)
                        out.eps(j, k) =
                            multiply(multiply(spread, C(-r.normal[j] * r.normal[k], 0.0f)), kept);
        }
        for (int c = 0; c < 3; ++c)
            if (!finite(out.eps(j, c))) internal_error();
    }
    // Without the magnetic rules mu keeps what the reset at the top gave it.
    if (!magnetic_rules) return;
    for (int j = 0; j < 3; ++j) {
        const ComponentRecord& r = record.components[3 + j];
        C mu(1.0f, 0.0f);
        if (r.medium_a == MEDIUM_BACKGROUND) {
            mu = {1.0f, 0.0f};
        } else if (r.medium_a == MEDIUM_PMC) {
            mu = {CONDUCTOR_VALUE, 0.0f};
        } else if (r.impedance_weight > 0.0f && context.flags(r.medium_a).lossy_metal) {
            // The surface term w * (surface_z0 + pole sum) is added to the fill term, and the
            // poles are read at entry 0, whatever the cell. This case is tested before the
            // small-fraction one, so a lossy metal with positive weight keeps its surface term
            // even when the fill fraction is zero.
            const MediumSpec& m = *context.medium(r.medium_a);
            const std::complex<double> p = negated_pole_sum(m.surface_poles, 0, omega);
            const float w = r.impedance_weight;
            mu = {static_cast<float>(r.fill_fraction / (1.0f - r.singularity_factor) +
                                     w * (m.surface_z0 + p.real())),
                  static_cast<float>(w * p.imag())};
        } else if (r.fill_fraction < EPS_ZERO) {
            // A vanishing fraction is written as a conductor instead of as a mu close to zero.
            mu = {CONDUCTOR_VALUE, 0.0f};
        } else {
            // The factor divides here, where it multiplied the permittivity: a fraction of 0.6
            // with a factor of 0.25 gives 0.8. The factor must stay below 1.
            mu = {r.fill_fraction / (1.0f - r.singularity_factor), 0.0f};
        }
        if (!finite(mu)) internal_error();
        out.mu(j, j) = mu;
    }
}

} // namespace orvane
