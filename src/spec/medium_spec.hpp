#pragma once

#include "common/complex.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

// Component kinds of a medium.
inline constexpr std::uint8_t KIND_MEDIUM = 0;
inline constexpr std::uint8_t KIND_LOSSY_METAL = 1;
inline constexpr std::uint8_t KIND_PEC = 2;
inline constexpr std::uint8_t KIND_PMC = 3;
inline constexpr std::uint8_t KIND_CUSTOM = 4;
inline constexpr std::uint8_t KIND_FULLY_ANISOTROPIC = 5;

// One pole term: one value per cell of the medium's data (one for media of the JSON list).
struct Pole {
    std::vector<Complex32> a;
    std::vector<Complex32> c;
};

// Order of the values in `MediumSpec::nonlinear`.
enum NonlinearField : int {
    NL_NUMITERS,
    NL_FREQ0_SET,
    NL_FREQ0,
    NL_N0_SET,
    NL_N0,
    NL_CHI3,
    NL_N2,
    NL_BETA,
    NL_TAU,
    NL_SIGMA,
    NL_E_E,
    NL_E_H,
    NL_C_E,
    NL_C_H,
    NL_COUNT
};
inline constexpr const char* NONLINEAR_KEYS[NL_COUNT] = {
    "numiters", "freq0_set", "freq0", "n0_set", "n0",  "chi3", "n2",
    "beta",     "tau",       "sigma", "e_e",    "e_h", "c_e",  "c_h"};

// One entry of the media list.
class MediumSpec {
public:
    std::array<std::uint8_t, 3> kind = {KIND_MEDIUM, KIND_MEDIUM, KIND_MEDIUM};
    std::uint32_t subpixel_identifier = 0;
    // 3 values (per component), 9 (tensor) for fully anisotropic media, 3 * cells for custom
    // media (value 3 * q + j).
    std::vector<float> eps_inf = {1.0f, 1.0f, 1.0f};
    std::vector<float> sigma = {0.0f, 0.0f, 0.0f};
    std::array<std::vector<Pole>, 3> poles;
    std::array<bool, 3> subpixel = {true, true, true};
    float surface_z0 = 0.0f;
    std::vector<Pole> surface_poles;
    std::array<float, NL_COUNT> nonlinear = {};

    virtual ~MediumSpec() = default;

    // Position of grid cell (i, j, k) in the medium's per-cell data.
    virtual std::int32_t cell_position(std::int64_t i, std::int64_t j, std::int64_t k) const = 0;

    bool all_kinds(std::uint8_t k) const { return kind[0] == k && kind[1] == k && kind[2] == k; }
    bool any_kind(std::uint8_t k) const { return kind[0] == k || kind[1] == k || kind[2] == k; }
    // Kind 0 everywhere with eps_inf 1, sigma 0, no poles and no nonlinearity.
    bool is_vacuum() const;
};

// A medium of the JSON list: the same values in every cell.
class UniformMediumSpec final : public MediumSpec {
public:
    std::int32_t cell_position(std::int64_t, std::int64_t, std::int64_t) const override {
        return 0;
    }
};

// A spatially varying medium whose data covers a box of cells.
class CustomMediumSpec final : public MediumSpec {
public:
    std::array<std::int32_t, 3> extent = {1, 1, 1};
    std::array<std::int32_t, 3> origin = {0, 0, 0};
    std::array<float, 3> modulation_frequency = {0.0f, 0.0f, 0.0f};
    std::array<std::vector<std::pair<float, float>>, 3> eps_modulation;
    std::array<std::vector<std::pair<float, float>>, 3> sigma_modulation;
    // x min, x max, y min, y max, z min, z max: a cell beyond a set side is moved onto the box.
    std::array<bool, 6> clamp = {false, false, false, false, false, false};

    CustomMediumSpec() { kind = {KIND_CUSTOM, KIND_CUSTOM, KIND_CUSTOM}; }
    // Takes the internal-error exit for a cell outside the (clamped) data box.
    std::int32_t cell_position(std::int64_t i, std::int64_t j, std::int64_t k) const override;
};

} // namespace orvane
