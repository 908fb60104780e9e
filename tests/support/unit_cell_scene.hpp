#pragma once

#include "common/complex.hpp"
#include "engine/subdomain_output.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>

namespace orvane::test {

// The coefficients of one run of a specification document over a grid of unit cells from the
// origin: the document's simulation bounds become [0, cells], and the whole grid is one
// subdomain, at one frequency.
class UnitCellScene {
public:
    UnitCellScene(nlohmann::json doc, std::array<int, 3> cells, int scheme,
                  float frequency = 2e14f);

    Complex32 eps(int x, int y, int z, int j) const { return at(x, y, z).eps(j, j); }
    Complex32 mu(int x, int y, int z, int j) const { return at(x, y, z).mu(j, j); }
    bool loaded() const { return loaded_; }

private:
    CellCoefficients at(int x, int y, int z) const;

    std::array<int, 3> cells_;
    bool loaded_ = false;
    SubdomainOutput out_;
};

// A "Box" geometry object from lo to hi, and the same as a "struct_list" entry.
nlohmann::json box_geometry(std::array<double, 3> lo, std::array<double, 3> hi);
nlohmann::json box_entry(std::array<double, 3> lo, std::array<double, 3> hi, int mat_index,
                         int str_index = 0);

// A "Medium" entry of one permittivity.
nlohmann::json dielectric(double permittivity);

} // namespace orvane::test
