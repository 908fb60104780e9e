#include "engine/pipeline.hpp"

#include "engine/classify.hpp"
#include "engine/conformal_data.hpp"
#include "engine/conformal_faces.hpp"
#include "engine/edge_singularity.hpp"
#include "engine/material.hpp"
#include "engine/parallel.hpp"
#include "engine/rasterize.hpp"
#include "engine/stability_limit.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <omp.h>

namespace orvane {

void allocate_output(const std::int64_t span[6], std::size_t frequency_count,
                     SubdomainOutput& output, const MemoryProbe& probe) {
    output.clear();
    output.resize(frequency_count);
    for (OutputBlock& block : output) {
        block.sx = static_cast<std::uint64_t>(span[1] - span[0]);
        block.sy = static_cast<std::uint64_t>(span[3] - span[2]);
        block.sz = static_cast<std::uint64_t>(span[5] - span[4]);
        memory_guard(block.sx * block.sy * block.sz, sizeof(CellCoefficients), probe);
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

namespace {

using Clock = std::chrono::steady_clock;

// Adds the seconds since the last lap to one stage of the sink, when there is one.
class StageClock {
public:
    explicit StageClock(StageTimes* times)
        : times_(times), last_(times ? Clock::now() : Clock::time_point{}) {}
    void lap(double StageTimes::*stage) {
        if (!times_) return;
        const Clock::time_point now = Clock::now();
        times_->*stage += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    StageTimes* times_;
    Clock::time_point last_;
};

// Timing policies of the cell loop: how one classification is run.
struct Untimed {
    template <typename F>
    decltype(auto) measure(F&& f) {
        return f();
    }
};

// Each thread sums its own classification time.
class PerThreadTimer {
public:
    explicit PerThreadTimer(std::uint64_t thread_count)
        : seconds_(std::max<std::uint64_t>(thread_count, 1), 0.0) {}
    template <typename F>
    auto measure(F&& f) {
        const Clock::time_point t0 = Clock::now();
        auto result = f();
        seconds_[static_cast<std::size_t>(omp_get_thread_num())] +=
            std::chrono::duration<double>(Clock::now() - t0).count();
        return result;
    }
    void add_to(double& sink) const {
        for (const double t : seconds_) sink += t;
    }

private:
    std::vector<double> seconds_;
};

// Classifies every cell of the box [lo, hi) and stores its coefficients.
template <typename Timer>
void store_cells(const std::int64_t lo[3], const std::int64_t hi[3], std::uint64_t thread_count,
                 const KernelContext& context, CoefficientWriter& writer, Timer& timer) {
    for_each_in_box(lo, hi, thread_count, thread_count > 1, [&](const std::int64_t cell[3]) {
        const CellRecord record = timer.measure([&] { return classify_cell(cell, context); });
        writer.store_cell(cell[0], cell[1], cell[2], record);
    });
}

} // namespace

void run_subdomain(const SamplerSet& samplers, std::uint64_t thread_count, const YeeGrid& grid,
                   const SimulationSpec& spec, const std::int64_t window[6],
                   const std::vector<float>& frequencies, SubdomainOutput& output,
                   const MemoryProbe& probe, StageTimes* times) {
    StageClock clock(times);
    allocate_output(window, frequencies.size(), output, probe);
    clock.lap(&StageTimes::allocate);

    const bool edge_correction = spec.pec_edge_correction || spec.lossy_metal_edge_correction;
    bool any_frame = false;
    for (const auto& s : spec.structures) any_frame = any_frame || s->modal_pec_frame;
    const bool frames_later = spec.needs_conformal && any_frame && edge_correction;

    // Conformal metal also needs the locations one step beyond the window on each side.
    std::int64_t lattice_window[6];
    if (spec.needs_conformal)
        conformal_lattice_window(window, grid, lattice_window);
    else
        std::copy(window, window + 6, lattice_window);
    std::uint64_t entries = 1;
    for (int a = 0; a < 3; ++a)
        entries *=
            static_cast<std::uint64_t>(2 * (lattice_window[2 * a + 1] - lattice_window[2 * a]) + 4);
    memory_guard(entries, sizeof(std::int32_t), probe);
    OccupancyLattice lattice(lattice_window);
    rasterize(lattice, grid, spec, thread_count,
              frames_later ? RasterPass::ALL_BUT_FRAMES : RasterPass::ALL);
    clock.lap(&StageTimes::rasterize);

    std::unique_ptr<ConformalData> conformal;
    if (spec.needs_conformal) {
        const KernelContext metal_context(spec, samplers, lattice, grid);
        conformal = std::make_unique<ConformalData>(window, probe);
        if (edge_correction && !frequencies.empty()) {
            const float middle = (frequencies.front() + frequencies.back()) * 0.5f;
            compute_edge_singularity(metal_context, *conformal, thread_count, middle);
            if (frames_later) rasterize(lattice, grid, spec, thread_count, RasterPass::FRAMES_ONLY);
        }
        compute_conformal_faces(metal_context, *conformal, thread_count);
        apply_stability_limit(metal_context, *conformal);
        unify_edge_values(metal_context, *conformal);
    }
    clock.lap(&StageTimes::conformal);

    const KernelContext context(spec, samplers, lattice, grid, conformal.get());

    const std::int64_t origin[3] = {window[0], window[2], window[4]};
    CoefficientWriter writer(context, frequencies, output, origin);
    const std::int64_t lower[3] = {window[0], window[2], window[4]};
    const std::int64_t upper[3] = {window[1], window[3], window[5]};
    std::int64_t lo[3], hi[3];
    lattice.touched_box(lower, upper, lo, hi);
    // The policy is chosen once, outside the loop: without a sink no clock is read per cell.
    if (times == nullptr) {
        Untimed untimed;
        store_cells(lo, hi, thread_count, context, writer, untimed);
        return;
    }
    PerThreadTimer timer(thread_count);
    store_cells(lo, hi, thread_count, context, writer, timer);
    clock.lap(&StageTimes::cells);
    timer.add_to(times->classify);
}

} // namespace orvane
