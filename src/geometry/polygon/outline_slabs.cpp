#include "geometry/polygon/outline_slabs.hpp"

#include "geometry/segment.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Against the outline's scale: the widening of the edges' extents, the least distance between
// two edges that do not meet, and how near a corner may fold flat (1 - cos of its angle). The
// nearest-edge search finds its edge within about 2^-48 of the scale; the band in which the sided
// answer gives way to the search is at least 2^-24 of it.
constexpr double MARGIN_SCALE = 0x1p-16;
constexpr double GAP_SCALE = 0x1p-36;
constexpr double FOLD = 0x1p-16;
constexpr std::size_t MAX_SLABS = 1 << 16;

Bounds2 edge_extent(const Polygon& polygon, std::size_t e) {
    Bounds2 box;
    if (polygon.is_arc(e)) {
        const ArcEdge& arc = polygon.arcs[e];
        box = arc_bounds(arc);
        for (int p = 0; p < arc.piece_count; ++p) {
            box.include(arc.pieces[static_cast<std::size_t>(p)].start);
            box.include(arc.pieces[static_cast<std::size_t>(p)].end);
        }
        return box;
    }
    box.include(polygon.vertices[e]);
    box.include(polygon.vertices[e + 1 == polygon.size() ? 0 : e + 1]);
    return box;
}

double orientation(const Vec2& a, const Vec2& b, const Vec2& c) {
    return cross(b - a, c - a);
}

// Distance between the segments (a, b) and (c, d); 0 where they cross.
double segment_gap(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    const double o1 = orientation(a, b, c), o2 = orientation(a, b, d);
    const double o3 = orientation(c, d, a), o4 = orientation(c, d, b);
    if (((o1 > 0.0 && o2 < 0.0) || (o1 < 0.0 && o2 > 0.0)) &&
        ((o3 > 0.0 && o4 < 0.0) || (o3 < 0.0 && o4 > 0.0)))
        return 0.0;
    return std::sqrt(
        std::min({segment_distance_squared(a, c, d), segment_distance_squared(b, c, d),
                  segment_distance_squared(c, a, b), segment_distance_squared(d, a, b)}));
}

// No corner where the two edges fold onto each other, and none of no length.
bool corners_open(const Polygon& polygon) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::ptrdiff_t>(i);
        const Vec2 back = polygon.vertex(k - 1) - polygon.vertices[i];
        const Vec2 on = polygon.vertex(k + 1) - polygon.vertices[i];
        const double lengths = norm(back) * norm(on);
        if (!(lengths > 0.0) || !(dot(back, on) < (1.0 - FOLD) * lengths)) return false;
    }
    return true;
}

} // namespace

std::size_t OutlineSlabs::slab_of(double x) const {
    const double k = (x - origin_) * inverse_height_;
    if (!(k >= 0.0)) return 0;
    if (!(k < static_cast<double>(slab_count_))) return slab_count_ - 1;
    return static_cast<std::size_t>(k);
}

void OutlineSlabs::build(const Polygon& polygon, Use use) {
    starts_.clear();
    edges_.clear();
    slab_count_ = 0;
    sided_ = false;
    axis_ = 1;
    margin_ = scale_ = 0.0;
    reach_ = Bounds2::empty();
    const std::size_t n = polygon.size();
    if (n == 0 || n >= MAX_SLABS * 1024) return;

    std::vector<Bounds2> extents(n);
    Bounds2 box;
    for (std::size_t e = 0; e < n; ++e) {
        extents[e] = edge_extent(polygon, e);
        box.include(extents[e]);
    }
    for (int i = 0; i < 2; ++i)
        scale_ = std::max({scale_, box.extent(i), std::fabs(box.min[i]), std::fabs(box.max[i])});
    margin_ = MARGIN_SCALE * scale_;
    if (!std::isfinite(scale_) || !(margin_ > 0.0)) {
        margin_ = scale_ = 0.0;
        return;
    }
    const double grow = std::max(box.extent(0), box.extent(1)) + margin_;
    reach_ =
        Bounds2::from(box.min[0] - grow, box.min[1] - grow, box.max[0] + grow, box.max[1] + grow);

    if (use == Use::NEAREST_SIDE) {
        // Across the axis along which the edges' widened extents fill fewer slabs.
        double fill[2];
        for (int a = 0; a < 2; ++a) {
            fill[a] = 0.0;
            const double height = box.extent(a) + 4.0 * margin_;
            for (const Bounds2& extent : extents) fill[a] += (extent.extent(a) + 2.0 * margin_);
            fill[a] /= height;
        }
        axis_ = fill[0] < fill[1] ? 0 : 1;
    }
    bin(extents, axis_);

    if (use == Use::NEAREST_SIDE)
        sided_ = n >= 3 && !polygon.has_arcs() && signed_area(polygon) > 0.0 &&
                 corners_open(polygon) && edges_apart(polygon, GAP_SCALE * scale_);
}

