#include "engine/pipeline.hpp"

#include "engine/classify.hpp"
#include "engine/material.hpp"
#include "engine/rasterize.hpp"

#include <algorithm>
#include <omp.h>

namespace orvane {

void allocate_output(const std::int64_t span[6], std::size_t frequency_count,
                     SubdomainOutput& output) {
    output.clear();
    output.resize(frequency_count);
    for (OutputBlock& block : output) {
        block.sx = static_cast<std::uint64_t>(span[1] - span[0]);
        block.sy = static_cast<std::uint64_t>(span[3] - span[2]);
        block.sz = static_cast<std::uint64_t>(span[5] - span[4]);
        block.cells.assign(static_cast<std::size_t>(block.sx * block.sy * block.sz),
                           CellCoefficients{});
    }
}

CoefficientWriter::CoefficientWriter(const KernelContext& context,
                                     const std::vector<float>& frequencies, SubdomainOutput& output,
                                     const std::int64_t origin[3])
    : context_(context), output_(output), origin_{origin[0], origin[1], origin[2]},
      magnetic_rules_(context.spec.needs_conformal || context.spec.has_pmc) {
    omega_.reserve(frequencies.size());
    for (const float f : frequencies) omega_.push_back(angular_frequency(f));
}

void CoefficientWriter::store_cell(std::int64_t x, std::int64_t y, std::int64_t z,
                                   const CellRecord& record) {
    const CellIndex cell{x, y, z};
    for (std::size_t f = 0; f < omega_.size(); ++f) {
        OutputBlock& block = output_[f];
        const std::size_t at =
            static_cast<std::size_t>((static_cast<std::uint64_t>(x - origin_[0]) * block.sy +
                                      static_cast<std::uint64_t>(y - origin_[1])) *
                                         block.sz +
                                     static_cast<std::uint64_t>(z - origin_[2]));
        evaluate_cell(context_, record, omega_[f], cell, magnetic_rules_, block.cells[at]);
    }
}

std::array<int, 3> loop_axes(const std::int64_t extent[3]) {
    int v;
    if (extent[0] > extent[1] && extent[0] > extent[2])
        v = 0;
    else if (extent[1] > extent[2])
        v = 1;
    else
        v = 2;
    return {v, (v + 1) % 3, (v + 2) % 3};
}

namespace {

// Runs body(cell) over the box [lo, hi) with the collapsed (v, u) loops shared dynamically
// among the team and the r loop serial inside each iteration.
template <typename Body>
void for_each_cell(const std::int64_t lo[3], const std::int64_t hi[3], std::uint64_t threads,
                   bool parallel, Body&& body) {
    const std::int64_t extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    if (extent[0] <= 0 || extent[1] <= 0 || extent[2] <= 0) return;
    const std::array<int, 3> axes = loop_axes(extent);
    const int v = axes[0], u = axes[1], r = axes[2];
    omp_set_num_threads(static_cast<int>(parallel ? threads : 1));
#pragma omp parallel for collapse(2) schedule(dynamic, 1) if (parallel)
    for (std::int64_t a = lo[v]; a < hi[v]; ++a)
        for (std::int64_t b = lo[u]; b < hi[u]; ++b)
            for (std::int64_t c = lo[r]; c < hi[r]; ++c) {
                std::int64_t cell[3];
                cell[v] = a;
                cell[u] = b;
                cell[r] = c;
                body(cell);
            }
}

} // namespace

void run_subdomain(const SamplerSet& samplers, std::uint64_t thread_count, const YeeGrid& grid,
                   SimulationSpec& spec, const std::int64_t window[6],
                   const std::vector<float>& frequencies, SubdomainOutput& output) {
    allocate_output(window, frequencies.size(), output);

    OccupancyLattice lattice(window);
    rasterize(lattice, grid, spec, thread_count, RasterPass::ALL);

    const KernelContext context(spec, samplers, lattice, grid);
    const std::int64_t origin[3] = {window[0], window[2], window[4]};
    CoefficientWriter writer(context, frequencies, output, origin);

    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max<std::int64_t>(
            window[2 * a],
            static_cast<std::int64_t>(std::min<std::uint64_t>(lattice.touched_lo[a], INT64_MAX)));
        hi[a] = std::min<std::int64_t>(window[2 * a + 1],
                                       static_cast<std::int64_t>(lattice.touched_hi[a]));
    }
    for_each_cell(lo, hi, thread_count, thread_count > 1, [&](const std::int64_t cell[3]) {
        const std::int64_t local[3] = {cell[0] - origin[0], cell[1] - origin[1],
                                       cell[2] - origin[2]};
        const CellRecord record = classify_cell(local, context);
        writer.store_cell(cell[0], cell[1], cell[2], record);
    });
}

} // namespace orvane
