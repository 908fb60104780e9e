#pragma once

#include "engine/box_numbering.hpp"
#include "engine/region_records.hpp"

#include <array>
#include <span>

namespace orvane {

// The averaging regions as data: for each, the order of its records and the simplices that tile
// it, as record numbers. A region average visits the simplices in table order.

// One simplex of a tiling: the first dimension + 1 entries of `vertex`, and for a tetrahedron
// the sign that turns its signed volume into its volume.
struct RegionSimplex {
    int vertex[4] = {};
    double orientation = 1.0;
};

struct RegionTiling {
    int dimension;    // of the simplices: 3, 2 or 1
    int record_count; // records of the region; its candidate list is as long
    std::span<const RegionSimplex> simplices;
    // Volume and sheet: simplex shares are clamped to [0, 1] and the region has a normal.
    bool has_normal;
    // Records whose normals the planar-cut normal estimate sums (the region's stencil points).
    int normal_records;
};

// --- volume: the box around a component; the records are its box points (box_numbering.hpp).
// Each of the 8 triangles of the transverse square (the location, a side midpoint, one of the two
// corners next to that side) is swept half a step toward either edge end into a prism, and each
// prism is split into three tetrahedra, the first joining the triangle to the edge end.
inline constexpr int VOLUME_TETRAHEDRA = 48;

constexpr std::array<RegionSimplex, VOLUME_TETRAHEDRA> make_volume_tetrahedra() {
    std::array<RegionSimplex, VOLUME_TETRAHEDRA> out{};
    int n = 0;
    for (int side = 0; side < SQUARE_SIDES; ++side) {
        for (const int end : {STENCIL_LOWER_END, STENCIL_UPPER_END}) {
            for (int choice = 0; choice < 2; ++choice) {
                const int corner = choice == 1 ? side : (side + 1) % SQUARE_SIDES;
                const int a = STENCIL_CENTRE, b = stencil_midpoint(side),
                          c = stencil_corner(corner);
                const int a2 = end, b2 = box_point(end, b), c2 = box_point(end, c);
                // The three share the orientation of the first, which the edge end and the
                // corner choice each flip.
                const double orientation = (end == STENCIL_LOWER_END) == (choice == 1) ? 1.0 : -1.0;
                out[n++] = {{a, b, c, a2}, orientation};
                out[n++] = {{b, c, a2, b2}, orientation};
                out[n++] = {{c, a2, b2, c2}, orientation};
            }
        }
    }
    return out;
}
inline constexpr std::array<RegionSimplex, VOLUME_TETRAHEDRA> VOLUME_SIMPLICES =
    make_volume_tetrahedra();

// --- sheet: the rectangle of a 2D material's plane through the component, 9 records: the
// centre, the four edge midpoints in order around it, then the four corners, corner t between
// midpoints t and t + 1 (mod 4). Each midpoint owns the two triangles toward its corners.
inline constexpr int SHEET_CENTRE = 0;
inline constexpr int SHEET_RECORDS = 9;
inline constexpr int SHEET_TRIANGLES = 8;
// The records that are stencil points: the centre and the midpoints.
inline constexpr int SHEET_STENCIL_RECORDS = 5;
constexpr int sheet_midpoint(int t) {
    return 1 + t;
}
constexpr int sheet_corner(int t) {
    return 1 + SQUARE_SIDES + t;
}

constexpr std::array<RegionSimplex, SHEET_TRIANGLES> make_sheet_triangles() {
    std::array<RegionSimplex, SHEET_TRIANGLES> out{};
    int n = 0;
    for (int t = 0; t < SQUARE_SIDES; ++t)
        for (const int corner : {t, (t + SQUARE_SIDES - 1) % SQUARE_SIDES})
            out[n++] = {{SHEET_CENTRE, sheet_midpoint(t), sheet_corner(corner)}};
    return out;
}
inline constexpr std::array<RegionSimplex, SHEET_TRIANGLES> SHEET_SIMPLICES =
    make_sheet_triangles();

// Box numbers of the sheet region's records for a component whose sheet holds the side
// midpoints m1 and m2 (opposite each other): the midpoints around the centre are the lower edge
// end, m1, the upper edge end and m2.
constexpr std::array<int, SHEET_RECORDS> sheet_box_points(int m1, int m2) {
    return {STENCIL_CENTRE,
            STENCIL_LOWER_END,
            m1,
            STENCIL_UPPER_END,
            m2,
            box_point(STENCIL_LOWER_END, m1),
            box_point(STENCIL_UPPER_END, m1),
            box_point(STENCIL_UPPER_END, m2),
            box_point(STENCIL_LOWER_END, m2)};
}

// --- segment: an edge through its centre, 3 records: the centre, then the two ends.
inline constexpr int SEGMENT_CENTRE = 0;
inline constexpr int SEGMENT_FIRST_END = 1;
inline constexpr int SEGMENT_SECOND_END = 2;
inline constexpr int SEGMENT_RECORDS = 3;
inline constexpr std::array<RegionSimplex, 2> SEGMENT_SIMPLICES = {
    {{{SEGMENT_CENTRE, SEGMENT_FIRST_END}}, {{SEGMENT_CENTRE, SEGMENT_SECOND_END}}}};

// --- face: a cell face, 9 records: the face centre, the four corners in order around it, then
// the four edge midpoints, midpoint k between corners k and k + 1 (mod 4). Edge k owns
// triangles 2k and 2k + 1, the centre and its midpoint with either of its corners.
inline constexpr int FACE_CENTRE = 0;
inline constexpr int FACE_RECORDS = 9;
inline constexpr int FACE_TRIANGLES = 8;
inline constexpr int FACE_TRIANGLES_PER_EDGE = 2;
constexpr int face_corner(int k) {
    return 1 + k;
}
constexpr int face_midpoint(int k) {
    return 1 + SQUARE_SIDES + k;
}

constexpr std::array<RegionSimplex, FACE_TRIANGLES> make_face_triangles() {
    std::array<RegionSimplex, FACE_TRIANGLES> out{};
    int n = 0;
    for (int k = 0; k < SQUARE_SIDES; ++k)
        for (int u = 0; u < FACE_TRIANGLES_PER_EDGE; ++u)
            out[n++] = {{FACE_CENTRE, face_midpoint(k), face_corner((k + u) % SQUARE_SIDES)}};
    return out;
}
inline constexpr std::array<RegionSimplex, FACE_TRIANGLES> FACE_SIMPLICES = make_face_triangles();

// Stencil numbers of the face region's records, for the face-normal component of a cell: the
// component's transverse square is the face.
inline constexpr std::array<int, FACE_RECORDS> FACE_STENCIL_POINTS = {
    STENCIL_CENTRE,      stencil_corner(0),   stencil_corner(1),
    stencil_corner(2),   stencil_corner(3),   stencil_midpoint(0),
    stencil_midpoint(1), stencil_midpoint(2), stencil_midpoint(3)};

// Stencil numbers of edge k of that face as a segment region: its midpoint, then its corners.
constexpr std::array<int, SEGMENT_RECORDS> face_edge_points(int k) {
    return {FACE_STENCIL_POINTS[face_midpoint(k)], FACE_STENCIL_POINTS[face_corner(k)],
            FACE_STENCIL_POINTS[face_corner((k + 1) % SQUARE_SIDES)]};
}

inline constexpr RegionTiling VOLUME_TILING{3, BOX_SIZE, VOLUME_SIMPLICES, true, STENCIL_SIZE};
inline constexpr RegionTiling SHEET_TILING{2, SHEET_RECORDS, SHEET_SIMPLICES, true,
                                           SHEET_STENCIL_RECORDS};
inline constexpr RegionTiling SEGMENT_TILING{1, SEGMENT_RECORDS, SEGMENT_SIMPLICES, false, 0};
inline constexpr RegionTiling FACE_TILING{2, FACE_RECORDS, FACE_SIMPLICES, false, 0};

// The measure of a simplex of a tiling from the record positions: the oriented volume of a
// tetrahedron, the area of a triangle, the length of a segment.
double simplex_measure(const RegionTiling& tiling, const RegionSimplex& simplex,
                       const ProbeRecord* records);

} // namespace orvane
