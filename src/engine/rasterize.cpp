#include "engine/rasterize.hpp"

#include "engine/structure_boxes.hpp"
#include "engine/structure_query.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

namespace {

// One image of a structure swept over a window-clamped range of location indices.
struct Sweep {
    std::int32_t index;
    int offset[3];
    std::int64_t lo[3], hi[3];
};

double coordinate(const YeeGrid& grid, int axis, std::int64_t location, int kind) {
    const std::size_t at = static_cast<std::size_t>(location);
    return static_cast<double>(kind == 0 ? grid.bounds[axis][at] : grid.dual[axis][at]);
}

// With `keep_later`, a location that a later structure already holds keeps it (a second pass
// over some structures then respects list priority as one pass does). The sweep runs plane by
// plane along the solid's axis t, two planes (the two location kinds) per index; a large sweep is
// one parallel region: the planes' sections first, then its rows of planes.
void sweep(const Sweep& s, const Geometry& solid, OccupancyLattice& lattice, const YeeGrid& grid,
           const StructureQuery& query, std::uint64_t thread_count, bool keep_later) {
    // A solid sliced into sections is swept along its own axis; any other along x. Inside a
    // plane the rows run along the axis of the larger lattice stride, so that the innermost loop
    // walks the lattice (z fastest) as closely as it can.
    const int t = solid.needs_slice() ? solid.axis() : 0;
    const int p = (t + 1) % 3, q = (t + 2) % 3;
    const int u = std::min(p, q);
    const int w = std::max(p, q);
    const bool image = s.offset[0] != 0 || s.offset[1] != 0 || s.offset[2] != 0;
    const std::int64_t locations = (s.hi[0] - s.lo[0]) * (s.hi[1] - s.lo[1]) * (s.hi[2] - s.lo[2]);
    const bool parallel = locations >= 1001 && thread_count >= 2;
    const std::int64_t planes = 2 * (s.hi[t] - s.lo[t]);
    const std::int64_t nu = s.hi[u] - s.lo[u], nw = s.hi[w] - s.lo[w];

    auto plane_coordinate = [&](std::int64_t k) {
        return coordinate(grid, t, s.lo[t] + k / 2, static_cast<int>(k % 2));
    };
    // What the solid derives for plane k, read by every row of the plane.
    auto prepare = [&](std::int64_t k) {
        Vec3 plane;
        plane[t] = plane_coordinate(k);
        plane[u] = coordinate(grid, u, s.lo[u], 0);
        plane[w] = coordinate(grid, w, s.lo[w], 0);
        return solid.prepare(query.place(plane).position);
    };
    // A solid that tells where its answer is sure is asked afresh only near its surface: along
    // a row the local point moves on a line, and each location's certainty costs a few
    // multiplications. Only where the points stay put and no section or image is involved.
    const bool certain =
        solid.tells_certainty() && !image && !solid.needs_slice() && query.unmoved();
    double reach = 0.0;
    for (const std::int64_t i : {s.lo[w], s.hi[w] - 1})
        for (int kind = 0; kind < 2; ++kind)
            reach = std::max(reach, std::fabs(coordinate(grid, w, i, kind)));

    // The locations of row a of plane k.
    auto sweep_row = [&](std::int64_t k, std::int64_t a, const PlaneSection* section) {
        const double along = plane_coordinate(k);
        const std::uint64_t lt =
            static_cast<std::uint64_t>(2 * (s.lo[t] - lattice.window[2 * t]) + k);
        const std::int64_t ia = s.lo[u] + a;
        // The row's two lines (one per location kind along u), and the largest tolerance of
        // their points: coordinate_tolerance grows with the distance from the origin.
        std::optional<LocalLine> lines[2];
        double most_tolerance[2] = {0.0, 0.0};
        if (certain)
            for (int ku = 0; ku < 2; ++ku) {
                Vec3 x;
                x[t] = along;
                x[u] = coordinate(grid, u, ia, ku);
                lines[ku] = solid.local_line(x, w, reach);
                const double farthest = (std::fabs(x[t]) + std::fabs(x[u]) + reach) * (1.0 + 1e-9);
                most_tolerance[ku] = coordinate_tolerance(farthest) * solid.local_scale();
            }
        for (std::int64_t c = 0; c < nw; ++c) {
            const std::int64_t ic = s.lo[w] + c;
            for (int combo = 0; combo < 4; ++combo) {
                const int ku = combo >> 1, kw = combo & 1;
                Vec3 x;
                x[t] = along;
                x[u] = coordinate(grid, u, ia, ku);
                x[w] = coordinate(grid, w, ic, kw);
                Certainty sure = Certainty::unsure;
                if (const std::optional<LocalLine>& line = lines[ku])
                    sure = solid.certainty_local(line->origin + x[w] * line->direction,
                                                 most_tolerance[ku], line->slack);
                if (sure == Certainty::outside) continue;
                if (sure == Certainty::unsure) {
                    const QueryPoint point = query.place(x);
                    if (image) {
                        // An image takes only the locations that the wrap brings to it.
                        bool reject = false;
                        for (int d = 0; d < 3; ++d)
                            reject = reject || (s.offset[d] == -1 && point.shift[d] < 0.0) ||
                                     (s.offset[d] == 1 && point.shift[d] > 0.0);
                        if (reject) continue;
                    }
                    if (!query.contains(solid, point, section)) continue;
                }
                std::uint64_t l[3];
                l[t] = lt;
                l[u] = static_cast<std::uint64_t>(2 * (ia - lattice.window[2 * u]) + ku);
                l[w] = static_cast<std::uint64_t>(2 * (ic - lattice.window[2 * w]) + kw);
                const std::size_t at = lattice.flat_index(l[0], l[1], l[2]);
                if (!keep_later || lattice.at(at) < s.index) lattice.set(at, s.index);
            }
        }
    };

    if (!parallel) {
        for (std::int64_t k = 0; k < planes; ++k) {
            const std::unique_ptr<const PlaneSection> section = prepare(k);
            for (std::int64_t a = 0; a < nu; ++a) sweep_row(k, a, section.get());
        }
        return;
    }
    std::vector<std::unique_ptr<const PlaneSection>> sections(static_cast<std::size_t>(planes));
#pragma omp parallel num_threads(static_cast <int>(thread_count))
    {
#pragma omp for schedule(dynamic, 1)
        for (std::int64_t k = 0; k < planes; ++k)
            sections[static_cast<std::size_t>(k)] = prepare(k);
#pragma omp for collapse(2) schedule(dynamic, 1)
        for (std::int64_t k = 0; k < planes; ++k)
            for (std::int64_t a = 0; a < nu; ++a)
                sweep_row(k, a, sections[static_cast<std::size_t>(k)].get());
    }
}

} // namespace

