#pragma once

#include "engine/kernel_context.hpp"
#include "engine/memory_guard.hpp"
#include "engine/region_sampler.hpp"
#include "engine/subdomain_output.hpp"
#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// One block per frequency over the window, left uninitialised (see `fill_vacuum`); blocks that
// `output` already holds keep their storage where it is large enough.
void reserve_output(const std::int64_t span[6], std::size_t frequency_count,
                    SubdomainOutput& output, const MemoryProbe& probe = {});
// Vacuum in every cell of the window `span` outside the box [lo, hi) of global cells, filled by
// `thread_count` threads, each the first to touch the pages it fills. Nothing is filled where
// the blocks hold vacuum outside that box already (`OutputBlock::vacuum_outside_of`): storage
// whose last fill was for a box inside this one, the cell loop having written only that box.
void fill_vacuum(SubdomainOutput& output, const std::int64_t span[6], const std::int64_t lo[3],
                 const std::int64_t hi[3], std::uint64_t thread_count);
// One block per frequency with vacuum in every cell of the window.
void allocate_output(const std::int64_t span[6], std::size_t frequency_count,
                     SubdomainOutput& output, const MemoryProbe& probe = {});

// Evaluates cell records into the output blocks of one subdomain. A record is a pure function of
// the cell's media and geometry, and so are its coefficients unless a medium varies from cell to
// cell: each thread keeps the coefficients of the last record it evaluated and copies them for the
// next equal record (the interior of a structure is a run of equal records).
class CoefficientWriter {
public:
    CoefficientWriter(const KernelContext& context, const std::vector<float>& frequencies,
                      std::uint64_t thread_count);
    // Cells go to `output` (one block per frequency), whose cell 0 is global cell `origin`.
    void target(SubdomainOutput& output, const std::int64_t origin[3]);
    // Evaluates the record of global cell (x, y, z) at every frequency, on the thread numbered
    // omp_get_thread_num() (below the thread count).
    void store_cell(std::int64_t x, std::int64_t y, std::int64_t z, const CellRecord& record);

private:
    // What one thread evaluated last; a line of its own, so that threads do not share one.
    struct alignas(64) LastRecord {
        bool valid = false;
        CellRecord record;
    };

    const KernelContext& context_;
    std::vector<float> omega_;
    SubdomainOutput* output_ = nullptr;
    std::int64_t origin_[3] = {0, 0, 0};
    bool magnetic_rules_;
    std::vector<bool> varies_by_cell_;          // by medium code
    std::vector<LastRecord> last_;              // by thread
    std::vector<CellCoefficients> last_values_; // by thread, then frequency

    bool reusable(const CellRecord& record) const;
};

// Wall-clock seconds of the stages of one run_subdomain call. `classify` is the part of `cells`
// spent classifying, summed over the threads of the cell loop; it costs two clock readings per
// cell and is measured only when `time_classify` holds.
struct StageTimes {
    double allocate = 0, rasterize = 0, conformal = 0, cells = 0, classify = 0;
    double write = 0; // in the slab sink, where the write did not overlap the computation
    bool time_classify = true;
};

// Receives the coefficients of a subdomain a slab of x planes at a time, in increasing x.
class SlabSink {
public:
    virtual ~SlabSink() = default;
    // `slab` holds the window's x planes [x0, x1) (counted from its lower x), a block per
    // frequency. The sink may swap it for other storage, which the pipeline then fills next
    // (and reserves anew when its shape differs).
    virtual void take(std::int64_t x0, std::int64_t x1, SubdomainOutput& slab) = 0;
};

// What the subdomains of one run share: their probe caches (see `KernelContext`), and a small
// occupancy lattice's storage, so that a run of many small subdomains maps each once.
struct RunScratch {
    ProbeTables probes{KernelContext::probe_threads()};
    LatticeStorage lattice;
};

// Computes the coefficients of one subdomain window (x0, x1, y0, y1, z0, z1) with parallel
// regions of `thread_count` threads and hands them to `sink` in slabs of at most `slab_planes`
// x planes, the first computed into `slab` (storage that earlier runs may have left, reused
// where it is large enough). `probe` replaces the operating system's figure of the available memory
// for the allocation warnings; `times`, when given, receives the stage timings (and costs nothing
// when not). `scratch`, when given, is what earlier subdomains of the same specification left.
void run_subdomain(const SamplerSet& samplers, std::uint64_t thread_count, const YeeGrid& grid,
                   const SimulationSpec& spec, const std::int64_t window[6],
                   const std::vector<float>& frequencies, SlabSink& sink, std::int64_t slab_planes,
                   SubdomainOutput& slab, const MemoryProbe& probe = {},
                   StageTimes* times = nullptr, RunScratch* scratch = nullptr);

// The same into `output`, the whole window at once.
void run_subdomain(const SamplerSet& samplers, std::uint64_t thread_count, const YeeGrid& grid,
                   const SimulationSpec& spec, const std::int64_t window[6],
                   const std::vector<float>& frequencies, SubdomainOutput& output,
                   const MemoryProbe& probe = {}, StageTimes* times = nullptr);

} // namespace orvane
