#pragma once

#include "engine/complex_math.hpp"
#include "engine/kernel_context.hpp"
#include "engine/records.hpp"

#include <cstdint>

namespace orvane {

// The cell whose material is evaluated (custom media look up their data there).
struct CellIndex {
    std::int64_t i, j, k;
};

// The permittivity assigned to PEC (and the permeability of PMC and closed faces).
inline constexpr float CONDUCTOR_VALUE = -1.0e8f;

// Angular frequency 2 pi f, rounded to float32.
float angular_frequency(float frequency);

// eps_inf + i sigma / (omega eps0) minus the pole terms of component j.
Complex32 medium_permittivity(const MediumSpec& medium, int j, float omega, const CellIndex& cell);
// The 3x3 tensor: the nine values of a fully anisotropic medium, else the diagonal.
Tensor3 medium_tensor(const MediumSpec& medium, float omega, const CellIndex& cell);
// Minus the sum of the pole terms c / (a_re + i (a_im + w)) + conj(c) / (a_re + i (w - a_im)), in
// double: what the poles add to the permittivity (and to a surface impedance).
std::complex<double> negated_pole_sum(const std::vector<Pole>& poles, std::size_t q, float omega);

enum AveragingMode : int {
    MODE_TAKE_A = 0,
    MODE_LINEAR = 1,
    MODE_POLARIZED = 3,
    MODE_CONTOUR_PATH = 4,
    MODE_PARTIAL_PEC = 5
};

AveragingMode averaging_mode(const KernelContext& context, std::uint16_t a, std::uint16_t b, int j,
                             float omega, const CellIndex& cell, bool normal_dominant);

// Coefficients of one cell at one frequency.
void evaluate_cell(const KernelContext& context, const CellRecord& record, float omega,
                   const CellIndex& cell, bool magnetic_rules, CellCoefficients& out);

} // namespace orvane
