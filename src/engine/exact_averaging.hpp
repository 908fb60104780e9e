#pragma once

#include "engine/box_cut.hpp"
#include "engine/kernel_context.hpp"
#include "engine/records.hpp"
#include "engine/region_records.hpp"
#include "engine/stencil_state.hpp"

#include <cstdint>

namespace orvane {

// Interface averaging on the exact geometry of a component's box (the specification's
// "averaging" "geometry" "exact"): the winner's share of the whole box from its signed
// distance, and the normal of its surface nearest the component where the box holds one smooth
// interface, the normal averaged over the box where it holds an edge or a corner.

// The structure's signed distance at grid points, as the kernels ask it.
class StructureField final : public DistanceField {
public:
    StructureField(const StructureQuery& query, std::int32_t structure, int component_axis)
        : query_(query), structure_(structure), axis_(component_axis) {}
    Surface at(const Vec3& point) const override {
        return query_.surface(structure_, query_.place(point), axis_);
    }

private:
    const StructureQuery& query_;
    std::int32_t structure_;
    int axis_;
};

// The averaging box of a stencil: between its edge ends and over its transverse square.
AxisBox component_box(const StencilState& stencil, const KernelContext& context);

// For a stencil with two media whose full box (complete_box) holds exactly two structures and
// no 2D material, inside the clip bounds: the winner's share of the box and its outward normal.
// False where the exact measure does not apply; the sampler then averages as usual.
bool exact_region_average(const StencilState& stencil, std::int32_t winner,
                          const KernelContext& context, RegionAverage& average);

// The same for a 2D-material winner's rectangle in its plane, given as stencil box points.
bool exact_sheet_average(const StencilState& stencil, const int* points, int count,
                         std::int32_t winner, const KernelContext& context, RegionAverage& average);

// For a sheet rectangle whose points hold one sheet structure and one medium: whether the sheet's
// edge crosses the rectangle between them, and if so the record of the sheet's medium and the
// one beside it (medium_a keeps the stencil's first code).
bool exact_sheet_crossing(const StencilState& stencil, const std::int64_t cell[3],
                          const int* points, int count, const KernelContext& context,
                          ComponentRecord& rec);

// The winner's share of the component's edge, between its two ends, when the edge's three
// stencil points hold exactly two structures and no 2D material.
bool exact_segment_share(const StencilState& stencil, std::int32_t winner,
                         const KernelContext& context, double& share);

// For an E component whose 11 stencil points hold one structure: whether a surface crosses its
// box between them (the box's other points, then the signed distances of the structures that
// reach it), and if so, with exactly two media in the box, its record.
bool exact_crossing(StencilState& stencil, const std::int64_t cell[3], const KernelContext& context,
                    ComponentRecord& rec);

} // namespace orvane
