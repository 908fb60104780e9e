#pragma once

#include "engine/kernel_context.hpp"
#include "engine/stencil.hpp"
#include "engine/structure_query.hpp"

#include <cstdint>

namespace orvane {

// Codes, structure indices and lattice points of one component's stencil. Entries 0..10 are the
// stencil; an interface component also reads the rest of its box (11..26, see box_point).
struct StencilState {
    int component = 0;     // 0..5
    int axis = 0;          // component axis i
    bool uniform = true;   // every stencil point holds the structure of point 0
    bool any_full = false; // some stencil code is a fully anisotropic medium
    bool excluded = false; // conformal metal codes became MEDIUM_NONE
    LatticePoint points[BOX_SIZE];
    std::int32_t structure[BOX_SIZE];
    std::uint16_t code[BOX_SIZE];
};

// Where the structures see the points of a stencil (or of its box).
struct StencilPositions {
    QueryPoint at[BOX_SIZE];
};

// Medium code of structure s at a stencil point of component axis i: PMC is no medium for E
// components, and H components only tell PMC from the rest.
std::uint16_t stencil_code(const KernelContext& context, std::int32_t s, int axis, bool magnetic);

// The 11 stencil points of component 0..5 (Ex..Hz) of grid cell `cell`, with their structures
// and codes from the lattice.
StencilState read_stencil(int component, const std::int64_t cell[3], const KernelContext& context);

// Reads box points 11..26 of the stencil and gives them codes as the stencil's got theirs:
// the component's code, the shared subpixel identifiers and the conformal exclusion.
void complete_box(StencilState& stencil, const KernelContext& context);

// Codes of custom media sharing a subpixel identifier become that of the stencil point with the
// largest structure index.
void unify_identifiers(StencilState& stencil, const KernelContext& context);

// A lattice point placed for the structure queries.
QueryPoint place(const KernelContext& context, const LatticePoint& p);

// Places the first `count` points of the stencil's box.
void place_points(const StencilState& stencil, const KernelContext& context, int count,
                  StencilPositions& positions);

// The distinct codes other than MEDIUM_NONE of a set of stencil points, in their order.
struct DistinctCodes {
    int count = 0; // 0, 1, 2, or 3 for three and more
    std::uint16_t first = MEDIUM_NONE;
    std::uint16_t second = MEDIUM_NONE;
};

DistinctCodes distinct_codes(const std::uint16_t* codes, const int* points, int n);

// Highest-priority structures of a set of stencil points. Points whose code is MEDIUM_NONE
// (conformal metal left out of the averaging) take no part.
struct Winners {
    std::int32_t a = -1; // largest index among the points with the first code (from point 0)
    std::int32_t b = -1; // largest among the points with another code
    int top = 0;         // the point with the largest index (the first on a tie)
    std::int32_t winner() const { return a < b ? b : a; }
};

Winners find_winners(const StencilState& stencil, const int* points, int n, std::uint16_t first);

} // namespace orvane
