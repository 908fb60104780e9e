#include "engine/exact_averaging.hpp"

#include "common/constants.hpp"
#include "engine/conformal_data.hpp"
#include "engine/region_tilings.hpp"
#include "engine/stencil.hpp"
#include "engine/structure_bins.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The cosine within which the nearest point's normal may differ from the solid's answer at the
// component (about 8 degrees); beyond it the projection has passed an edge.
constexpr double CLOSE_NORMALS = 0.99;

// Shares this close to 0 or 1 are a box that the surface only touches.
constexpr double WHOLE = 1e-12;

const CutDepths DEPTHS{};

// The box's outward normal of the measured solid: the surface's own normal nearest the
// component where one smooth interface crosses the box, else the box average.
// The normal at the surface point nearest `p`. A solid's answer off its surface is the normal
// of its distance function's level set there, which leans away from the nearest point's normal
// on a surface of varying curvature (an ellipsoid): the point is projected onto the surface along
// that normal and put back on the line from p along the new normal, until the two agree.
Vec3 nearest_normal(const DistanceField& field, const Vec3& p) {
    constexpr int ROUNDS = 3;
    Surface s = field.at(p);
    const Vec3 first = s.normal;
    Vec3 n = first;
    Vec3 foot = p - n * s.distance;
    for (int k = 0; k < ROUNDS && norm(n) > EPS_ZERO; ++k) {
        s = field.at(foot);
        if (!(norm(s.normal) > EPS_ZERO)) break;
        const Vec3 on_surface = foot - s.normal * s.distance;
        if (norm(s.normal - n) <= EPS_ZERO && std::fabs(s.distance) <= EPS_ZERO) break;
        n = s.normal;
        foot = p - n * dot(p - on_surface, n);
    }
    // Past an edge the projection lands on another face: keep the first answer there.
    return dot(n, first) >= CLOSE_NORMALS ? n : first;
}

Vec3 box_normal(const BoxCut& cut, const AxisBox& box, const DistanceField& field,
                const Vec3& location) {
    if (cut.smooth) {
        const Vec3 n = nearest_normal(field, location);
        if (norm(n) > EPS_ZERO) return n;
    }
    const Vec3 n = cut.averaged_normal(box);
    const Vec3 size = box.hi - box.lo;
    const double scale = size.x * size.y + size.y * size.z + size.z * size.x;
    if (norm(n) > WHOLE * scale) return n / norm(n);
    return field.at(location).normal;
}

// Whether a medium code takes part in exact interface averaging: the background and the
// ordinary media; not PEC, PMC, fully anisotropic media, media with a shared subpixel identifier
// or the metals of the conformal treatment.
bool averageable(std::uint16_t code, const KernelContext& context) {
    if (code == MEDIUM_BACKGROUND) return true;
    const MediumSpec* m = context.medium(code);
    if (m == nullptr) return false;
    if (context.flags(code).fully_anisotropic || m->subpixel_identifier != 0) return false;
    return !(context.spec.needs_conformal && is_conformal_metal(code, context));
}

bool inside_clip_bounds(const AxisBox& box, const ClipBounds& clip) {
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner{(k & 1) ? box.hi.x : box.lo.x, (k & 2) ? box.hi.y : box.lo.y,
                          (k & 4) ? box.hi.z : box.lo.z};
        if (clip.outside(corner)) return false;
    }
    return true;
}

// The share of structure s in the box and its outward normal; false when the surface does not
// cross the box.
bool measure(std::int32_t s, const StencilState& st, const AxisBox& box,
             const KernelContext& context, BoxCut& cut, Vec3& normal) {
    const StructureField field(context.query, s, st.axis);
    cut = cut_box(box, field, DEPTHS);
    if (!cut.crossed || cut.share <= WHOLE || cut.share >= 1.0 - WHOLE) return false;
    const Vec3 location = world_position(context.grid, context.lattice, st.points[STENCIL_CENTRE]);
    normal = box_normal(cut, box, field, location);
    return true;
}

// The distinct structures of some of the box's points: false when there are more than two or
// some point's code is left out of the averaging.
bool point_structures(const StencilState& st, const int* points, int count, std::int32_t& lower,
                      std::int32_t& upper) {
    lower = upper = st.structure[points[0]];
    for (int k = 0; k < count; ++k) {
        const int p = points[k];
        if (st.code[p] == MEDIUM_NONE) return false;
        const std::int32_t s = st.structure[p];
        if (s == lower || s == upper) continue;
        if (lower != upper) return false;
        lower = std::min(lower, s);
        upper = std::max(upper, s);
    }
    return true;
}

