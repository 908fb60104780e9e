// Times the production coefficient pipeline on synthetic scenes: cells per second, the share of
// each stage (as the pipeline reports it), the peak memory and a thread-scaling table. Every
// output is checked against the accepted checksums in bench/checksums.txt: a changed output
// makes the benchmark fail.
#include "driver/hdf5_io.hpp"
#include "engine/pipeline.hpp"
#include "spec/spec_loader.hpp"

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run cannot distort the result.
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The settings shared by all scenes. It has no struct_list: each scene function adds its own, and
// the mat_index of a structure counts into medium_list from 0.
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

// The centre and spans are uneven so that the faces cut through cells: on a 32-cell grid the x
// faces, at 0.273 and 0.733, fall at 8.74 and 23.46 cells.
json single_box_scene() {
    json doc = base_document();
    doc["struct_list"] = json::array({{{"type", "Box"},
                                       {"x_cent", 0.503},
                                       {"y_cent", 0.488},
                                       {"z_cent", 0.517},
                                       {"x_span", 0.46},
                                       {"y_span", 0.38},
                                       {"z_span", 0.52},
                                       {"str_index", 0},
                                       {"mat_index", 0}}});
    return doc;
}

// The scene measured on the exact geometry of every interface box.
json exact(json doc) {
    // The document came in by value, so the plain scene it was made from keeps its own settings.
    doc["averaging"] = {{"geometry", "exact"}};
    return doc;
}

json metal_scene() {
    json doc = base_document();
    // Replaces the staircasing of the base document for these two kinds of metal; the other
    // methods stay as they were.
    doc["subpixel_method"]["pec"] = {{"type", "PECConformal"},
                                     {"edge_singularity_correction", true}};
    doc["subpixel_method"]["lossy_metal"] = {{"type", "SurfaceImpedance"},
                                             {"edge_singularity_correction", true}};
    // The order of the two pushes matters: the base document holds media 0 and 1, so PEC becomes 2
    // and the lossy metal 3, the numbers used by the last two structures below.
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
    // A fixed seed gives the same boxes in every run, which the stored checksums depend on. Boxes
    // may overlap, and one centred at 0.05 with a span of 0.12 reaches slightly outside the unit
    // cube.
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

// An icosahedron whose faces are cut into f^2 triangles each, pushed onto the sphere of `radius`
// about `centre`: 20 f^2 triangles, neighbouring faces sharing their corners exactly.
json geodesic_sphere(int f, double radius, const std::array<double, 3>& centre) {
    // The golden ratio. With it the twelve corners below lie at the same distance from the origin
    // and form a regular icosahedron.
    const double p = (1.0 + std::sqrt(5.0)) / 2.0;
    const double v[12][3] = {{-1, p, 0}, {1, p, 0}, {-1, -p, 0}, {1, -p, 0},
                             {0, -1, p}, {0, 1, p}, {0, -1, -p}, {0, 1, -p},
                             {p, 0, -1}, {p, 0, 1}, {-p, 0, -1}, {-p, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    json triangles = json::array();
    for (const auto& face : faces) {
        // The point (i, j) of the face: (A (f - i - j) + B i + C j) / f on the sphere.
        auto point = [&](int i, int j) {
            // The three weights add up to f, so the point lies in the flat face: with f = 2,
            // point(1, 0) is the middle of the edge from A to B. Dividing by its length r then
            // moves it out to the sphere.
            double q[3];
            for (int a = 0; a < 3; ++a)
                q[a] = (v[face[0]][a] * (f - i - j) + v[face[1]][a] * i + v[face[2]][a] * j) / f;
            const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            return json::array({q[0] / r * radius + centre[0], q[1] / r * radius + centre[1],
                                q[2] / r * radius + centre[2]});
        };
        // Row i holds f - i triangles of one orientation and f - i - 1 of the other, f^2 in all
        // per face. For f = 22 that is 253 + 231 = 484, and 9680 over the 20 faces.
        for (int i = 0; i < f; ++i)
            for (int j = 0; j < f - i; ++j) {
                triangles.push_back({point(i, j), point(i + 1, j), point(i, j + 1)});
                // The last place in a row has no second triangle: its corner (i + 1, j + 1) would
                // have indices adding up to f + 1, beyond the edge of the face.
                if (j < f - i - 1)
                    triangles.push_back({point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)});
            }
    }
    return triangles;
}

json mesh_sphere_scene(int f) {
    json doc = base_document();
    // The radius and centre are those of sphere_scene, so the rows of the mesh and of the analytic
    // sphere can be compared.
    doc["struct_list"] = json::array({{{"type", "TriangleMesh"},
                                       {"vectors", geodesic_sphere(f, 0.3, {0.5, 0.49, 0.51})},
                                       {"str_index", 0},
                                       {"mat_index", 0}}});
    return doc;
}

// An L-shaped slab with a sidewall angle, tilted by its placement: the mesh of its surface.
json tilted_slab_scene() {
    json doc = base_document();
    // The upper left 3x3 part of the matrix is a rotation by 0.4 radians about the diagonal of the
    // x and y axes; the last column is the shift. The tilt keeps the slab's top and bottom from
    // lying along grid planes.
    doc["struct_list"] = json::parse(R"([{"type": "Transformed", "transform":
      [[0.9605304970014426, 0.03946950299855744, 0.27536035056487096, 0.0875],
       [0.03946950299855744, 0.9605304970014426, -0.27536035056487096, -0.1],
       [-0.27536035056487096, 0.27536035056487096, 0.9210609940028851, 0.05], [0, 0, 0, 1]],
      "geometry": {"type": "PolySlab", "axis": "z", "z_cent": 0.475, "z_size": 0.3,
        "vertices": [[0.1825, 0.155], [0.8275, 0.155], [0.8275, 0.4825], [0.4675, 0.4825],
                     [0.4675, 0.845], [0.1825, 0.845]],
        "bulges": [0, 0, 0, 0, 0, 0], "sidewall_angle": 0.25},
      "str_index": 0, "mat_index": 0}])");
    return doc;
}

