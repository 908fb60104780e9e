/*
 * Turns the structures of a simulation window into material coefficients, one block per frequency.
 * The window is rasterized into an occupancy lattice, conformal metal data is derived from it when
 * the specification needs that, and the cells are then worked through in slabs along x. In each
 * slab vacuum is written outside the box the structures touch, every cell inside it is classified
 * into a record, and the writer evaluates that record into the blocks before the sink takes them.
 * Caches and timers hold one slot per thread, picked by the OpenMP thread number, so they must be
 * built for at least as many threads as the cell loop runs.
 */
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
#include <cstring>
#include <memory>
#include <omp.h>
#include <optional>

namespace orvane {

void reserve_output(const std::int64_t span[6], std::size_t frequency_count,
                    SubdomainOutput& output, const MemoryProbe& probe) {
    output.resize(frequency_count);
    for (OutputBlock& block : output) {
        const auto sx = static_cast<std::uint64_t>(span[1] - span[0]);
        const auto sy = static_cast<std::uint64_t>(span[3] - span[2]);
        const auto sz = static_cast<std::uint64_t>(span[5] - span[4]);
        // Asked separately for each block, just before that block's storage is reserved: 10 x 20 x
        // 30 cells count as 6000 entries.
        memory_guard(sx * sy * sz, sizeof(CellCoefficients), probe);
        block.reserve(sx, sy, sz);
    }
}

void fill_vacuum(SubdomainOutput& output, const std::int64_t span[6], const std::int64_t lo[3],
                 const std::int64_t hi[3], std::uint64_t thread_count) {
    // Without frequencies there is no block to read the shape from.
    if (output.empty()) return;
    const OutputBlock& shape = output.front();
    // The box in window coordinates, empty when it misses the window.
    std::int64_t b0[3], b1[3];
    for (int a = 0; a < 3; ++a) {
        b0[a] = std::max(lo[a], span[2 * a]) - span[2 * a];
        b1[a] = std::min(hi[a], span[2 * a + 1]) - span[2 * a];
        // Keeps the range from turning negative: a box ending at 6 in a window from 10 to 20 gives
        // 0 and -4, and the upper end is raised to 0.
        if (b1[a] < b0[a]) b1[a] = b0[a];
    }
    // Storage kept from an earlier slab of this shape may hold vacuum wherever it must already;
    // either way the cell loop then writes the box, outside which the blocks hold vacuum.
    const bool filled = std::all_of(output.begin(), output.end(), [&](const OutputBlock& block) {
        return block.vacuum_outside_of(b0, b1);
    });
    // Marking comes after all blocks have been asked, since the question concerns the box of their
    // previous fill. A single block that fails the test has all of them filled again.
    for (OutputBlock& block : output) block.mark_vacuum_outside(b0, b1);
    if (filled) return;
    const auto sx = static_cast<std::int64_t>(shape.sx), sy = static_cast<std::int64_t>(shape.sy),
               sz = static_cast<std::int64_t>(shape.sz);
    const CellCoefficients vacuum;
    // A thread count of 0 or 1 runs the loop on one thread.
    const int team = thread_count > 1 ? static_cast<int>(thread_count) : 1;
#pragma omp parallel for collapse(2) schedule(static) num_threads(team)
    // Rows are shared out over x and y together, so even a slab of one x plane is split among the
    // threads.
    for (std::int64_t x = 0; x < sx; ++x)
        for (std::int64_t y = 0; y < sy; ++y) {
            // The row's cells below the box and above it; all of them when the box misses it.
            const bool row_in_box = x >= b0[0] && x < b1[0] && y >= b0[1] && y < b1[1];
            // With sz = 10 and a box from 3 to 7, a row through the box fills 0 to 2 and 7 to 9. A
            // row beside it gets 10 for both gaps, so the first loop fills the whole row and the
            // second does nothing.
            const std::int64_t gap0 = row_in_box ? b0[2] : sz, gap1 = row_in_box ? b1[2] : sz;
            // The order is x slowest and z fastest, and must agree with the index in `store_cell`.
            const std::size_t row = static_cast<std::size_t>((x * sy + y) * sz);
            for (OutputBlock& block : output) {
                for (std::int64_t z = 0; z < gap0; ++z)
                    block.store(row + static_cast<std::size_t>(z), vacuum);
                for (std::int64_t z = gap1; z < sz; ++z)
                    block.store(row + static_cast<std::size_t>(z), vacuum);
            }
        }
}

void allocate_output(const std::int64_t span[6], std::size_t frequency_count,
                     SubdomainOutput& output, const MemoryProbe& probe) {
    reserve_output(span, frequency_count, output, probe);
    // A box of no size at the window's lower corner leaves every cell outside it, so the fill
    // covers the whole window.
    const std::int64_t none[3] = {span[0], span[2], span[4]};
    fill_vacuum(output, span, none, none, 1);
}

CoefficientWriter::CoefficientWriter(const KernelContext& context,
                                     const std::vector<float>& frequencies,
                                     std::uint64_t thread_count)
    : context_(context), magnetic_rules_(context.spec.needs_conformal || context.spec.has_pmc),
      last_(std::max<std::uint64_t>(thread_count, 1)),
      last_values_(last_.size() * frequencies.size()) {
    omega_.reserve(frequencies.size());
    // Converted once here, so that `store_cell` can evaluate at the angular frequencies directly.
    for (const float f : frequencies) omega_.push_back(angular_frequency(f));
    varies_by_cell_.reserve(context.spec.media.size());
    // Entries follow the order of the media, so a medium code indexes them. Whatever is not a
    // UniformMediumSpec counts as varying, which costs repeated evaluation but never reuses a
    // value from another cell.
    for (const auto& m : context.spec.media)
        varies_by_cell_.push_back(dynamic_cast<const UniformMediumSpec*>(m.get()) == nullptr);
}

// Keeps only the address of `output`, which must stay alive while cells are stored, but copies the
// origin. It has to be called before the first `store_cell` and again whenever the origin moves,
// as `run_subdomain` does for each slab. The remembered records stay valid across calls, because
// they do not depend on the origin.
void CoefficientWriter::target(SubdomainOutput& output, const std::int64_t origin[3]) {
    output_ = &output;
    std::copy(origin, origin + 3, origin_);
}

// One varying medium on either side of any component is enough to refuse, because its coefficients
// hold only for the cell they were evaluated in. A code without an entry in `varies_by_cell_` does
// not prevent reuse.
bool CoefficientWriter::reusable(const CellRecord& record) const {
    for (const ComponentRecord& c : record.components)
        for (const std::uint16_t code : {c.medium_a, c.medium_b})
            if (code < varies_by_cell_.size() && varies_by_cell_[code]) return false;
    return true;
}

void CoefficientWriter::store_cell(std::int64_t x, std::int64_t y, std::int64_t z,
                                   const CellRecord& record) {
    static_assert(sizeof(CellRecord) == 6 * 32, "records compare as bytes: no padding");
    const CellIndex cell{x, y, z};
    const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
    LastRecord& last = last_[thread];
    // Each thread owns a run of one value per frequency: with 3 frequencies, thread 2 uses entries
    // 6 to 8.
    CellCoefficients* values = last_values_.data() + thread * omega_.size();
    const bool again = last.valid && std::memcmp(&last.record, &record, sizeof(CellRecord)) == 0;
    if (!again) {
        for (std::size_t f = 0; f < omega_.size(); ++f)
            evaluate_cell(context_, record, omega_[f], cell, magnetic_rules_, values[f]);
        // A record that may not be reused is left invalid, so the next cell is evaluated even if
        // its bytes are equal.
        last.valid = reusable(record);
        last.record = record;
    }
    SubdomainOutput& output = *output_;
    const OutputBlock& shape = output.front();
    // For blocks with sy = 4 and sz = 5, a cell at offset (1, 2, 3) from the origin lands at (1 *
    // 4 + 2) * 5 + 3 = 33. The blocks share one shape, so the index serves every frequency.
    const std::size_t at =
        static_cast<std::size_t>((static_cast<std::uint64_t>(x - origin_[0]) * shape.sy +
                                  static_cast<std::uint64_t>(y - origin_[1])) *
                                     shape.sz +
                                 static_cast<std::uint64_t>(z - origin_[2]));
    for (std::size_t f = 0; f < omega_.size(); ++f) output[f].store(at, values[f]);
}

namespace {

using Clock = std::chrono::steady_clock;

// Adds the seconds since the last lap to one stage of the sink, when there is one.
class StageClock {
public:
    explicit StageClock(StageTimes* times)
        : times_(times), last_(times ? Clock::now() : Clock::time_point{}) {}
    // Work between two laps is charged to the stage named by the second one; setting up the writer
    // after the conformal lap, for instance, counts as allocation. Times are added, so a sink used
    // for several calls accumulates them.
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
        // Returns what the callable returns, unchanged, so `store_cells` can use either policy
        // through the same call.
        return f();
    }
};

// Each thread sums its own classification time.
class PerThreadTimer {
public:
    // At least one slot exists, so thread 0 has a valid index even for a count of 0.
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
    // To be called once the parallel loop is over. The sum can exceed the elapsed time: 4 threads
    // classifying for 1 s each add 4 s.
    void add_to(double& sink) const {
        for (const double t : seconds_) sink += t;
    }

private:
    std::vector<double> seconds_;
};

// Whether the SIZE^3 locations from OFFSET on each axis of the 4 x 4 x 4 lattice block of a cell
// (from twice its window index) hold one structure, which `structure` is set to.
template <std::uint64_t OFFSET, std::uint64_t SIZE>
bool block_holds_one(const OccupancyLattice& lattice, const std::int64_t cell[3],
                     std::int32_t& structure) {
    // For cell 7 in a lattice window starting at 5 the block starts at location 4; OFFSET 1 with
    // SIZE 2 then covers 5 and 6, leaving out one location on each side.
    const auto l = [&](int a) {
        return static_cast<std::uint64_t>(2 * (cell[a] - lattice.window[2 * a])) + OFFSET;
    };
    // Set even when the result is false, where it only names the structure at the first location.
    structure = lattice.at(lattice.flat_index(l(0), l(1), l(2)));
    for (std::uint64_t dx = 0; dx < SIZE; ++dx)
        for (std::uint64_t dy = 0; dy < SIZE; ++dy) {
            // Locations along z are adjacent in the flat index, so one index serves the whole row.
            const std::size_t row = lattice.flat_index(l(0) + dx, l(1) + dy, l(2));
            for (std::size_t dz = 0; dz < SIZE; ++dz)
                if (lattice.at(row + dz) != structure) return false;
        }
    return true;
}

// Cells inside one structure. Every stencil point of a cell's components lies in the 4 x 4 x 4
// lattice block from twice the cell's window index; when the whole block holds one structure,
// every component is uniform and, without conformal metal or the exact geometry, its record
// depends on that structure alone. Each thread keeps the record of the last such structure.
class UniformCells {
public:
    UniformCells(const KernelContext& context, std::uint64_t thread_count)
        : lattice_(context.lattice),
          enabled_(!context.spec.needs_conformal && !context.spec.exact_geometry),
          last_(std::max<std::uint64_t>(thread_count, 1)) {}