constexpr int BOX_POINTS[BOX_SIZE] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

bool box_structures(const StencilState& st, std::int32_t& lower, std::int32_t& upper) {
    return point_structures(st, BOX_POINTS, BOX_SIZE, lower, upper);
}

// The box spanned by some of the stencil's points.
AxisBox points_box(const StencilState& st, const int* points, int count,
                   const KernelContext& context) {
    AxisBox box;
    for (int k = 0; k < count; ++k) {
        const Vec3 p = world_position(context.grid, context.lattice, st.points[points[k]]);
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = k == 0 ? p[a] : std::min(box.lo[a], p[a]);
            box.hi[a] = k == 0 ? p[a] : std::max(box.hi[a], p[a]);
        }
    }
    return box;
}

bool is_sheet(std::int32_t s, const KernelContext& context) {
    return s >= 0 && context.structure(s).is_2d_material;
}

// The medium at a point of the box below structure `above`: the highest structure under it that
// holds the point, or the background.
std::uint16_t medium_below(std::int32_t above, const Vec3& point, const StencilState& st,
                           const AxisBox& box, const std::int64_t cell[3],
                           const KernelContext& context, std::int32_t& structure) {
    const QueryPoint q = context.query.place(point);
    const auto near = context.bins->near(cell);
    for (auto it = near.rbegin(); it != near.rend(); ++it) {
        const std::int32_t s = *it;
        if (s >= above || !context.bins->reaches(s, box)) continue;
        if (context.query.contains(s, q, true)) {
            structure = s;
            return stencil_code(context, s, st.axis, false);
        }
    }
    structure = -1;
    return MEDIUM_BACKGROUND;
}

// The winner's share of a region whose points hold exactly two structures, the winner the later
// one: a 2D material's rectangle (`sheet`) or a box of two solids.
bool measured_pair(const StencilState& st, const int* points, int count, const AxisBox& region,
                   std::int32_t winner, bool sheet, const KernelContext& context,
                   RegionAverage& average) {
    std::int32_t lower = 0, upper = 0;
    if (!point_structures(st, points, count, lower, upper) || lower == upper) return false;
    if (winner != upper || is_sheet(upper, context) != sheet || is_sheet(lower, context))
        return false;
    if (!inside_clip_bounds(region, context.spec.clip_bounds)) return false;
    BoxCut cut;
    Vec3 normal;
    if (!measure(winner, st, region, context, cut, normal)) return false;
    average.fraction = cut.share;
    average.normal = normal;
    return true;
}

} // namespace

AxisBox component_box(const StencilState& st, const KernelContext& context) {
    // The edge ends and the corners of the transverse square.
    constexpr int extremes[] = {STENCIL_LOWER_END, STENCIL_UPPER_END, stencil_corner(0),
                                stencil_corner(1), stencil_corner(2), stencil_corner(3)};
    return points_box(st, extremes, 6, context);
}

bool exact_sheet_average(const StencilState& st, const int* points, int count, std::int32_t winner,
                         const KernelContext& context, RegionAverage& average) {
    return measured_pair(st, points, count, points_box(st, points, count, context), winner, true,
                         context, average);
}

bool exact_sheet_crossing(const StencilState& st, const std::int64_t cell[3], const int* points,
                          int count, const KernelContext& context, ComponentRecord& rec) {
    std::int32_t lower = 0, upper = 0;
    if (context.bins == nullptr || !point_structures(st, points, count, lower, upper) ||
        lower != upper || !is_sheet(upper, context))
        return false;
    const std::int32_t sheet = upper;
    const AxisBox rectangle = points_box(st, points, count, context);
    if (!inside_clip_bounds(rectangle, context.spec.clip_bounds)) return false;
    BoxCut cut;
    Vec3 normal;
    if (!measure(sheet, st, rectangle, context, cut, normal) || !cut.has_outside) return false;
    std::int32_t under = -1;
    const std::uint16_t outside =
        medium_below(sheet, cut.outside, st, rectangle, cell, context, under);
    const std::uint16_t inside = st.code[points[0]];
    if (is_sheet(under, context) || outside == inside || !averageable(outside, context) ||
        !averageable(inside, context))
        return false;
    // medium_b is the medium beside the sheet, its share what the sheet leaves of the rectangle.
    rec.medium_b = outside;
    const double f = 1.0 - cut.share;
    const Vec3 n = -normal;
    rec.fill_fraction = static_cast<float>(f);
    rec.normal = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
    return true;
}

