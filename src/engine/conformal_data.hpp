#pragma once

#include "engine/kernel_context.hpp"
#include "engine/memory_guard.hpp"
#include "engine/yee_grid.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

// One primal face that touches conformally treated metal.
struct ConformalRecord {
    float open_area = 1.0f;             // share of the face outside the metal
    std::uint16_t medium = MEDIUM_PEC;  // the face's conformal metal
    float edge_open[4] = {1, 1, 1, 1};  // share of each edge outside the metal
    float edge_ratio[4] = {1, 1, 1, 1}; // per edge: the area-per-length bound of stability
    std::uint16_t edge_medium[4] = {MEDIUM_BACKGROUND, MEDIUM_BACKGROUND, MEDIUM_BACKGROUND,
                                    MEDIUM_BACKGROUND}; // open code of each edge
    std::int32_t edge_axis = -1;    // axis of the sharp metal edge crossing the face
    float edge_angle = 3.14159265f; // its wedge angle; pi when there is none
    float singularity[2] = {0.0f, 0.0f};
    float impedance_weight = 0.0f; // surface-impedance weight (lossy metal)
};

inline constexpr std::uint32_t FACE_HAS_RECORD = 1u << 31;
inline constexpr std::uint32_t FACE_IN_METAL = 1u << 30;
inline constexpr std::uint32_t FACE_POSITION = FACE_IN_METAL - 1;

// Node descriptor bits.
inline constexpr std::uint32_t NODE_EDGE = 1u;
inline constexpr std::uint32_t NODE_RIGHT_ANGLE = 2u;

// Face and edge data of one subdomain. It covers the window's cells and one more cell below the
// window on each axis (where the grid has one), so that the faces around the window's lowest
// edges are computed here exactly as the neighbouring window computes them.
class ConformalData {
public:
    std::int64_t lo[3]; // first covered cell
    std::int64_t hi[3]; // one past the last covered cell (the window's upper bound)
    // Per cell and face normal i: FACE_HAS_RECORD | position, or FACE_IN_METAL, or 0.
    std::vector<std::array<std::uint32_t, 3>> face_index;
    // Per cell, edge axis j and face k around the edge: the face carries a record for it.
    std::vector<std::array<std::array<std::uint8_t, 4>, 3>> edge_faces;
    std::vector<ConformalRecord> records;
    bool has_records = false;
    // Per node lo..hi inclusive: sharp-edge descriptor.
    std::vector<std::uint32_t> node_edges;

    ConformalData(const std::int64_t window[6], const MemoryProbe& probe);

    bool covers_cell(const std::int64_t c[3]) const {
        return c[0] >= lo[0] && c[0] < hi[0] && c[1] >= lo[1] && c[1] < hi[1] && c[2] >= lo[2] &&
               c[2] < hi[2];
    }
    std::size_t cell_at(const std::int64_t c[3]) const {
        return static_cast<std::size_t>(
            ((c[0] - lo[0]) * (hi[1] - lo[1]) + (c[1] - lo[1])) * (hi[2] - lo[2]) + (c[2] - lo[2]));
    }
    bool covers_node(const std::int64_t n[3]) const {
        return n[0] >= lo[0] && n[0] <= hi[0] && n[1] >= lo[1] && n[1] <= hi[1] && n[2] >= lo[2] &&
               n[2] <= hi[2];
    }
    std::size_t node_at(const std::int64_t n[3]) const {
        return static_cast<std::size_t>(((n[0] - lo[0]) * (hi[1] - lo[1] + 1) + (n[1] - lo[1])) *
                                            (hi[2] - lo[2] + 1) +
                                        (n[2] - lo[2]));
    }
    // The record of the face with normal `axis` of cell c, or null.
    const ConformalRecord* face_record(const std::int64_t c[3], int axis) const;
    ConformalRecord* face_record(const std::int64_t c[3], int axis) {
        return const_cast<ConformalRecord*>(std::as_const(*this).face_record(c, axis));
    }
};

// The lattice window a conformal subdomain needs: one more location on each side where the grid
// has it.
void conformal_lattice_window(const std::int64_t window[6], const YeeGrid& grid,
                              std::int64_t out[6]);

// Whether a code is conformally treated metal under the specification's methods.
bool is_conformal_metal(std::uint16_t code, const KernelContext& context);

// Encoding of a node descriptor.
std::uint32_t encode_node_edge(int axis, bool right_angle, float s1, float s2);

// Wedge angles of sharp edges: only the right angle and the thin sheet (0) carry factors.
inline constexpr float PI_F = 3.14159265358979f;
inline constexpr float HALF_PI_F = 1.57079632679490f;
bool near_angle(double a, double b);
bool takes_edge(double angle);

// The cells of the processing box over the data's cells, with `extra` more on the upper side.
void conformal_box(const KernelContext& context, const ConformalData& data, std::int64_t lo[3],
                   std::int64_t hi[3], std::int64_t extra);

// The face at position k = 0..3 around the edge along axis j of cell c: its cell and normal axis.
void face_around_edge(const std::int64_t c[3], int j, int k, std::int64_t cell[3], int& normal);

} // namespace orvane