    template <typename Classify>
    CellRecord record(const std::int64_t cell[3], Classify&& classify) {
        std::int32_t structure;
        // When the shortcut is disabled the block test is skipped and `structure` stays unset,
        // which is harmless because this path never reads it.
        if (!enabled_ || !uniform_block(cell, structure)) return classify();
        Last& last = last_[static_cast<std::size_t>(omp_get_thread_num())];
        // Only the latest structure is remembered: a run of cells in structure 3 is classified
        // once, and coming back to 3 after structure 5 classifies again.
        if (!last.valid || last.structure != structure) {
            last.record = classify();
            last.structure = structure;
            last.valid = true;
        }
        return last.record;
    }

private:
    // The alignment gives each thread's slot cache lines of its own on the usual 64-byte lines, so
    // writes by one thread do not slow down the others.
    struct alignas(64) Last {
        bool valid = false;
        std::int32_t structure = 0;
        CellRecord record;
    };

    bool uniform_block(const std::int64_t cell[3], std::int32_t& structure) const {
        return block_holds_one<0, 4>(lattice_, cell, structure);
    }

    const OccupancyLattice& lattice_;
    const bool enabled_;
    std::vector<Last> last_; // by thread
};

// The estimated cost of a row of cells, for sharing the rows among the threads: a cell whose
// block's central 2 x 2 x 2 locations hold more than one structure (an interface runs through
// it) counts as many uniform ones, which take a fraction of its time.
class CellRowWeight {
public:
    explicit CellRowWeight(const OccupancyLattice& lattice) : lattice_(lattice) {}