bool exact_segment_share(const StencilState& st, std::int32_t winner, const KernelContext& context,
                         double& share) {
    constexpr int edge[] = {STENCIL_CENTRE, STENCIL_LOWER_END, STENCIL_UPPER_END};
    std::int32_t lower = 0, upper = 0;
    if (!point_structures(st, edge, 3, lower, upper) || lower == upper) return false;
    if (winner != upper || is_sheet(lower, context) || is_sheet(upper, context)) return false;
    const AxisBox segment = points_box(st, edge, 3, context);
    if (!inside_clip_bounds(segment, context.spec.clip_bounds)) return false;
    const StructureField field(context.query, winner, st.axis);
    const BoxCut cut = cut_box(segment, field, DEPTHS);
    if (!cut.crossed) return false;
    share = cut.share;
    return true;
}

bool exact_region_average(const StencilState& st, std::int32_t winner, const KernelContext& context,
                          RegionAverage& average) {
    return measured_pair(st, BOX_POINTS, BOX_SIZE, component_box(st, context), winner, false,
                         context, average);
}

bool exact_crossing(StencilState& st, const std::int64_t cell[3], const KernelContext& context,
                    ComponentRecord& rec) {
    const SimulationSpec& spec = context.spec;
    if (st.component >= 3 || context.bins == nullptr) return false;
    if (spec.dielectric_method == METHOD_STAIRCASING && spec.metal_method == METHOD_STAIRCASING &&
        spec.lossy_metal_method == METHOD_STAIRCASING)
        return false;
    const std::int32_t s0 = st.structure[0];
    const std::uint16_t c0 = st.code[0];
    // A sheet takes part through its rectangle when it lies along the component.
    const auto sheet_across = [&](std::int32_t s) {
        return is_sheet(s, context) && context.structure(s).axis == st.axis;
    };
    if (!averageable(c0, context) || sheet_across(s0)) return false;

    const auto near = context.bins->near(cell);
    if (near.empty()) return false;
    const AxisBox box = component_box(st, context);
    if (!inside_clip_bounds(box, spec.clip_bounds)) return false;

    // The structures whose surface may cross the box: s0 itself, and any later one that reaches
    // into it between the points.
    const Vec3 centre = box.centre();
    const double reach = box.half_diagonal();
    std::int32_t crossing = -1;
    int crossings = 0;
    for (const std::int32_t s : near) {
        if (s < s0 || !context.bins->reaches(s, box)) continue;
        const double d = StructureField(context.query, s, st.axis).at(centre).distance;
        if (s == s0 ? d > -reach : d < reach) {
            crossing = s;
            ++crossings;
        }
    }
    if (crossings == 0) return false;

    complete_box(st, context);
    std::int32_t lower = 0, upper = 0;
    if (!box_structures(st, lower, upper)) return false;
    if (lower != upper) {
        // The box's other points already see a second structure.
        crossing = upper;
    } else if (crossings > 1) {
        return false;
    }
    if (sheet_across(crossing)) return false;

    // The region: the box, or the sheet's rectangle through the component.
    AxisBox region = box;
    if (is_sheet(crossing, context)) {
        const bool first_side = context.structure(crossing).axis == (st.axis + 1) % 3;
        const std::array<int, SHEET_RECORDS> sheet = sheet_box_points(
            stencil_midpoint(first_side ? 0 : 1), stencil_midpoint(first_side ? 2 : 3));
        region = points_box(st, sheet.data(), SHEET_RECORDS, context);
    }
    BoxCut cut;
    Vec3 normal;
    if (!measure(crossing, st, region, context, cut, normal)) return false;
    std::uint16_t inside = stencil_code(context, crossing, st.axis, false);
    std::uint16_t outside = c0;
    if (crossing == s0) {
        // s0 gives way to what lies under it in part of the box.
        if (lower != upper) {
            outside = stencil_code(context, lower, st.axis, false);
        } else {
            if (!cut.has_outside) return false;
            std::int32_t under = -1;
            outside = medium_below(s0, cut.outside, st, region, cell, context, under);
            if (is_sheet(under, context)) return false;
        }
    }
    if (inside == outside || !averageable(inside, context) || !averageable(outside, context))
        return false;

    // medium_a is the stencil's own medium; the fraction is the other one's.
    const bool inside_is_a = inside == c0;
    const double f = inside_is_a ? 1.0 - cut.share : cut.share;
    const Vec3 n = inside_is_a ? -normal : normal;
    rec.medium_a = c0;
    rec.medium_b = inside_is_a ? outside : inside;
    rec.fill_fraction = static_cast<float>(f);
    rec.normal = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
    return true;
}

} // namespace orvane
