#pragma once

#include "geometry/mesh/triangle.hpp"
#include "geometry/vec.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// Containment of a closed mesh by the ray from the query point along +z, over a grid of columns
// in x and y that lists the triangles each column meets.
//
// A mesh is closed when, over its triangles with an area, every directed edge (a, b) occurs as
// often as (b, a), corners compared by value. The triangles then bound a cycle: the signed
// crossings of any ray from a point off the surface that misses every edge and corner sum to the
// same winding number, so a single axis ray gives what every clean random ray of the ray test
// gives. The answer is taken only where nothing can make the two differ: no triangle within the
// guard distance of the point (so the surface rule of the ray test does not apply and no crossing
// lies near the point), no crossing near an edge, and no triangle of the column so steep that
// rounding could move a crossing across an edge. Anywhere else, and for a mesh that is not
// closed, the answer is `undecided` and the ray test decides.
class ColumnIndex {
public:
    enum class Answer : std::uint8_t { outside, inside, undecided };

    explicit ColumnIndex(std::span<const Triangle> triangles);
    // The same where the caller knows whether the edges of the triangles with an area balance
    // (`MeshEdges::balanced`); any value where a corner is not finite.
    ColumnIndex(std::span<const Triangle> triangles, bool balanced);

    bool closed() const { return closed_; }
    // Points closer than the larger of this and four times the tolerance to the surface are left
    // undecided, and so are tolerances above a sixteenth of the columns' padding.
    double guard() const { return guard_; }

    // `triangles` is the list the index was built from.
    Answer contains(std::span<const Triangle> triangles, const Vec3& q, double t) const;

private:
    ColumnIndex(std::span<const Triangle> triangles, std::optional<bool> balanced);

    bool closed_ = false;
    double guard_ = 0;
    double pad_ = 0;                   // the columns reach this far beyond each triangle's box
    double x0_ = 0, y0_ = 0;           // the grid's low corner
    double x_scale_ = 0, y_scale_ = 0; // columns per unit length
    std::int32_t nx_ = 0, ny_ = 0;
    std::vector<std::int32_t> offsets_; // column c lists entries [offsets_[c], offsets_[c + 1])
    std::vector<std::int32_t> entries_; // triangle index, negated minus one when steep
};

} // namespace orvane