// A scene loaded through the specification loader on an n^3 grid over the unit cube.
struct LoadedScene {
    orvane::SimulationSpec spec;
    std::unique_ptr<orvane::YeeGrid> grid;
};

// Goes through a file so that the scene takes the loader's path from text to specification. Each
// call overwrites the spec.json of the one before, and a load failure ends the benchmark with
// status 1.
std::unique_ptr<LoadedScene> load_scene(const json& doc, int n, const std::string& dir) {
    const std::string spec_path = dir + "/spec.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(spec_path) << doc.dump();
    auto scene = std::make_unique<LoadedScene>();
    if (orvane::load_specification(scene->spec, spec_path.c_str(), nullptr) != 0) std::exit(1);
    // n cells need n + 1 boundaries. They run from 0 to exactly 1, in steps of 0.03125 for n = 32,
    // and serve all three axes.
    std::vector<float> b(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) b[i] = static_cast<float>(i) / static_cast<float>(n);
    scene->grid = std::make_unique<orvane::YeeGrid>(n, n, n, b.data(), b.data(), b.data());
    return scene;
}

const std::vector<float> FREQUENCIES = {1.5e14f, 2e14f, 2.5e14f};

// FNV-1a over the bytes of every coefficient of the output, cell by cell: the permittivity
// tensor, then the permeability tensor.
std::uint64_t checksum(const orvane::SubdomainOutput& output) {
    // The hash starts from the FNV-1a offset basis and carries on through all blocks, so the order
    // of blocks and cells counts as well as their values.
    std::uint64_t h = 1469598103934665603ull;
    const auto add = [&h](const float* values) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        // Hashing raw bytes makes the comparison exact: a change in the last bit of one float, or
        // 0 turning into -0, gives another checksum.
        for (std::size_t k = 0; k < orvane::OutputBlock::FLOATS_PER_CELL * sizeof(float); ++k) {
            h ^= bytes[k];
            // The product wraps modulo 2^64, which is well defined for unsigned integers and part
            // of the hash.
            h *= 1099511628211ull;
        }
    };
    for (const orvane::OutputBlock& block : output)
        for (std::size_t c = 0; c < block.cell_count(); ++c) {
            add(block.eps() + c * orvane::OutputBlock::FLOATS_PER_CELL);
            add(block.mu() + c * orvane::OutputBlock::FLOATS_PER_CELL);
        }
    return h;
}