void rasterize(OccupancyLattice& lattice, const YeeGrid& grid, const SimulationSpec& spec,
               std::uint64_t thread_count, RasterPass pass) {
    const StructureQuery query(spec);
    for (std::size_t index = 0; index < spec.structures.size(); ++index) {
        const StructureSpec& structure = *spec.structures[index];
        if (pass == RasterPass::ALL_BUT_FRAMES && structure.modal_pec_frame) continue;
        if (pass == RasterPass::FRAMES_ONLY && !structure.modal_pec_frame) continue;
        const Geometry& geometry = *structure.geometry;

        for (const ImageBox& image : structure_image_boxes(spec, grid, index)) {
            const int* offset = image.offset;
            IndexRange r = grid.cell_index_range(image.lo, image.hi);
            bool nonempty = true;
            for (int a = 0; a < 3; ++a) {
                if (r.lo[a] < r.hi[a]) {
                    if (r.lo[a] > 0) --r.lo[a];
                    if (r.hi[a] < static_cast<std::int64_t>(grid.n[a])) ++r.hi[a];
                    if (offset[a] == 1 && r.hi[a] - r.lo[a] > 2) r.lo[a] = r.hi[a] - 2;
                    if (offset[a] == -1 && r.hi[a] - r.lo[a] > 2) r.hi[a] = r.lo[a] + 2;
                }
                nonempty = nonempty && r.lo[a] < r.hi[a];
            }
            if (!nonempty) continue;
            lattice.extend_touched(r.lo, r.hi);

            Sweep s{static_cast<std::int32_t>(index), {offset[0], offset[1], offset[2]}, {}, {}};
            bool inside = true;
            for (int a = 0; a < 3; ++a) {
                s.lo[a] = std::max(r.lo[a], lattice.window[2 * a]);
                s.hi[a] = std::min(r.hi[a], lattice.window[2 * a + 1] + 1);
                inside = inside && s.lo[a] < s.hi[a];
            }
            if (inside)
                sweep(s, geometry, lattice, grid, query, thread_count,
                      pass == RasterPass::FRAMES_ONLY);
        }
    }
}

} // namespace orvane