void OutlineSlabs::bin(const std::vector<Bounds2>& extents, int axis) {
    const std::size_t n = extents.size();
    Bounds2 box;
    for (const Bounds2& extent : extents) box.include(extent);
    // The slabs reach a margin beyond every widened extent, so that rounding at their ends never
    // drops an edge that a point's own slab should hold.
    slab_count_ = std::clamp<std::size_t>(n, 1, MAX_SLABS);
    origin_ = box.min[axis] - 2.0 * margin_;
    inverse_height_ = static_cast<double>(slab_count_) / (box.extent(axis) + 4.0 * margin_);

    starts_.assign(slab_count_ + 1, 0);
    for (const Bounds2& extent : extents)
        for (std::size_t k = slab_of(extent.min[axis] - margin_),
                         last = slab_of(extent.max[axis] + margin_);
             k <= last; ++k)
            ++starts_[k + 1];
    for (std::size_t k = 0; k < slab_count_; ++k) starts_[k + 1] += starts_[k];
    edges_.resize(starts_[slab_count_]);
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::size_t e = 0; e < n; ++e)
        for (std::size_t k = slab_of(extents[e].min[axis] - margin_),
                         last = slab_of(extents[e].max[axis] + margin_);
             k <= last; ++k)
            edges_[fill[k]++] = static_cast<std::uint32_t>(e);
}

// Whether every two edges that share no vertex lie farther apart than `gap`. Two such edges
// nearer than the margin share a slab; each pair is measured in the first slab they share, and
// an outline that would take too many pairs is not measured (it counts as not apart).
bool OutlineSlabs::edges_apart(const Polygon& polygon, double gap) const {
    const std::size_t n = polygon.size();
    const std::size_t budget = 256 * n + 4096;
    std::size_t pairs = 0;
    for (std::size_t k = 0; k < slab_count_; ++k) {
        const std::uint32_t* first = edges_.data() + starts_[k];
        const std::uint32_t* last = edges_.data() + starts_[k + 1];
        for (const std::uint32_t* i = first; i != last; ++i) {
            const Vec2& a = polygon.vertices[*i];
            const Vec2& b = polygon.vertices[*i + 1 == n ? 0 : *i + 1];
            const std::size_t from_i = slab_of(std::min(a[axis_], b[axis_]) - margin_);
            for (const std::uint32_t* j = i + 1; j != last; ++j) {
                if (++pairs > budget) return false;
                const std::size_t d = *i > *j ? *i - *j : *j - *i;
                if (d == 1 || d == n - 1) continue; // adjacent: the corner check covers them
                const Vec2& c = polygon.vertices[*j];
                const Vec2& e = polygon.vertices[*j + 1 == n ? 0 : *j + 1];
                if (std::max(from_i, slab_of(std::min(c[axis_], e[axis_]) - margin_)) != k)
                    continue;
                if (!(segment_gap(a, b, c, e) > gap)) return false;
            }
        }
    }
    return true;
}

} // namespace orvane
