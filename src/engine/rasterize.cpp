#include "engine/rasterize.hpp"

#include "engine/structure_boxes.hpp"
#include "engine/structure_query.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

namespace {

// One image of a structure swept over a window-clamped range of location indices.
struct Sweep {
    std::int32_t index = 0;
    int offset[3] = {0, 0, 0};
    std::int64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

double coordinate(const YeeGrid& grid, int axis, std::int64_t location, int kind) {
    const std::size_t at = static_cast<std::size_t>(location);
    return static_cast<double>(kind == 0 ? grid.bounds[axis][at] : grid.dual[axis][at]);
}

// Tells `take`(c, certainty) of every location c in [0, n) of a row that the solid does not surely
// refuse, given `at`(c), its certainty at c; the locations lie in the order of their coordinate.
// Along a line the locations a solid surely holds form one run, and so do those it does not
// surely refuse (the solids that tell are convex, and so is each set, with margins far above the
// rounding of `at`). From a location m that is not refused the walk goes both ways until one is;
// within a sure run, two sure locations vouch for every one between them, so that the run is
// found by galloping and halving. The seed m is tried first; where it is refused, the locations
// are asked from the start until one is not.
template <class At, class Take>
void walk_row(std::int64_t n, std::int64_t m, const At& at, const Take& take) {
    Certainty first = at(m);
    bool both_ways = true;
    if (first == Certainty::outside) {
        std::int64_t c = 0;
        for (; c < n; ++c)
            if (c != m && (first = at(c)) != Certainty::outside) break;
        if (c == n) return;
        m = c;
        both_ways = false; // every location before m is refused
    }
    // Walks from `from` one way (step +1 or -1) until a refused location or the row's end.
    const auto walk = [&](std::int64_t from, std::int64_t step) {
        const auto within = [&](std::int64_t c) { return c >= 0 && c < n; };
        for (std::int64_t j = from; within(j);) {
            const Certainty x = j == m ? first : at(j);
            if (x == Certainty::outside) return; // the run holding m lies behind j
            if (x != Certainty::inside) {
                take(j, x);
                j += step;
                continue;
            }
            // The sure run from j: `good` is sure, `bad` is not (or past the end).
            std::int64_t good = j, bad = step > 0 ? n : -1;
            for (std::int64_t leap = 1; within(good + step * leap); leap *= 2) {
                if (at(good + step * leap) != Certainty::inside) {
                    bad = good + step * leap;
                    break;
                }
                good += step * leap;
            }
            while (std::abs(bad - good) > 1) {
                const std::int64_t middle = good + (bad - good) / 2;
                if (at(middle) == Certainty::inside)
                    good = middle;
                else
                    bad = middle;
            }
            for (std::int64_t c = j; c != good + step; c += step) take(c, Certainty::inside);
            j = good + step;
        }
    };
    walk(m, 1);
    if (both_ways) walk(m - 1, -1);
}

// A structure's own geometry, asked as the structure is.
struct WholeSolid {
    const Geometry& geometry;

    // A row's line in the solid's frame and its largest local tolerance.
    struct Line {
        LocalLine line;
        double t;
    };

    bool needs_slice() const { return geometry.needs_slice(); }
    int axis() const { return geometry.axis(); }
    bool tells_certainty() const { return geometry.tells_certainty(); }
    Bounds3 bounds() const { return geometry.bounds(); }
    std::unique_ptr<const PlaneSection> prepare(const Vec3& p) const { return geometry.prepare(p); }
    // `most_tolerance`: the largest world tolerance of the row's points.
    std::optional<Line> row_line(const Vec3& x, int w, double reach, double most_tolerance) const {
        const std::optional<LocalLine> line = geometry.local_line(x, w, reach);
        if (!line) return {};
        return Line{*line, most_tolerance * geometry.local_scale()};
    }
    Certainty certainty(const Line& row, double along) const {
        return geometry.certainty_local(row.line.origin + along * row.line.direction, row.t,
                                        row.line.slack);
    }
    bool contains(const StructureQuery& query, const QueryPoint& point,
                  const PlaneSection* section) const {
        return query.contains(geometry, point, section);
    }
};

// One child of an indexed group, swept on its own: it holds what the group holds through it, a
// point within its box that it contains (`ChildOctree::any_holds`), asked as the group asks it.
// Only for a group that needs no slicing and has no child reaching past its bounds, under an
// identity placement, and with points that stay put.
struct GroupChild {
    const GeometryGroup& group;
    const Geometry& child;
    const Bounds3& box;

