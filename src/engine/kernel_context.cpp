/*
 * Gathers the read-only inputs that worker threads share and answers signed-distance queries
 * through one cache per thread. The constructor reduces each medium to flags indexed by its code
 * and binds either the caller's probe tables or tables of its own. probe_surface then picks the
 * table by OpenMP thread number, so it takes no lock, and the hits and misses it counts feed
 * probe_hit_rate.
 */
#include "engine/kernel_context.hpp"

#include "engine/structure_bins.hpp"

#include <algorithm>

#include <omp.h>

namespace orvane {

// probe_caches_ may refer to *own_probes_, so own_probes_ must stay declared ahead of it. Shared
// tables are held by reference and must outlive the context.
KernelContext::KernelContext(const SimulationSpec& spec_, const SamplerSet& samplers_,
                             const OccupancyLattice& lattice_, const YeeGrid& grid_,
                             const ConformalData* conformal_, ProbeTables* shared_probes)
    : spec(spec_), samplers(samplers_), lattice(lattice_), grid(grid_), query(spec_),
      conformal(conformal_),
      bins(spec_.exact_geometry
               ? std::make_unique<const StructureBins>(spec_, grid_, lattice_.window)
               : nullptr),
      media_count_(spec_.media.size()),
      own_probes_(shared_probes != nullptr ? nullptr
                                           : std::make_unique<ProbeTables>(probe_threads())),
      probe_caches_(shared_probes != nullptr ? *shared_probes : *own_probes_) {
    media_flags_.reserve(media_count_);
    for (const auto& m : spec.media) {
        MediumFlags f;
        f.fully_anisotropic = m->all_kinds(KIND_FULLY_ANISOTROPIC);
        f.lossy_metal = m->all_kinds(KIND_LOSSY_METAL);
        f.custom = m->all_kinds(KIND_CUSTOM);
        media_flags_.push_back(f);
    }
}

Surface KernelContext::probe_surface(std::int32_t s, const QueryPoint& q, int axis) const {
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
    // Thread numbers restart at 0 in each nested team, so two inner threads could otherwise land
    // on the same cache.
    if (omp_get_level() > 1 || thread >= probe_caches_.size()) return query.surface(s, q, axis);
    ProbeCache& cache = probe_caches_[thread];
    cache.map_pages();
    // The query depends on the axis only through this rule (StructureQuery::surface), so that
    // components along different axes share their answers.
    const bool sheet = axis != NO_SHEET && structure(s).axis != axis;
    ProbeCache::Slot& slot = cache.slot(s, q.position, sheet);
    Surface answer;
    if (ProbeCache::answers(slot, s, q.position, sheet, answer)) {
        ++cache.hits;
        return answer;
    }
    ++cache.misses;
    answer = query.surface(s, q, axis);
    ProbeCache::keep(slot, s, q.position, sheet, answer);
    return answer;
}

double KernelContext::probe_hit_rate() const {
    double hits = 0.0, all = 0.0;
    for (const ProbeCache& c : probe_caches_) {
        hits += static_cast<double>(c.hits);
        all += static_cast<double>(c.hits + c.misses);
    }
    return all > 0.0 ? hits / all : 0.0;
}

std::size_t KernelContext::probe_threads() {
    return static_cast<std::size_t>(std::max({1, omp_get_max_threads(), omp_get_num_procs()}));
}

// Defined here because the header only forward-declares StructureBins, and unique_ptr needs the
// complete type to delete it.
KernelContext::~KernelContext() = default;

} // namespace orvane
