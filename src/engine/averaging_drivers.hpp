#pragma once

#include "engine/classify.hpp"
#include "engine/simplex_sampler.hpp"

namespace orvane {

// World positions of the stencil points: `unclamped` as on the grid, `query` after the
// clip-bounds clamp and periodic wrap (where geometries are asked).
struct StencilPositions {
    Vec3 query[BOX_SIZE];
    Vec3 unclamped[BOX_SIZE];
};

// The points of one region, as box numbers in the sampler's record order; the normal probes of
// scheme 0 look at the first `probes` of them.
struct RegionPoints {
    const int* points;
    int count;
    int probes;
};

// The records, codes and candidate list of one region, ready for a sampler.
struct RegionInput {
    ProbeRecord records[BOX_SIZE];
    std::uint16_t codes[BOX_SIZE];
    Candidate candidates[BOX_SIZE];
    int count = 0;
    int k_star = 0;
    int axis = 0;
    bool complex = false;
    std::uint16_t target = MEDIUM_NONE; // MEDIUM_NONE: the top structure's medium

    RegionContext context(const SimulationSpec& spec) const {
        return {spec, codes, candidates, axis, complex, target};
    }
};

// Structure-count check, normal probes and records of `region` for the structure `winner`,
// whose geometry gives the records' normals and distances. The share is that of the top
// structure's medium, or of `target` when given.
RegionInput prepare_region(const StencilState& stencil, const StencilPositions& positions,
                           const RegionPoints& region, int k_star, std::int32_t winner,
                           const KernelContext& context, std::uint16_t target = MEDIUM_NONE);

// Share of `region` that belongs to the medium of structure `winner`, and the interface normal
// out of it. `k_star` is the position in the region of the highest-priority point.
RegionAverage run_averaging_driver(const SimplexSampler& sampler, const StencilState& stencil,
                                   const StencilPositions& positions, const RegionPoints& region,
                                   int k_star, std::int32_t winner, const KernelContext& context);

} // namespace orvane