    struct Line {
        LocalLine line;
        double t_child;   // the largest local tolerance of the child
        double t_box;     // and of the group, which checks the box
        Certainty across; // the row's fixed coordinates against the box
        int w;            // the axis of the row
    };

    bool needs_slice() const { return false; }
    int axis() const { return 0; }
    bool tells_certainty() const { return child.tells_certainty() && group.always_exact == 0; }
    Bounds3 bounds() const { return box; }
    std::unique_ptr<const PlaneSection> prepare(const Vec3&) const { return nullptr; }
    std::optional<Line> row_line(const Vec3& x, int w, double reach, double most_tolerance) const {
        const std::optional<LocalLine> line = child.local_line(x, w, reach);
        if (!line) return {};
        // The group's frame is the world's, exactly: the box is checked at the grid point itself.
        const double t_box = most_tolerance * group.local_scale();
        Certainty across = Certainty::inside;
        for (int a = 0; a < 3; ++a)
            if (a != w)
                across = both(across, interval_certainty(x[a], box.min[a], box.max[a], t_box, 0.0));
        return Line{*line, t_box * child.local_scale(), t_box, across, w};
    }
    Certainty certainty(const Line& row, double along) const {
        const Certainty held = both(
            row.across, interval_certainty(along, box.min[row.w], box.max[row.w], row.t_box, 0.0));
        if (held == Certainty::outside) return held;
        return both(held, child.certainty_local(row.line.origin + along * row.line.direction,
                                                row.t_child, row.line.slack));
    }
    bool contains(const StructureQuery&, const QueryPoint& point, const PlaneSection*) const {
        const Vec3& p = point.position;
        const Vec3 q = group.local_point(p);
        const double t = tolerance_at(p) * group.local_scale();
        return box.contains(q, t) && child.contains(q, group.always_exact != 0, t);
    }
};

// With `keep_later`, a location that a later structure already holds keeps it (a second pass
// over some structures then respects list priority as one pass does). With `shared`, other
// threads sweep other parts of the same structure meanwhile: the lattice is written entry by
// entry as they may be (all of them write the same label). The sweep runs plane by plane along
// the solid's axis t, two planes (the two location kinds) per index; a large sweep on several
// threads is one parallel region: the planes' sections first, then its rows of planes.
template <class Solid>
void sweep(const Sweep& s, const Solid& solid, OccupancyLattice& lattice, const YeeGrid& grid,
           const StructureQuery& query, std::uint64_t thread_count, bool keep_later, bool shared) {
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
    // a row the local point moves on a line, each location's certainty costs a few
    // multiplications, and `walk_row` asks it of few locations beyond those near the surface.
    // Only where the points stay put and no section or image is involved.
    const bool certain =
        solid.tells_certainty() && !image && !solid.needs_slice() && query.unmoved();
    double reach = 0.0;
    for (const std::int64_t i : {s.lo[w], s.hi[w] - 1})
        for (int kind = 0; kind < 2; ++kind)
            reach = std::max(reach, std::fabs(coordinate(grid, w, i, kind)));

    // Where the rows start their walk (`walk_row`): for each location kind along w, the location
    // nearest the middle of the solid's bounds, about which a row most often meets the solid.
    std::int64_t seed[2] = {nw / 2, nw / 2};
    if (certain) {
        const Bounds3 box = solid.bounds();
        const double middle = 0.5 * (box.min[w] + box.max[w]);
        if (std::isfinite(middle))
            for (int kw = 0; kw < 2; ++kw) {
                const std::vector<float>& at = kw == 0 ? grid.bounds[w] : grid.dual[w];
                const auto first = at.begin() + s.lo[w], last = at.begin() + s.hi[w];
                const auto next = std::lower_bound(first, last, middle, [](float v, double x) {
                    return static_cast<double>(v) < x;
                });
                seed[kw] = std::clamp<std::int64_t>(next - first, 0, nw - 1);
            }
    }

    // Location c of kind (ku, kw) of row a of plane k, of which the solid surely holds or surely
    // refuses it or cannot tell (`sure`).
    auto visit = [&](std::int64_t k, std::int64_t a, const PlaneSection* section, int ku, int kw,
                     std::int64_t c, Certainty sure) {
        if (sure == Certainty::outside) return;
        const std::int64_t ia = s.lo[u] + a, ic = s.lo[w] + c;
        if (sure == Certainty::unsure) {
            Vec3 x;
            x[t] = plane_coordinate(k);
            x[u] = coordinate(grid, u, ia, ku);
            x[w] = coordinate(grid, w, ic, kw);
            const QueryPoint point = query.place(x);
            if (image) {
                // An image takes only the locations that the wrap brings to it.
                bool reject = false;
                for (int d = 0; d < 3; ++d)
                    reject = reject || (s.offset[d] == -1 && point.shift[d] < 0.0) ||
                             (s.offset[d] == 1 && point.shift[d] > 0.0);
                if (reject) return;
            }
            if (!solid.contains(query, point, section)) return;
        }
        std::uint64_t l[3];
        l[t] = static_cast<std::uint64_t>(2 * (s.lo[t] - lattice.window[2 * t]) + k);
        l[u] = static_cast<std::uint64_t>(2 * (ia - lattice.window[2 * u]) + ku);
        l[w] = static_cast<std::uint64_t>(2 * (ic - lattice.window[2 * w]) + kw);
        const std::size_t at = lattice.flat_index(l[0], l[1], l[2]);
        if (shared) {
            if (!keep_later || lattice.at_shared(at) < s.index) lattice.set_shared(at, s.index);
        } else if (!keep_later || lattice.at(at) < s.index) {
            lattice.set(at, s.index);
        }
    };

    // The locations of row a of plane k.
    auto sweep_row = [&](std::int64_t k, std::int64_t a, const PlaneSection* section) {
        if (!certain) {
            for (std::int64_t c = 0; c < nw; ++c)
                for (int combo = 0; combo < 4; ++combo)
                    visit(k, a, section, combo >> 1, combo & 1, c, Certainty::unsure);
            return;
        }
        const double along = plane_coordinate(k);
        const std::int64_t ia = s.lo[u] + a;
        for (int ku = 0; ku < 2; ++ku) {
            // The row's line for this kind along u, and the largest tolerance of its points:
            // coordinate_tolerance grows with the distance from the origin.
            Vec3 x;
            x[t] = along;
            x[u] = coordinate(grid, u, ia, ku);
            const double farthest = (std::fabs(x[t]) + std::fabs(x[u]) + reach) * (1.0 + 1e-9);
            const auto line = solid.row_line(x, w, reach, coordinate_tolerance(farthest));
            for (int kw = 0; kw < 2; ++kw) {
                const auto take = [&](std::int64_t c, Certainty sure) {
                    visit(k, a, section, ku, kw, c, sure);
                };
                if (!line) {
                    for (std::int64_t c = 0; c < nw; ++c) take(c, Certainty::unsure);
                    continue;
                }
                const auto at = [&](std::int64_t c) {
                    return solid.certainty(*line, coordinate(grid, w, s.lo[w] + c, kw));
                };
                walk_row(nw, seed[kw], at, take);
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

// The locations of a box (widened by the axis tolerances, as a structure's is): the cells it
// meets and one more on each side, clamped for an image to the two beside the boundary; none when
// the box meets no cell. The lattice's touched box grows by this range.
std::optional<IndexRange> location_range(const YeeGrid& grid, const double lo[3],
                                         const double hi[3], const int offset[3]) {
    IndexRange r = grid.cell_index_range(lo, hi);
    for (int a = 0; a < 3; ++a) {
        if (r.lo[a] < r.hi[a]) {
            if (r.lo[a] > 0) --r.lo[a];
            if (r.hi[a] < static_cast<std::int64_t>(grid.n[a])) ++r.hi[a];
            if (offset[a] == 1 && r.hi[a] - r.lo[a] > 2) r.lo[a] = r.hi[a] - 2;
            if (offset[a] == -1 && r.hi[a] - r.lo[a] > 2) r.hi[a] = r.lo[a] + 2;
        }
        if (!(r.lo[a] < r.hi[a])) return {};
    }
    return r;
}

// The part of the range inside the lattice's window, as the sweep of structure `index`; false
// where none is.
bool window_sweep(const OccupancyLattice& lattice, const IndexRange& r, std::int32_t index,
                  const int offset[3], Sweep& s) {
    s.index = index;
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
        s.offset[a] = offset[a];
        s.lo[a] = std::max(r.lo[a], lattice.window[2 * a]);
        s.hi[a] = std::min(r.hi[a], lattice.window[2 * a + 1] + 1);
        inside = inside && s.lo[a] < s.hi[a];
    }
    return inside;
}

// A group whose children may be swept one by one (`GroupChild`).
const GeometryGroup* child_wise(const Geometry& geometry, const StructureQuery& query) {
    const auto* group = dynamic_cast<const GeometryGroup*>(&geometry);
    if (group == nullptr || !group->index || !group->index->loose().empty() ||
        group->needs_slice() || !query.unmoved())
        return nullptr;
    const Mat4& m = group->to_local.matrix;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != (i == j ? 1.0 : 0.0)) return nullptr;
    return group;
}

// Sweeps each child that the group's index keeps over its own box, the children spread over the
// threads.
void sweep_children(std::int32_t index, const GeometryGroup& group, const SimulationSpec& spec,
                    OccupancyLattice& lattice, const YeeGrid& grid, const StructureQuery& query,
                    std::uint64_t thread_count, bool keep_later) {
    const std::vector<Bounds3>& boxes = group.child_bounds();
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < group.children.size(); ++i)
        if (group.index->copies(i) > 0) kept.push_back(static_cast<std::uint32_t>(i));
    const auto count = static_cast<std::int64_t>(kept.size());
    const int team = thread_count > 1 ? static_cast<int>(thread_count) : 1;
    const int none[3] = {0, 0, 0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (std::int64_t k = 0; k < count; ++k) {
        const std::uint32_t i = kept[static_cast<std::size_t>(k)];
        const Bounds3& box = boxes[i];
        double lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = box.min[a] - spec.axis_tolerance[a];
            hi[a] = box.max[a] + spec.axis_tolerance[a];
        }
        const std::optional<IndexRange> range = location_range(grid, lo, hi, none);
        Sweep s;
        if (range && window_sweep(lattice, *range, index, none, s))
            sweep(s, GroupChild{group, *group.children[i], box}, lattice, grid, query, 1,
                  keep_later, team > 1);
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
        const bool keep_later = pass == RasterPass::FRAMES_ONLY;
        const auto structure_index = static_cast<std::int32_t>(index);

        const std::vector<ImageBox> images = structure_image_boxes(spec, grid, index);
        const GeometryGroup* group = images.size() == 1 ? child_wise(geometry, query) : nullptr;
        for (const ImageBox& image : images) {
            const std::optional<IndexRange> range =
                location_range(grid, image.lo, image.hi, image.offset);
            if (!range) continue;
            lattice.extend_touched(range->lo, range->hi);
            Sweep s;
            if (!window_sweep(lattice, *range, structure_index, image.offset, s)) continue;
            if (group)
                sweep_children(structure_index, *group, spec, lattice, grid, query, thread_count,
                               keep_later);
            else
                sweep(s, WholeSolid{geometry}, lattice, grid, query, thread_count, keep_later,
                      false);
        }
    }
}

} // namespace orvane
