#pragma once

#include "engine/occupancy_lattice.hpp"
#include "engine/probe_cache.hpp"
#include "engine/region_sampler.hpp"
#include "engine/structure_query.hpp"
#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

class ConformalData;
class StructureBins;

// Per medium code: the whole-medium kinds the classification asks about.
struct MediumFlags {
    bool fully_anisotropic = false;
    bool lossy_metal = false;
    bool custom = false;
};

// Read-only inputs of the classification kernels, built once per subdomain stage and shared by
// all worker threads. Structures are reached only through `query`.
class KernelContext {
public:
    const SimulationSpec& spec;
    const SamplerSet& samplers;
    const OccupancyLattice& lattice;
    const YeeGrid& grid;
    const StructureQuery query;
    const ConformalData* const conformal; // the subdomain's conformal metal data, or null
    // The structures near each block of cells, for the exact-geometry averaging; null without it.
    const std::unique_ptr<const StructureBins> bins;

    // `shared_probes`, when given, are probe caches of an earlier context of the same
    // specification (made for `probe_threads()` threads), whose answers stay true; otherwise the
    // context maps caches of its own.
    KernelContext(const SimulationSpec& spec, const SamplerSet& samplers,
                  const OccupancyLattice& lattice, const YeeGrid& grid,
                  const ConformalData* conformal = nullptr, ProbeTables* shared_probes = nullptr);
    ~KernelContext();

    const StructureInfo& structure(std::int32_t s) const { return query.structure(s); }
    // Media-list entry of a code, or null for the special codes.
    const MediumSpec* medium(std::uint16_t code) const {
        return code < media_count_ ? spec.media[code].get() : nullptr;
    }
    MediumFlags flags(std::uint16_t code) const {
        return code < media_count_ ? media_flags_[code] : MediumFlags{};
    }

    // `query.surface(s, q, axis)`, remembered in the calling thread's probe cache: the answer is
    // the fresh query's, bit for bit. Threads of a nested region, and threads beyond those the
    // caches were made for, ask afresh.
    Surface probe_surface(std::int32_t s, const QueryPoint& q, int axis) const;
    // The share of probe_surface calls answered from the caches so far (0 before any).
    double probe_hit_rate() const;
    // The threads a context makes probe caches for.
    static std::size_t probe_threads();

private:
    std::vector<MediumFlags> media_flags_;
    std::size_t media_count_ = 0;
    // One cache per thread of the cell loops, by OpenMP thread number; each thread touches only
    // its own, which is why they may change under a const context.
    std::unique_ptr<ProbeTables> own_probes_;
    ProbeTables& probe_caches_;
};

} // namespace orvane
