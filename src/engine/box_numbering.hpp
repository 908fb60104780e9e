#pragma once

namespace orvane {

// Points of a component's averaging box. The 11-point stencil comes first: the component's
// location, its two edge ends, the four corners of the transverse square in order around it and
// the four side midpoints, midpoint k between corners k and k + 1 (mod 4). Then the 16 transverse
// points moved half a step toward each edge end, so that the 27 points are the half-step points
// of the box.
inline constexpr int STENCIL_SIZE = 11;
inline constexpr int BOX_SIZE = 27;

inline constexpr int STENCIL_CENTRE = 0;    // the component's location
inline constexpr int STENCIL_LOWER_END = 1; // half a step back along the component's axis
inline constexpr int STENCIL_UPPER_END = 2; // half a step forward
inline constexpr int FIRST_CORNER = 3;      // corners 3..6
inline constexpr int FIRST_MIDPOINT = 7;    // side midpoints 7..10
inline constexpr int SQUARE_SIDES = 4;

// Stencil number of corner k and of side midpoint k of the transverse square (k = 0..3).
constexpr int stencil_corner(int k) {
    return FIRST_CORNER + k;
}
constexpr int stencil_midpoint(int k) {
    return FIRST_MIDPOINT + k;
}
constexpr bool is_transverse(int p) {
    return p >= FIRST_CORNER && p < STENCIL_SIZE;
}

// Box number of transverse stencil point p (a corner or a side midpoint) moved half a step
// toward edge end `end` (STENCIL_LOWER_END or STENCIL_UPPER_END): for each end the four side
// midpoints, then the four corners.
constexpr int box_point(int end, int p) {
    return STENCIL_SIZE + 2 * SQUARE_SIDES * (end - STENCIL_LOWER_END) +
           (p >= FIRST_MIDPOINT ? p - FIRST_MIDPOINT : SQUARE_SIDES + (p - FIRST_CORNER));
}

} // namespace orvane
