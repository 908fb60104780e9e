// Fuzz target of the specification loader and the geometry parser: the input is the JSON file.
// Beside it lies a fixed, valid input HDF5 file (a 3 x 3 x 3 grid, one subdomain, one frequency
// and one-cell custom media for the structures with "str_index" 0 to 3). Every structure that
// loads is then asked, through the engine's structure query, for its bounds, containment,
// surfaces and edges at points spread over its bounds, as the rasteriser and the kernels would.

#include "fuzz_support.hpp"
#include "hdf5_writer.hpp"

#include "engine/structure_query.hpp"
#include "spec/spec_loader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane::fuzz {

namespace {

constexpr int CUSTOM_MEDIA = 4;

void write_input_file(const std::string& path) {
    H5File file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    {
        H5Group grid = ensure_group(file.get(), "grid");
        for (const char* axis : {"x", "y", "z"}) write_floats(grid.get(), axis, {0, 1, 2, 3});
        H5Group table = ensure_group(file.get(), "subdomains/a");
        write_ints(table.get(), "span_inds", {0, 3, 0, 3, 0, 3});
        H5Group frequency = ensure_group(file.get(), "frequency");
        write_floats(frequency.get(), "freqs", {2e14f});
    }
    H5Group custom = ensure_group(file.get(), "custom_medium");
    write_ints(custom.get(), "istr_ind", {0, 1, 2, 3});
    for (int k = 0; k < CUSTOM_MEDIA; ++k) {
        const std::string name = "custom_000" + std::to_string(k);
        H5Group group = ensure_group(custom.get(), name);
        write_uints(group.get(), "inds_range", {1, 2, 1, 2, 1, 2});
        write_floats(group.get(), "eps_inf", {2.0f, 3.0f, 4.0f});
        write_floats(group.get(), "sigma", {0.0f, 0.0f, 1e-4f});
        write_bools(group.get(), "subpixel", {true, true, true});
        write_uints(group.get(), "subpixel_identifier", {static_cast<std::uint32_t>(k)});
        write_bools(group.get(), "dispersive", {false, false, false});
    }
}

struct Paths {
    std::string json = scratch_path("spec.json");
    std::string input = scratch_path("input.h5");
};

const Paths& paths() {
    static const Paths p;
    return p;
}

// Query points lie at these fractions of each structure's box (its bounds within the domain,
// and within a large finite cube where either is unbounded or not a number).
constexpr double FRACTIONS[] = {0.0, 0.31, 0.5, 1.0};
constexpr double FAR = 1e7;
// Structures past this many are loaded but not queried, so that a long list stays cheap.
constexpr std::size_t QUERIED_STRUCTURES = 64;

double finite_within(double v) {
    return std::isfinite(v) ? std::clamp(v, -FAR, FAR) : 0.0;
}

Bounds3 query_box(const Bounds3& solid, const SimulationSpec& spec) {
    Bounds3 box;
    for (int a = 0; a < 3; ++a) {
        double lo = finite_within(std::max(solid.min[a], spec.bounds_min[a]));
        double hi = finite_within(std::min(solid.max[a], spec.bounds_max[a]));
        if (!(lo <= hi)) {
            lo = finite_within(spec.bounds_min[a]);
            hi = std::max(lo, finite_within(spec.bounds_max[a]));
        }
        box.min[a] = lo;
        box.max[a] = hi;
    }
    return box;
}

void query_structures(SimulationSpec& spec) {
    const StructureQuery query(spec);
    const std::size_t count = std::min(spec.structures.size(), QUERIED_STRUCTURES);
    for (std::size_t s = 0; s < count; ++s) {
        const Geometry& geometry = *spec.structures[s]->geometry;
        const auto index = static_cast<std::int32_t>(s);
        const Bounds3 box = query_box(geometry.bounds(), spec);
        for (const double fx : FRACTIONS)
            for (const double fy : FRACTIONS)
                for (const double fz : FRACTIONS) {
                    const double f[3] = {fx, fy, fz};
                    Vec3 x;
                    for (int a = 0; a < 3; ++a) x[a] = box.min[a] + f[a] * box.extent(a);
                    const QueryPoint point = query.place(x);
                    // The rasteriser prepares the plane of a point before asking about it.
                    const auto section = geometry.prepare(point.position);
                    query.contains(geometry, point, section.get());
                    query.contains(index, point, false);
                    query.contains(index, point, true);
                    for (const int component : {NO_SHEET, 0, 1, 2})
                        query.surface(index, point, component);
                    double angle = 0.0;
                    int edge_axis = 0;
                    query.edge_at_placed_point(index, point, angle, edge_axis);
                }
    }
}

} // namespace

void spec_initialize() {
    quiet_hdf5();
    write_input_file(paths().input);
}

Outcome run_spec_input(const std::uint8_t* data, std::size_t size) {
    write_file(paths().json, data, size);
    return outcome_of([&] {
        SimulationSpec spec;
        if (load_specification(spec, paths().json.c_str(), paths().input.c_str()) != 0)
            return Outcome::load_failure;
        query_structures(spec);
        return Outcome::success;
    });
}

} // namespace orvane::fuzz
