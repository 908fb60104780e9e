#pragma once

#include "geometry/bounds.hpp"
#include "geometry/polygon/polygon.hpp"
#include "geometry/vec.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The edges of one outline binned by equal slabs across an axis, so that a crossing count or a
// test for nearby edges reads only the edges of the query point's slab. An edge (an arc by its
// box and its pieces) goes into every slab that its extent along the axis, widened by `margin`,
// reaches; a point therefore finds in its slab every edge nearer to it than the margin along the
// axis, and every edge that the ray across the axis from it can meet.
class OutlineSlabs {
public:
    enum class Use {
        CROSSINGS,    // slabs across v, for the crossing count along +u of `contains_point`
        NEAREST_SIDE, // a straight outline; slabs across the axis that keeps them emptier
    };

    OutlineSlabs() = default;
    OutlineSlabs(const Polygon& polygon, Use use) { build(polygon, use); }

    // (Re)builds the slabs, reusing the storage of the previous ones. For NEAREST_SIDE it also
    // checks whether the outline is one where, far from every edge, the crossing count and the
    // side of the nearest edge agree (`sided`).
    void build(const Polygon& polygon, Use use);

    // The axis the slabs lie across (0: u, 1: v); the crossing ray runs along the other one.
    int axis() const { return axis_; }
    // How far along the axis each edge's extent is widened.
    double margin() const { return margin_; }
    // The size of the outline and its distance from the origin, which bounds rounding errors.
    double scale() const { return scale_; }
    // A counter-clockwise straight outline of at least three vertices whose non-adjacent edges
    // are apart and whose corners are not folded flat: far from every edge, a point's crossing
    // count says what the side of its nearest edge says.
    bool sided() const { return sided_; }
    // The outline's box grown by its larger extent: where the sided answer applies.
    const Bounds2& reach() const { return reach_; }

    // The edges binned in the slab of coordinate x along the axis; none beyond the slabs.
    std::span<const std::uint32_t> edges_at(double x) const {
        const double k = (x - origin_) * inverse_height_;
        if (!(k >= 0.0 && k < static_cast<double>(slab_count_))) return {};
        const auto slab = static_cast<std::size_t>(k);
        return {edges_.data() + starts_[slab], edges_.data() + starts_[slab + 1]};
    }

private:
    // The slab of x, clamped to the existing ones.
    std::size_t slab_of(double x) const;
    void bin(const std::vector<Bounds2>& extents, int axis);
    bool edges_apart(const Polygon& polygon, double gap) const;

    int axis_ = 1;
    double margin_ = 0.0;
    double scale_ = 0.0;
    bool sided_ = false;
    Bounds2 reach_;
    double origin_ = 0.0;
    double inverse_height_ = 0.0;
    std::size_t slab_count_ = 0;
    std::vector<std::uint32_t> starts_; // slab k holds edges_[starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> edges_;
};

} // namespace orvane