    double operator()(const std::int64_t first[3], int axis, std::int64_t length) const {
        constexpr double INTERFACE = 64.0;
        // A row of 100 cells with 3 interface cells weighs 100 + 3 * 64 = 292.
        double weight = static_cast<double>(length);
        std::int64_t cell[3] = {first[0], first[1], first[2]};
        for (std::int64_t k = 0; k < length; ++k, ++cell[axis])
            if (!central_uniform(cell)) weight += INTERFACE;
        return weight;
    }

private:
    bool central_uniform(const std::int64_t cell[3]) const {
        std::int32_t structure;
        return block_holds_one<1, 2>(lattice_, cell, structure);
    }

    const OccupancyLattice& lattice_;
};

// Classifies every cell of the box [lo, hi) and stores its coefficients.
template <typename Timer>
void store_cells(const std::int64_t lo[3], const std::int64_t hi[3], std::uint64_t thread_count,
                 const KernelContext& context, CoefficientWriter& writer, UniformCells& uniform,
                 Timer& timer) {
    const CellRowWeight weight(context.lattice);
    for_each_in_box_balanced(
        lo, hi, thread_count, thread_count > 1, weight, [&](const std::int64_t cell[3]) {
            // The classifier is passed as a callable so that `UniformCells` can leave it out. The
            // measured time therefore includes the block test, but not the evaluation and storing
            // below.
            const CellRecord record = timer.measure(
                [&] { return uniform.record(cell, [&] { return classify_cell(cell, context); }); });
            writer.store_cell(cell[0], cell[1], cell[2], record);
        });
}

} // namespace

