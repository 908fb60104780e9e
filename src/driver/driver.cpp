#include "driver/driver.hpp"

#include "common/internal_error.hpp"
#include "driver/hdf5_io.hpp"
#include "driver/run_settings.hpp"
#include "driver/run_writer.hpp"
#include "engine/memory_guard.hpp"
#include "engine/pipeline.hpp"
#include "engine/yee_grid.hpp"
#include "spec/spec_loader.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace orvane {

namespace {

// Scheme text as the C library reads a decimal number; anything but 0, 1 or 2 is an error.
std::int32_t parse_scheme(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value < 0 || value > 2) internal_error();
    return static_cast<std::int32_t>(value);
}

void check_spans(const std::vector<Subdomain>& subdomains, const YeeGrid& grid) {
    for (const Subdomain& s : subdomains)
        for (int a = 0; a < 3; ++a) {
            const std::int64_t lo = s.span[2 * a], hi = s.span[2 * a + 1];
            if (lo < 0 || hi < lo || static_cast<std::uint64_t>(hi) > grid.n[a]) internal_error();
        }
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "%.6f" of a duration, as the stage-times lines give it.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// x planes per slab: about 8 MB of coefficients, or a tenth of the subdomain's when that is
// less, so that the two slab buffers stay small beside the output; and at least 2 MB per
// frequency (or a tenth of a frequency's output when that is less), so that each write (one per
// frequency and dataset) stays large where the output is; at least one plane.
std::int64_t slab_planes(const Subdomain& subdomain) {
    const auto& s = subdomain.span;
    const double plane =
        std::max(1.0, static_cast<double>(s[3] - s[2]) * static_cast<double>(s[5] - s[4]) *
                          static_cast<double>(sizeof(CellCoefficients)));
    const double frequencies =
        static_cast<double>(std::max<std::size_t>(1, subdomain.frequencies.size()));
    const double one_frequency =
        plane * static_cast<double>(std::max<std::int64_t>(1, s[1] - s[0]));
    const double target = std::min(8e6, 0.1 * one_frequency * frequencies);
    const double least = std::min(2e6, 0.1 * one_frequency);
    const double planes = std::max(target / (plane * frequencies), least / plane);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(planes));
}

// Slabs that may wait for the writer. One lets the write of a slab overlap the computation of
// the next; with several subdomains three more let the writes of cheap (mostly uniform)
// subdomains overlap the computation of costly ones, for three slabs' worth of memory.
std::size_t writer_buffers(const std::vector<Subdomain>& subdomains) {
    return subdomains.size() > 1 ? 3 : 1;
}

// The buffer a subdomain's slabs are computed into and the scratch of a run, kept from subdomain
// to subdomain so that each is mapped once.
struct RunBuffers {
    SubdomainOutput computed;
    RunScratch scratch;
};

// Computes one subdomain, handing its slabs to `writer`. With a stage-times descriptor, reports
// the stages on it; "write" is the time spent waiting for a free buffer of the writer's.
void compute_subdomain(const SamplerSet& samplers, const RunSettings& settings, const YeeGrid& grid,
                       const SimulationSpec& spec, const Subdomain& subdomain, RunWriter& writer,
                       RunBuffers& buffers) {
    const std::int64_t span[6] = {subdomain.span[0], subdomain.span[1], subdomain.span[2],
                                  subdomain.span[3], subdomain.span[4], subdomain.span[5]};
    const bool timed = settings.stage_times_fd >= 0;
    StageTimes times;
    times.time_classify = false;
    writer.open(subdomain);
    run_subdomain(samplers, settings.threads, grid, spec, span, subdomain.frequencies, writer,
                  slab_planes(subdomain), buffers.computed, {}, timed ? &times : nullptr,
                  &buffers.scratch);
    writer.close();
    if (timed)
        report_line(settings.stage_times_fd,
                    "subdomain " + subdomain.name + " allocate " + seconds_text(times.allocate) +
                        " rasterize " + seconds_text(times.rasterize) + " conformal " +
                        seconds_text(times.conformal) + " cells " + seconds_text(times.cells) +
                        " write " + seconds_text(times.write));
}

int output_failure(const char* what, const char* path) {
    std::fprintf(stderr, "Error: %s '%s'.\n", what, path);
    std::fflush(stderr);
    return 2;
}

} // namespace

int gencoeffs(const char* const* argv) {
    const Clock::time_point start = Clock::now();
    std::string settings_error;
    const std::optional<RunSettings> settings = read_run_settings(settings_error);
    if (!settings) {
        std::fputs(settings_error.c_str(), stderr);
        std::fflush(stderr);
        return 1;
    }
    // What the input datasets may take: a dataset that would not fit is refused before it is read.
    const double memory = available_memory();
    auto spec = std::make_unique<SimulationSpec>();
    if (load_specification(*spec, argv[1], argv[2], memory, settings->threads) != 0) {
        std::fputs("Error loading simulation specification JSON file.\n", stderr);
        std::fflush(stderr);
        return 1;
    }
    std::vector<Subdomain> subdomains = read_subdomains(argv[2]);

    const std::optional<std::vector<float>> frequencies =
        read_frequencies(argv[3], subdomains.size() + 1, memory);
    if (!frequencies || frequencies->empty()) internal_error();
    for (Subdomain& s : subdomains) s.frequencies = *frequencies;

    const std::optional<std::array<std::vector<float>, 3>> boundaries = read_grid(argv[2], memory);
    if (!boundaries) internal_error();
    for (const auto& axis : *boundaries)
        if (axis.size() < 2) internal_error();
    const YeeGrid grid((*boundaries)[0].size() - 1, (*boundaries)[1].size() - 1,
                       (*boundaries)[2].size() - 1, (*boundaries)[0].data(),
                       (*boundaries)[1].data(), (*boundaries)[2].data());
    check_spans(subdomains, grid);

    const SamplerSet samplers(parse_scheme(argv[5]));
    report_line(settings->stage_times_fd, "load " + seconds_text(seconds_since(start)));

    OutputFile out(argv[4]);
    if (!out) return output_failure("cannot create the output file", argv[4]);
    // From here on every return before `close` removes the output file again; the writer, which
    // holds the file's groups, goes first.
    RunBuffers buffers;
    RunWriter writer(out.get(), writer_buffers(subdomains), settings->progress_fd);
    const auto write_failure = [&](const Subdomain& failed) {
        return output_failure("cannot write the coefficients of subdomain", failed.name.c_str());
    };
    for (const Subdomain& subdomain : subdomains) {
        try {
            compute_subdomain(samplers, *settings, grid, *spec, subdomain, writer, buffers);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "Error: not enough memory to compute subdomain '%s'.\n",
                         subdomain.name.c_str());
            std::fflush(stderr);
            return 2;
        }
        if (const Subdomain* failed = writer.failed()) return write_failure(*failed);
    }
    if (const Subdomain* failed = writer.finish()) return write_failure(*failed);
    if (!out.close()) return output_failure("cannot close the output file", argv[4]);
    return 0;
}

} // namespace orvane
