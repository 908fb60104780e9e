#pragma once

namespace orvane {

// Points of a component's averaging box. The 11-point stencil comes first: 0 the component's
// location, 1 and 2 its edge ends, 3..6 the corners of the transverse square and 7..10 its side
// midpoints. Then the 16 transverse points moved half a step toward each edge end, so that the
// 27 points are the half-step points of the box.
inline constexpr int STENCIL_SIZE = 11;
inline constexpr int BOX_SIZE = 27;

// Box number of transverse stencil point p (3..10) moved half a step toward edge end `end`
// (1 or 2): for each end the four side midpoints 7..10, then the four corners 3..6.
constexpr int box_point(int end, int p) {
    return STENCIL_SIZE + 8 * (end - 1) + (p >= 7 ? p - 7 : 4 + (p - 3));
}

} // namespace orvane
