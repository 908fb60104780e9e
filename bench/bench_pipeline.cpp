// Times the coefficient pipeline on synthetic scenes: cells per second, the share of
// rasterisation, classification, evaluation and writing, and the peak memory.
#include "driver/hdf5_io.hpp"
#include "engine/classify.hpp"
#include "engine/conformal.hpp"
#include "engine/pipeline.hpp"
#include "engine/rasterize.hpp"
#include "spec/spec_loader.hpp"

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

json base_document() {
    return json::parse(R"({
      "version": "bench", "run_time": 1e-12, "shutoff": 1e-5, "courant": 0.99,
      "courant_scaling": 1.0, "symmetry": [0, 0, 0],
      "subpixel_method": {
        "dielectric": {"type": "PolarizedAveraging"}, "metal": {"type": "Staircasing"},
        "pec": {"type": "Staircasing"}, "lossy_metal": {"type": "Staircasing"},
        "pmc": {"type": "Staircasing"}},
      "normalize_index": 0, "time_step": 1e-17, "total_time_steps": 1, "fixed_angle_axis": 2,
      "fixed_angle_dir": [0, 0, 1], "fixed_angle_center": [0, 0, 0],
      "periodic_boundary": [false, false, false],
      "simulation_bounds": [[0, 0, 0], [1, 1, 1]],
      "medium_list": [
        {"type": "Medium", "permittivity": 4.0, "conductivity": 0, "poles": [[], [], []]},
        {"type": "Medium", "permittivity": 2.0, "conductivity": 1e-3,
         "poles": [[[-1e13, 3e14, 1e14, 2e15]], [[-1e13, 3e14, 1e14, 2e15]], []]}]
    })");
}

json sphere_scene() {
    json doc = base_document();
    doc["struct_list"] = json::array({{{"type", "Sphere"},
                                       {"x_cent", 0.5},
                                       {"y_cent", 0.49},
                                       {"z_cent", 0.51},
                                       {"radius", 0.3},
                                       {"str_index", 0},
                                       {"mat_index", 0}}});
    return doc;
}

json metal_scene() {
    json doc = base_document();
    doc["subpixel_method"]["pec"] = {{"type", "PECConformal"},
                                     {"edge_singularity_correction", true}};
    doc["subpixel_method"]["lossy_metal"] = {{"type", "SurfaceImpedance"},
                                             {"edge_singularity_correction", true}};
    doc["medium_list"].push_back({{"type", "PEC"}});
    doc["medium_list"].push_back(json::parse(R"({"type": "LossyMetal", "permittivity": 1,
        "conductivity": 5e7, "poles": [[[1e13, 0, 2e13, 1e12], [0.3, 0, 0, 0]], [], []]})"));
    doc["struct_list"] = json::parse(R"([
      {"type": "Box", "x_cent": 0.5, "y_cent": 0.5, "z_cent": 0.2, "x_span": 0.9, "y_span": 0.9,
       "z_span": 0.1, "str_index": 0, "mat_index": 0},
      {"type": "Box", "x_cent": 0.37, "y_cent": 0.41, "z_cent": 0.5, "x_span": 0.3,
       "y_span": 0.45, "z_span": 0.5, "str_index": 1, "mat_index": 2},
      {"type": "Sphere", "x_cent": 0.66, "y_cent": 0.6, "z_cent": 0.63, "radius": 0.21,
       "str_index": 2, "mat_index": 3}])");
    return doc;
}

json box_scene(int count) {
    json doc = base_document();
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> pos(0.05, 0.95), size(0.02, 0.12);
    json list = json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"type", "Box"},
                        {"x_cent", pos(rng)},
                        {"y_cent", pos(rng)},
                        {"z_cent", pos(rng)},
                        {"x_span", size(rng)},
                        {"y_span", size(rng)},
                        {"z_span", size(rng)},
                        {"str_index", i},
                        {"mat_index", i % 2}});
    doc["struct_list"] = list;
    return doc;
}

struct Figures {
    double total = 0, rasterize = 0, metal = 0, classify = 0, evaluate = 0, write = 0;
};