void run_subdomain(const SamplerSet& samplers, std::uint64_t thread_count, const YeeGrid& grid,
                   const SimulationSpec& spec, const std::int64_t window[6],
                   const std::vector<float>& frequencies, SlabSink& sink, std::int64_t slab_planes,
                   SubdomainOutput& slab, const MemoryProbe& probe, StageTimes* times,
                   RunScratch* scratch) {
    StageClock clock(times);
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
    // A window of 10 cells counts 24 locations on an axis; the block of its last cell ends at 2 *
    // 9 + 3 = 21.
    for (int a = 0; a < 3; ++a)
        entries *=
            static_cast<std::uint64_t>(2 * (lattice_window[2 * a + 1] - lattice_window[2 * a]) + 4);
    memory_guard(entries, sizeof(std::int32_t), probe);
    std::optional<OccupancyLattice> lattice_storage;
    // The optional lets the constructor be chosen at run time without copying a lattice; the
    // reference points to the object inside it.
    OccupancyLattice& lattice = scratch != nullptr
                                    ? lattice_storage.emplace(lattice_window, scratch->lattice)
                                    : lattice_storage.emplace(lattice_window);
    rasterize(lattice, grid, spec, thread_count,
              frames_later ? RasterPass::ALL_BUT_FRAMES : RasterPass::ALL);
    clock.lap(&StageTimes::rasterize);

    std::unique_ptr<ConformalData> conformal;
    if (spec.needs_conformal) {
        // This context carries no conformal data, since that is what the steps below compute; the
        // cell loop gets a second context that does.
        const KernelContext metal_context(spec, samplers, lattice, grid, nullptr,
                                          scratch != nullptr ? &scratch->probes : nullptr);
        conformal = std::make_unique<ConformalData>(window, probe);
        if (edge_correction && !frequencies.empty()) {
            // The singularity is computed for one frequency only, the mean of the first and last
            // entries: 1 and 3 give 2, and a single entry gives itself.
            const float middle = (frequencies.front() + frequencies.back()) * 0.5f;
            compute_edge_singularity(metal_context, *conformal, thread_count, middle);
            // The edge singularity has been computed on a lattice without the frames; they are
            // added now, before the face computation and the cell loop read it.
            if (frames_later) rasterize(lattice, grid, spec, thread_count, RasterPass::FRAMES_ONLY);
        }
        compute_conformal_faces(metal_context, *conformal, thread_count);
        apply_stability_limit(metal_context, *conformal);
        unify_edge_values(metal_context, *conformal);
    }
    clock.lap(&StageTimes::conformal);

    const std::int64_t lower[3] = {window[0], window[2], window[4]};
    const std::int64_t upper[3] = {window[1], window[3], window[5]};
    std::int64_t lo[3], hi[3];
    // Taken after the last rasterization, so that the box reflects the final lattice. The cell
    // loop visits only this box.
    lattice.touched_box(lower, upper, lo, hi);
    const KernelContext context(spec, samplers, lattice, grid, conformal.get(),
                                scratch != nullptr ? &scratch->probes : nullptr);
    CoefficientWriter writer(context, frequencies, thread_count);
    // The policy is chosen once, outside the loop: without a sink no clock is read per cell.
    const bool timed = times != nullptr && times->time_classify;
    Untimed untimed;
    PerThreadTimer timer(timed ? thread_count : 0);
    // Like the writer, this lives outside the slab loop, so remembered records carry over from one
    // slab to the next.
    UniformCells uniform(context, thread_count);

    // A step of zero or less would keep the loop below from advancing.
    const std::int64_t planes = std::max<std::int64_t>(slab_planes, 1);
    const auto sy = static_cast<std::uint64_t>(window[3] - window[2]);
    const auto sz = static_cast<std::uint64_t>(window[5] - window[4]);
    for (std::int64_t x0 = window[0]; x0 < window[1]; x0 += planes) {
        // A window from 0 to 10 in steps of 4 gives the slabs 0 to 4, 4 to 8 and 8 to 10.
        const std::int64_t x1 = std::min(window[1], x0 + planes);
        const std::int64_t span[6] = {x0, x1, window[2], window[3], window[4], window[5]};
        // The shape can change at a shorter last slab or when the sink has swapped in other
        // storage, so it is checked on every pass.
        if (slab.size() != frequencies.size() ||
            std::any_of(slab.begin(), slab.end(), [&](const OutputBlock& b) {
                return !b.has_shape(static_cast<std::uint64_t>(x1 - x0), sy, sz);
            }))
            reserve_output(span, frequencies.size(), slab, probe);
        // Every cell of the processing box is stored by the cell loop; the rest is vacuum.
        fill_vacuum(slab, span, lo, hi, thread_count);
        clock.lap(&StageTimes::allocate);

        const std::int64_t origin[3] = {x0, window[2], window[4]};
        writer.target(slab, origin);
        // Only x needs clipping, because a slab spans the full y and z range of the window: a box
        // from 3 to 9 in x becomes 4 to 8 in the slab from 4 to 8.
        const std::int64_t box_lo[3] = {std::max(lo[0], x0), lo[1], lo[2]};
        const std::int64_t box_hi[3] = {std::min(hi[0], x1), hi[1], hi[2]};
        if (timed)
            store_cells(box_lo, box_hi, thread_count, context, writer, uniform, timer);
        else
            store_cells(box_lo, box_hi, thread_count, context, writer, uniform, untimed);
        clock.lap(&StageTimes::cells);
        // Planes are passed relative to the window: for one starting at 100, the slab from 104 to
        // 108 is announced as 4 to 8.
        sink.take(x0 - window[0], x1 - window[0], slab);
        clock.lap(&StageTimes::write);
    }
    if (timed) timer.add_to(times->classify);
}

void run_subdomain(const SamplerSet& samplers, std::uint64_t thread_count, const YeeGrid& grid,
                   const SimulationSpec& spec, const std::int64_t window[6],
                   const std::vector<float>& frequencies, SubdomainOutput& output,
                   const MemoryProbe& probe, StageTimes* times) {
    // One slab of the whole window, kept as the output.
    struct Keep final : SlabSink {
        SubdomainOutput& output;
        explicit Keep(SubdomainOutput& out) : output(out) {}
        void take(std::int64_t, std::int64_t, SubdomainOutput& slab) override {
            // Swapping hands over the blocks without copying any coefficients.
            std::swap(output, slab);
        }
    } keep(output);
    output.clear();
    const std::int64_t planes = window[1] - window[0];
    SubdomainOutput slab;
    run_subdomain(samplers, thread_count, grid, spec, window, frequencies, keep, planes, slab,
                  probe, times);
    // With no x planes the slab loop never runs and the sink is never called, so the blocks, one
    // per frequency, are made here.
    if (planes <= 0) reserve_output(window, frequencies.size(), output, probe);
}

} // namespace orvane
