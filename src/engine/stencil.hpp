#pragma once

#include "engine/box_numbering.hpp"
#include "engine/occupancy_lattice.hpp"
#include "engine/yee_grid.hpp"
#include "geometry/vec.hpp"

#include <cstdint>

namespace orvane {

// Field components of a cell, in record order.
enum Component : int { EX, EY, EZ, HX, HY, HZ };

// Lattice coordinates (2 * (location - window lower) + 0 primal / 1 dual) of one Yee location.
struct LatticePoint {
    std::int64_t c[3];
};

// Half step along one axis in lattice coordinates: from the primal b[j] forward to d[j + 1] and
// back to d[j]; from the dual d[j] forward to b[j] and back to b[j - 1].
constexpr std::int64_t half_step(std::int64_t l, bool forward) {
    return (l % 2 == 0) ? (forward ? l + 3 : l + 1) : (forward ? l - 1 : l - 3);
}

// Location of a component of window cell `cell` (cell indices relative to the window).
inline LatticePoint component_location(int component, const std::int64_t cell[3]) {
    LatticePoint p{{2 * cell[0], 2 * cell[1], 2 * cell[2]}};
    if (component < 3) {
        p.c[component] += 3; // edge centres
    } else {
        const int i = component - 3; // face centres: dual on the two other axes
        p.c[(i + 1) % 3] += 3;
        p.c[(i + 2) % 3] += 3;
    }
    return p;
}

// The 11 stencil points around L for a component along axis i: L, the two edge ends, the four
// transverse corners and the four side midpoints (numbered as in box_numbering.hpp).
inline void stencil_points(int i, const LatticePoint& L, LatticePoint out[STENCIL_SIZE]) {
    const int a = (i + 1) % 3, b = (i + 2) % 3;
    auto moved = [&](int da, int db, int di) {
        LatticePoint p = L;
        if (di != 0) p.c[i] = half_step(p.c[i], di > 0);
        if (da != 0) p.c[a] = half_step(p.c[a], da > 0);
        if (db != 0) p.c[b] = half_step(p.c[b], db > 0);
        return p;
    };
    out[STENCIL_CENTRE] = L;
    out[STENCIL_LOWER_END] = moved(0, 0, -1);
    out[STENCIL_UPPER_END] = moved(0, 0, 1);
    out[stencil_corner(0)] = moved(-1, -1, 0);
    out[stencil_corner(1)] = moved(1, -1, 0);
    out[stencil_corner(2)] = moved(1, 1, 0);
    out[stencil_corner(3)] = moved(-1, 1, 0);
    out[stencil_midpoint(0)] = moved(0, -1, 0);
    out[stencil_midpoint(1)] = moved(1, 0, 0);
    out[stencil_midpoint(2)] = moved(0, 1, 0);
    out[stencil_midpoint(3)] = moved(-1, 0, 0);
}

// Fills the box points past the stencil from the stencil points of a component along axis i.
inline void box_points(int i, LatticePoint points[BOX_SIZE]) {
    for (const int end : {STENCIL_LOWER_END, STENCIL_UPPER_END})
        for (int p = FIRST_CORNER; p < STENCIL_SIZE; ++p) {
            LatticePoint q = points[p];
            q.c[i] = points[end].c[i];
            points[box_point(end, p)] = q;
        }
}

// World coordinate of lattice coordinate l along an axis whose window starts at location `lower`.
inline double lattice_coordinate(const YeeGrid& grid, int axis, std::int64_t lower,
                                 std::int64_t l) {
    const std::size_t index = static_cast<std::size_t>(lower + l / 2);
    return static_cast<double>((l % 2 == 0) ? grid.bounds[axis][index] : grid.dual[axis][index]);
}

inline Vec3 world_position(const YeeGrid& grid, const OccupancyLattice& lattice,
                           const LatticePoint& p) {
    return {lattice_coordinate(grid, 0, lattice.window[0], p.c[0]),
            lattice_coordinate(grid, 1, lattice.window[2], p.c[1]),
            lattice_coordinate(grid, 2, lattice.window[4], p.c[2])};
}

inline std::int32_t lattice_entry(const OccupancyLattice& lattice, const LatticePoint& p) {
    return lattice.at(static_cast<std::uint64_t>(p.c[0]), static_cast<std::uint64_t>(p.c[1]),
                      static_cast<std::uint64_t>(p.c[2]));
}

} // namespace orvane