// A scene loaded through the specification loader on an n^3 grid over the unit cube.
struct LoadedScene {
    orvane::SimulationSpec spec;
    std::unique_ptr<orvane::YeeGrid> grid;
};

std::unique_ptr<LoadedScene> load_scene(const json& doc, int n, const std::string& dir) {
    const std::string spec_path = dir + "/spec.json";
    std::ofstream(spec_path) << doc.dump();
    auto scene = std::make_unique<LoadedScene>();
    if (orvane::load_specification(scene->spec, spec_path.c_str(), nullptr) != 0) std::exit(1);
    std::vector<float> b(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) b[i] = static_cast<float>(i) / static_cast<float>(n);
    scene->grid = std::make_unique<orvane::YeeGrid>(n, n, n, b.data(), b.data(), b.data());
    return scene;
}

Figures run_scene(const json& doc, int n, int scheme, const std::string& dir) {
    const auto scene = load_scene(doc, n, dir);
    orvane::SimulationSpec& spec = scene->spec;
    const orvane::YeeGrid& grid = *scene->grid;
    const orvane::SamplerSet samplers(scheme);
    const std::vector<float> freqs = {1.5e14f, 2e14f, 2.5e14f};
    const std::int64_t window[6] = {0, n, 0, n, 0, n};
    orvane::Subdomain subdomain{"s", {0, n, 0, n, 0, n}, freqs};

    Figures fig;
    // Stage by stage, as run_subdomain does them.
    const auto t0 = Clock::now();
    orvane::SubdomainOutput output;
    orvane::allocate_output(window, freqs.size(), output);
    std::int64_t lattice_window[6];
    if (spec.needs_conformal)
        orvane::conformal_lattice_window(window, grid, lattice_window);
    else
        std::copy(window, window + 6, lattice_window);
    orvane::OccupancyLattice lattice(lattice_window);
    auto t = Clock::now();
    orvane::rasterize(lattice, grid, spec, 1, orvane::RasterPass::ALL);
    fig.rasterize = seconds_since(t);

    orvane::KernelContext context(spec, samplers, lattice, grid);
    std::unique_ptr<orvane::ConformalData> conformal;
    t = Clock::now();
    if (spec.needs_conformal) {
        conformal = std::make_unique<orvane::ConformalData>(window, orvane::MemoryProbe{});
        if (spec.pec_edge_correction || spec.lossy_metal_edge_correction)
            orvane::compute_edge_singularity(context, *conformal, 1, 2e14f);
        orvane::compute_conformal_faces(context, *conformal, 1);
        orvane::apply_stability_limit(context, *conformal);
        orvane::unify_edge_values(context, *conformal);
        context.conformal = conformal.get();
    }
    fig.metal = seconds_since(t);
    const std::int64_t origin[3] = {0, 0, 0};
    orvane::CoefficientWriter writer(context, freqs, output, origin);
    const std::int64_t lower[3] = {0, 0, 0}, upper[3] = {n, n, n};
    std::int64_t lo[3], hi[3];
    lattice.touched_box(lower, upper, lo, hi);
    // Classification alone (its results folded into a checksum), then the production loop of
    // classification and evaluation; evaluation is the difference.
    auto cells_of = [&](auto&& body) {
        for (std::int64_t x = lo[0]; x < hi[0]; ++x)
            for (std::int64_t y = lo[1]; y < hi[1]; ++y)
                for (std::int64_t z = lo[2]; z < hi[2]; ++z) body(x, y, z);
    };
    double checksum = 0.0;
    t = Clock::now();
    cells_of([&](std::int64_t x, std::int64_t y, std::int64_t z) {
        const std::int64_t cell[3] = {x, y, z};
        checksum += orvane::classify_cell(cell, context).components[0].fill_fraction;
    });
    fig.classify = seconds_since(t);
    t = Clock::now();
    cells_of([&](std::int64_t x, std::int64_t y, std::int64_t z) {
        const std::int64_t cell[3] = {x, y, z};
        writer.store_cell(x, y, z, orvane::classify_cell(cell, context));
    });
    fig.evaluate = seconds_since(t) - fig.classify;
    if (checksum < 0) std::puts("");

    t = Clock::now();
    const std::string out_path = dir + "/out.h5";
    {
        orvane::H5File out(H5Fcreate(out_path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        orvane::H5Group group(H5Gcreate2(out.get(), "s", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        orvane::write_complex_dataset(group.get(), "eps", subdomain, output);
        orvane::write_complex_dataset(group.get(), "mu", subdomain, output);
    }
    fig.write = seconds_since(t);
    fig.total = seconds_since(t0) - fig.classify; // the classification-only pass is extra
    return fig;
}

// Seconds of one run_subdomain call (allocation, rasterisation, metal data, cell loop).
double run_engine(const json& doc, int n, int scheme, std::uint64_t threads,
                  const std::string& dir) {
    const auto scene = load_scene(doc, n, dir);
    orvane::SimulationSpec& spec = scene->spec;
    const orvane::YeeGrid& grid = *scene->grid;
    const orvane::SamplerSet samplers(scheme);
    const std::int64_t window[6] = {0, n, 0, n, 0, n};
    orvane::SubdomainOutput output;
    const auto t0 = Clock::now();
    orvane::run_subdomain(samplers, threads, grid, spec, window, {1.5e14f, 2e14f, 2.5e14f}, output);
    return seconds_since(t0);
}

// Peak resident memory of the process so far (scenes run in increasing size).
double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    char dir_template[] = "/tmp/orvane-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) return 1;

    struct Scene {
        const char* name;
        json doc;
    };
    const Scene scenes[] = {
        {"sphere", sphere_scene()}, {"200 boxes", box_scene(200)}, {"metals", metal_scene()}};
    std::printf("%-10s %6s %6s %12s %8s %8s %8s %8s %8s %8s %9s %9s\n", "scene", "cells", "scheme",
                "cells/s", "raster", "metal", "classify", "evaluate", "write", "alloc", "total s",
                "peak MiB");
    for (const int n : {32, 64, 96})
        for (const Scene& scene : scenes)
            for (const int scheme : {1, 0, 2}) {
                // Medians of every stage over the repeats.
                std::vector<Figures> runs;
                for (int k = 0; k < repeats; ++k)
                    runs.push_back(run_scene(scene.doc, n, scheme, dir));
                auto med = [&](double Figures::*part) {
                    std::vector<double> v;
                    for (const Figures& f : runs) v.push_back(f.*part);
                    return median(v);
                };
                Figures last;
                last.total = med(&Figures::total);
                last.rasterize = med(&Figures::rasterize);
                last.metal = med(&Figures::metal);
                last.classify = med(&Figures::classify);
                last.evaluate = std::max(0.0, med(&Figures::evaluate));
                last.write = med(&Figures::write);
                const double total = last.total;
                const double cells = static_cast<double>(n) * n * n;
                const double other = std::max(0.0, last.total - last.rasterize - last.metal -
                                                       last.classify - last.evaluate - last.write);
                auto share = [&](double part) { return 100.0 * part / last.total; };
                std::printf("%-10s %5d^3 %6d %12.0f %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% "
                            "%7.1f%% %9.3f %9.1f\n",
                            scene.name, n, scheme, cells / total, share(last.rasterize),
                            share(last.metal), share(last.classify), share(last.evaluate),
                            share(last.write), share(other), total, peak_mib());
            }
    std::printf("\nthread scaling (run_subdomain, 64^3, scheme 1; median of %d runs)\n", repeats);
    std::printf("%-10s %8s %10s %9s\n", "scene", "threads", "seconds", "speed-up");
    for (const Scene& scene : scenes) {
        double one = 0.0;
        for (const std::uint64_t threads : {1u, 2u, 4u, 8u}) {
            std::vector<double> times;
            for (int k = 0; k < repeats; ++k)
                times.push_back(run_engine(scene.doc, 64, 1, threads, dir));
            const double t = median(times);
            if (threads == 1) one = t;
            std::printf("%-10s %8lu %10.3f %8.2fx\n", scene.name,
                        static_cast<unsigned long>(threads), t, one / t);
        }
    }
    std::remove((std::string(dir) + "/spec.json").c_str());
    std::remove((std::string(dir) + "/out.h5").c_str());
    rmdir(dir);
    return 0;
}