// What one run yields. The pipeline fills the stages itself; write and total are measured around
// it, so total - write is the time of the pipeline alone.
struct Figures {
    orvane::StageTimes stages;
    double write = 0.0;
    double total = 0.0; // the pipeline and the write
    std::uint64_t checksum = 0;
};

// One production run_subdomain call over the whole grid, then the output written as the driver
// writes it.
Figures run_scene(const json& doc, int n, int scheme, std::uint64_t threads,
                  const std::string& dir) {
    // Loading the scene and building the samplers come before the clock starts and count in no
    // figure.
    const auto scene = load_scene(doc, n, dir);
    const orvane::SamplerSet samplers(scheme);
    // A lower and an upper cell index for each axis in turn, here the whole grid.
    const std::int64_t window[6] = {0, n, 0, n, 0, n};
    orvane::Subdomain subdomain{"s", {0, n, 0, n, 0, n}, FREQUENCIES};
    Figures fig;
    orvane::SubdomainOutput output;
    const auto t0 = Clock::now();
    orvane::run_subdomain(samplers, threads, *scene->grid, scene->spec, window, FREQUENCIES, output,
                          {}, &fig.stages);
    const auto t1 = Clock::now();
    // Each run truncates and rewrites the same file, so repeats do not pile up on disk.
    const std::string out_path = dir + "/out.h5";
    {
        // The braces end the lives of both handles before the write time is read, the group before
        // the file, as locals are destroyed in reverse order. Whatever work their release does is
        // thus part of the write time.
        orvane::H5File out(H5Fcreate(out_path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        orvane::H5Group group(H5Gcreate2(out.get(), "s", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        orvane::write_complex_dataset(group.get(), "eps", subdomain, output);
        orvane::write_complex_dataset(group.get(), "mu", subdomain, output);
    }
    fig.write = seconds_since(t1);
    fig.total = seconds_since(t0);
    // Taken after both times are stored, so hashing the output is not counted.
    fig.checksum = checksum(output);
    return fig;
}

// Peak resident memory of the process so far (scenes run in increasing size).
double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. The peak never falls, so a row shows the highest use up to
    // that point and not what its own scene needed.
    return usage.ru_maxrss / 1024.0;
}

// With an even count this takes the upper of the two middle values: v[1] of three, v[2] of four.
// The list must not be empty, which holds because at least one repeat is run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The checksums of the output of every scene, size and scheme, as last accepted.
using Checksums = std::map<std::string, std::uint64_t>;

// The key is also the start of a line in the checksum file, for example "200 boxes 64 1", so
// changing its form orphans the stored entries.
std::string checksum_key(const std::string& scene, int n, int scheme) {
    return scene + " " + std::to_string(n) + " " + std::to_string(scheme);
}

// A file that cannot be opened gives an empty map, and each output is then reported as having no
// accepted checksum. If a key occurs twice, the later line wins.
Checksums read_checksums(const std::string& path) {
    Checksums sums;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Scene names contain spaces, so the line is cut at its last one: "sphere exact 32 1
        // <hex>" gives the key "sphere exact 32 1".
        const std::size_t cut = line.rfind(' ');
        if (cut == std::string::npos) continue;
        sums[line.substr(0, cut)] = std::stoull(line.substr(cut + 1), nullptr, 16);
    }
    return sums;
}

void write_checksums(const std::string& path, const Checksums& sums) {
    std::ofstream out(path);
    // The header starts with '#', which read_checksums skips.
    out << "# scene size scheme: FNV-1a of the output coefficients (bench/run.sh "
           "--update-checksums)\n";
    for (const auto& [key, sum] : sums) {
        // Sixteen hexadecimal digits and the terminating zero. The padding to full width keeps the
        // entries uniform, and the map's sorted order keeps the lines in place from one update to
        // the next.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
        out << key << " " << hex << "\n";
    }
}

struct Options {
    int repeats = 3;
    std::vector<int> sizes = {32, 64, 96};
    std::string only;    // one scene by name, or all
    bool update = false; // store the checksums instead of checking them
    bool scaling = true; // the thread-scaling table
    std::string checksum_path;
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so it must be called just once for each
        // option. An option at the end of the line with no value exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--repeats") {
            // At least one run is needed for the medians; text that is no number reads as 0 and so
            // becomes 1.
            o.repeats = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--sizes") {
            // A given list replaces the default sizes instead of adding to them.
            o.sizes.clear();
            std::stringstream list(value());
            std::string item;
            while (std::getline(list, item, ',')) o.sizes.push_back(std::atoi(item.c_str()));
        } else if (a == "--scene") {
            o.only = value();
        } else if (a == "--update-checksums") {
            o.update = true;
        } else if (a == "--no-scaling") {
            o.scaling = false;
        } else if (a == "--checksums") {
            o.checksum_path = value();
        } else {
            std::fprintf(stderr, "usage: orvane_bench [--repeats N] [--sizes 32,64] [--scene NAME] "
                                 "[--no-scaling] [--checksums FILE] [--update-checksums]\n");
            std::exit(2);
        }
    }
    return o;
}

} // namespace

