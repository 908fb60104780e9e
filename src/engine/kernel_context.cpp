#include "engine/kernel_context.hpp"

#include "engine/structure_bins.hpp"

namespace orvane {

KernelContext::KernelContext(const SimulationSpec& spec_, const SamplerSet& samplers_,
                             const OccupancyLattice& lattice_, const YeeGrid& grid_,
                             const ConformalData* conformal_)
    : spec(spec_), samplers(samplers_), lattice(lattice_), grid(grid_), query(spec_),
      conformal(conformal_),
      bins(spec_.exact_geometry
               ? std::make_unique<const StructureBins>(spec_, grid_, lattice_.window)
               : nullptr),
      media_count_(spec_.media.size()) {
    media_flags_.reserve(media_count_);
    for (const auto& m : spec.media) {
        MediumFlags f;
        f.fully_anisotropic = m->all_kinds(KIND_FULLY_ANISOTROPIC);
        f.lossy_metal = m->all_kinds(KIND_LOSSY_METAL);
        f.custom = m->all_kinds(KIND_CUSTOM);
        media_flags_.push_back(f);
    }
}

KernelContext::~KernelContext() = default;

} // namespace orvane
