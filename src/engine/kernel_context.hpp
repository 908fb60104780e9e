#pragma once

#include "engine/occupancy_lattice.hpp"
#include "engine/records.hpp"
#include "engine/simplex_sampler.hpp"
#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

class ConformalData;

// What the kernels need to know of one structure, gathered once per subdomain.
struct StructureInfo {
    const Geometry* geometry = nullptr;
    std::array<std::uint16_t, 3> code = {MEDIUM_BACKGROUND, MEDIUM_BACKGROUND, MEDIUM_BACKGROUND};
    int axis = 2;
    bool is_2d_material = false;
    bool fast_queries = true;
    bool modal_pec_frame = false;
};

// Per medium code: the whole-medium kinds the classification asks about.
struct MediumFlags {
    bool fully_anisotropic = false;
    bool lossy_metal = false;
    bool custom = false;
};

// Read-only inputs of the classification kernels; shared by all worker threads.
class KernelContext {
public:
    const SimulationSpec& spec;
    const SamplerSet& samplers;
    const OccupancyLattice& lattice;
    const YeeGrid& grid;
    const ConformalData* conformal = nullptr;

    KernelContext(const SimulationSpec& spec, const SamplerSet& samplers,
                  const OccupancyLattice& lattice, const YeeGrid& grid);

    const StructureInfo& structure(std::int32_t s) const {
        return structures_[static_cast<std::size_t>(s)];
    }
    // Media-list entry of a code, or null for the special codes.
    const MediumSpec* medium(std::uint16_t code) const {
        return code < media_count_ ? spec.media[code].get() : nullptr;
    }
    MediumFlags flags(std::uint16_t code) const {
        return code < media_count_ ? media_flags_[code] : MediumFlags{};
    }

private:
    std::vector<StructureInfo> structures_;
    std::vector<MediumFlags> media_flags_;
    std::size_t media_count_ = 0;
};

} // namespace orvane
