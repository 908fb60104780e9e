#pragma once

#include "common/complex.hpp"
#include "common/medium_codes.hpp"

#include <array>
#include <cstdint>

namespace orvane {

// Classification of one field component of one cell.
struct ComponentRecord {
    float fill_fraction = 0.0f;    // share of medium_b in the averaging volume
    float contour_fraction = 0.0f; // share of medium_b along the component's edge
    std::array<float, 3> normal = {0.0f, 0.0f, 0.0f}; // points out of medium_b's region
    std::uint16_t medium_a = MEDIUM_BACKGROUND;
    std::uint16_t medium_b = MEDIUM_NONE;
    float impedance_weight = 0.0f;
    float singularity_factor = 0.0f;
};

// Components in the order Ex, Ey, Ez, Hx, Hy, Hz.
struct CellRecord {
    std::array<ComponentRecord, 6> components;
};

// Permittivity tensor (row-major) then permeability tensor of one cell at one frequency.
struct CellCoefficients {
    std::array<Complex32, 18> values = vacuum();

    static constexpr std::array<Complex32, 18> vacuum() {
        std::array<Complex32, 18> v{};
        for (int t = 0; t < 2; ++t)
            for (int d = 0; d < 3; ++d) v[9 * t + 4 * d] = Complex32(1.0f, 0.0f);
        return v;
    }
    Complex32& eps(int row, int col) { return values[3 * row + col]; }
    Complex32& mu(int row, int col) { return values[9 + 3 * row + col]; }
    const Complex32& eps(int row, int col) const { return values[3 * row + col]; }
    const Complex32& mu(int row, int col) const { return values[9 + 3 * row + col]; }
};

static_assert(sizeof(CellCoefficients) == 144, "cell coefficients are 18 complex float32");

} // namespace orvane