// Runs each scene at each size and scheme, then the scaling table, then removes the temporary
// files and stores the checksums if asked. The status is 1 when an output changed.
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // a line as soon as a scene is done
    const Options options = parse_options(argc, argv);
    // mkdtemp replaces the X characters in place and returns the same pointer, so this must be a
    // writable array that lives as long as dir is used.
    char dir_template[] = "/tmp/orvane-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) return 1;

    // Meshes are sampled far more slowly than analytic solids: they run at the smaller sizes,
    // and under scheme 2 at the smallest only.
    struct Scene {
        const char* name;
        json doc;
        int largest = 96;         // size
        int largest_sampled = 96; // size under scheme 2
        bool scheme_1_only = false;
    };
    std::vector<Scene> scenes = {{"sphere", sphere_scene()},
                                 {"sphere exact", exact(sphere_scene()), 96, 96, true},
                                 {"box", single_box_scene(), 96, 96, true},
                                 {"box exact", exact(single_box_scene()), 96, 96, true},
                                 {"200 boxes", box_scene(200)},
                                 {"200 boxes exact", exact(box_scene(200)), 96, 96, true},
                                 {"metals", metal_scene()},
                                 {"mesh 9680", mesh_sphere_scene(22), 64, 32},
                                 {"mesh 100k", mesh_sphere_scene(71), 64, 32},
                                 {"tilted L", tilted_slab_scene(), 64, 32}};
    // The name must match in full, so "sphere" does not select "sphere exact". A name that matches
    // nothing leaves no scenes to run.
    if (!options.only.empty())
        std::erase_if(scenes, [&](const Scene& s) { return options.only != s.name; });
    const Checksums accepted =
        options.checksum_path.empty() ? Checksums{} : read_checksums(options.checksum_path);
    Checksums seen;
    int changed = 0, unknown = 0;

    std::printf("%-16s %6s %6s %12s %8s %8s %8s %8s %8s %8s %9s %9s\n", "scene", "cells", "scheme",
                "cells/s", "alloc", "raster", "metal", "classify", "evaluate", "write", "total s",
                "peak MiB");
    for (const int n : options.sizes)
        for (const Scene& scene : scenes)
            for (const int scheme : {1, 0, 2}) {
                // For instance "mesh 9680" runs schemes 1 and 0 at 64 cells but skips scheme 2,
                // which stops at 32.
                if (n > scene.largest || (scheme == 2 && n > scene.largest_sampled)) continue;
                if (scene.scheme_1_only && scheme != 1) continue;
                // Medians of every stage over the repeats.
                std::vector<Figures> runs;
                for (int k = 0; k < options.repeats; ++k)
                    runs.push_back(run_scene(scene.doc, n, scheme, 1, dir));
                // The median is taken for each figure separately, so the figures of a row may come
                // from different repeats and the shares need not add up to exactly 100%.
                auto med = [&](auto part) {
                    std::vector<double> v;
                    for (const Figures& f : runs) v.push_back(part(f));
                    return median(v);
                };
                const double total = med([](const Figures& f) { return f.total; });
                auto share = [&](auto part) { return 100.0 * med(part) / total; };
                // Converting first makes the whole product floating point; n^3 in int would
                // overflow from n = 1291.
                const double cells = static_cast<double>(n) * n * n;
                std::printf(
                    "%-16s %5d^3 %6d %12.0f %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %9.3f "
                    "%9.1f\n",
                    scene.name, n, scheme, cells / total,
                    share([](const Figures& f) { return f.stages.allocate; }),
                    share([](const Figures& f) { return f.stages.rasterize; }),
                    share([](const Figures& f) { return f.stages.conformal; }),
                    share([](const Figures& f) { return f.stages.classify; }),
                    share([](const Figures& f) {
                        // The cells stage includes classification, which has a column of its own,
                        // so the rest is shown as evaluation. The clamp keeps a small timing
                        // difference from printing as a negative share.
                        return std::max(0.0, f.stages.cells - f.stages.classify);
                    }),
                    share([](const Figures& f) { return f.write; }), total, peak_mib());

                const std::string key = checksum_key(scene.name, n, scheme);
                // Repeats are compared with each other first. This needs no checksum file, so an
                // output that varies between runs fails the benchmark in any case.
                for (const Figures& f : runs)
                    if (f.checksum != runs[0].checksum) {
                        std::printf("!! %s: repeats gave different outputs\n", key.c_str());
                        ++changed;
                    }
                // Stored before the check below can skip the rest of the loop, because an update
                // needs these values too.
                seen[key] = runs[0].checksum;
                const auto it = accepted.find(key);
                if (options.update || options.checksum_path.empty()) continue;
                if (it == accepted.end()) {
                    std::printf("!! %s: no accepted checksum\n", key.c_str());
                    ++unknown;
                } else if (it->second != runs[0].checksum) {
                    std::printf("!! %s: OUTPUT CHANGED (checksum %016llx, accepted %016llx)\n",
                                key.c_str(), static_cast<unsigned long long>(runs[0].checksum),
                                static_cast<unsigned long long>(it->second));
                    ++changed;
                }
            }
    if (options.scaling) {
        std::printf("\nthread scaling (run_subdomain, 64^3, scheme 1; median of %d runs)\n",
                    options.repeats);
        std::printf("%-16s %8s %10s %9s\n", "scene", "threads", "seconds", "speed-up");
        for (const Scene& scene : scenes) {
            if (scene.largest < 64) continue;
            double one = 0.0;
            // One thread must come first: its time is the base of the speed-up of the others. With
            // 1.2 s on one thread, 0.3 s on four prints as 4.00x.
            for (const std::uint64_t threads : {1u, 2u, 4u, 8u}) {
                std::vector<double> times;
                for (int k = 0; k < options.repeats; ++k) {
                    const Figures f = run_scene(scene.doc, 64, 1, threads, dir);
                    // Writing the file is left out, so the table shows how run_subdomain alone
                    // scales.
                    times.push_back(f.total - f.write);
                }
                const double t = median(times);
                if (threads == 1) one = t;
                std::printf("%-16s %8lu %10.3f %8.2fx\n", scene.name,
                            static_cast<unsigned long>(threads), t, one / t);
            }
        }
    }
    // rmdir removes only an empty directory, so both files have to go first.
    std::remove((std::string(dir) + "/spec.json").c_str());
    std::remove((std::string(dir) + "/out.h5").c_str());
    rmdir(dir);

    if (options.update && !options.checksum_path.empty()) {
        // Starting from the accepted entries keeps those of scenes and sizes that this run left
        // out, as with --scene or --sizes.
        Checksums merged = accepted;
        for (const auto& [key, sum] : seen) merged[key] = sum;
        write_checksums(options.checksum_path, merged);
        std::printf("\nchecksums of %zu outputs stored in %s\n", seen.size(),
                    options.checksum_path.c_str());
    }
    if (changed > 0) {
        std::printf("\nbench: %d output(s) differ from the accepted checksums\n", changed);
        return 1;
    }
    // A missing checksum is reported but does not fail the run, so a new scene can be added before
    // its checksum is stored.
    if (unknown > 0) std::printf("\nbench: %d output(s) have no accepted checksum\n", unknown);
    return 0;
}
