#include "engine/kernel_context.hpp"

namespace orvane {

KernelContext::KernelContext(const SimulationSpec& spec_, const SamplerSet& samplers_,
                             const OccupancyLattice& lattice_, const YeeGrid& grid_)
    : spec(spec_), samplers(samplers_), lattice(lattice_), grid(grid_),
      media_count_(spec_.media.size()) {
    structures_.reserve(spec.structures.size());
    for (std::size_t s = 0; s < spec.structures.size(); ++s) {
        const StructureSpec& st = *spec.structures[s];
        StructureInfo info;
        info.geometry = st.geometry.get();
        for (int j = 0; j < 3; ++j)
            info.code[j] = spec.structure_code(static_cast<std::int64_t>(s), j);
        info.axis = st.geometry->axis;
        info.is_2d_material = st.geometry->is_2d_material != 0;
        info.fast_queries = st.geometry->fast_queries != 0;
        info.modal_pec_frame = st.modal_pec_frame;
        structures_.push_back(info);
    }
    media_flags_.reserve(media_count_);
    for (const auto& m : spec.media) {
        MediumFlags f;
        f.fully_anisotropic = m->all_kinds(KIND_FULLY_ANISOTROPIC);
        f.lossy_metal = m->all_kinds(KIND_LOSSY_METAL);
        f.custom = m->all_kinds(KIND_CUSTOM);
        media_flags_.push_back(f);
    }
}

} // namespace orvane
