#pragma once

#include "engine/kernel_context.hpp"
#include "engine/records.hpp"
#include "engine/stencil.hpp"

#include <cstdint>

namespace orvane {

// Codes, structure indices and positions of one component's stencil. Entries 0..10 are the
// stencil; an interface component also reads the rest of its box (11..26, see box_point).
struct StencilState {
    int component = 0;     // 0..5
    int axis = 0;          // component axis i
    bool excluded = false; // conformal metal codes became MEDIUM_NONE
    LatticePoint points[BOX_SIZE];
    std::int32_t structure[BOX_SIZE];
    std::uint16_t code[BOX_SIZE];
};

// Classifies the six components of grid cell `cell`, which lies in the lattice's window.
CellRecord classify_cell(const std::int64_t cell[3], const KernelContext& context);

// Classifies one component (0..5 for Ex..Hz).
ComponentRecord classify_component(int component, const std::int64_t cell[3],
                                   const KernelContext& context);

// Medium code of structure s at a stencil point of component axis i: PMC is no medium for E
// components, and H components only tell PMC from the rest.
std::uint16_t stencil_code(const KernelContext& context, std::int32_t s, int axis, bool magnetic);

// Reads box points 11..26 of the stencil and gives them codes as the stencil's got theirs:
// the component's code, the shared subpixel identifiers and the conformal exclusion.
void complete_box(StencilState& stencil, const KernelContext& context);

// World position of a stencil point with the clip-bounds clamp and periodic wrap applied; the
// position before them goes to `unclamped` when given.
Vec3 query_position(const KernelContext& context, const LatticePoint& p, Vec3* unclamped = nullptr);

// Zeroes the components of n along axes on which `unclamped` lies beyond an applied clip side,
// and renormalises.
Vec3 clip_normal(const ClipBounds& clip, const Vec3& unclamped, Vec3 n);

} // namespace orvane
