#include "geometry/mesh/column_index.hpp"

#include "geometry/mesh/mesh_edges.hpp"
#include "geometry/mesh/ray_crossing.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace orvane {

namespace {

constexpr double GUARD = 0x1p-20;          // of the mesh's scale
constexpr double STEEP_OF_SCALE = 0x1p-20; // |n.z| below this times scale times xy edge: steep
constexpr double STEEP_OF_AREA = 0x1p-12;  // |n.z| below this times the longest edge squared
constexpr std::int64_t MAX_COLUMNS = std::int64_t{1} << 22;

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

std::int32_t column_of(double x, double origin, double scale, std::int32_t count) {
    const double f = (x - origin) * scale;
    if (!(f >= 0)) return 0;
    return f >= count ? count - 1 : static_cast<std::int32_t>(f);
}

} // namespace

ColumnIndex::ColumnIndex(std::span<const Triangle> triangles)
    : ColumnIndex(triangles, std::optional<bool>{}) {}

ColumnIndex::ColumnIndex(std::span<const Triangle> triangles, bool balanced)
    : ColumnIndex(triangles, std::optional<bool>{balanced}) {}

ColumnIndex::ColumnIndex(std::span<const Triangle> triangles, std::optional<bool> balanced) {
    std::vector<std::int32_t> listed;
    for (std::size_t j = 0; j < triangles.size(); ++j) {
        const Triangle& tri = triangles[j];
        for (const Vec3& p : tri.corners)
            if (!finite(p)) return;
        if (!tri.degenerate) listed.push_back(static_cast<std::int32_t>(j));
    }
    // Degenerate triangles neither cross a ray nor count as surface in the ray test.
    if (listed.empty()) return;
    // The edge list goes before the columns are built.
    if (!(balanced ? *balanced : MeshEdges(triangles, listed).balanced())) return;

    Bounds3 box;
    for (const std::int32_t j : listed) box.include(triangles[static_cast<std::size_t>(j)].box);
    // Every rounding error below is relative to a difference of corners and query points (a
    // difference of two doubles rounds relative to the result), so the mesh's extent sets the
    // scale, not its distance from the origin.
    double scale = 0;
    for (int k = 0; k < 3; ++k) scale = std::max(scale, box.extent(k));
    guard_ = GUARD * scale;
    // Wide enough for the usual tolerance, a coordinate's, anywhere in the mesh's box.
    double reach = 0;
    for (int k = 0; k < 3; ++k)
        reach = std::max({reach, std::fabs(box.min[k]), std::fabs(box.max[k])});
    pad_ = 2 * std::max(guard_, 4 * coordinate_tolerance(2 * reach));
    const double pad = pad_;
    x0_ = box.min[0] - pad;
    y0_ = box.min[1] - pad;
    const double wx = box.max[0] + pad - x0_, wy = box.max[1] + pad - y0_;

    // About one column per triangle, fewer when large triangles would fill too many columns.
    const double n = static_cast<double>(listed.size());
    double per_x = std::sqrt(n * wx / wy);
    for (;;) {
        nx_ = static_cast<std::int32_t>(std::clamp(std::round(per_x), 1.0, 4096.0));
        ny_ = static_cast<std::int32_t>(std::clamp(std::round(per_x * wy / wx), 1.0, 4096.0));
        x_scale_ = nx_ / wx;
        y_scale_ = ny_ / wy;
        std::int64_t total = 0;
        for (const std::int32_t j : listed) {
            const Bounds3& b = triangles[static_cast<std::size_t>(j)].box;
            const std::int64_t cx = column_of(b.max[0] + pad, x0_, x_scale_, nx_) -
                                    column_of(b.min[0] - pad, x0_, x_scale_, nx_) + 1;
            const std::int64_t cy = column_of(b.max[1] + pad, y0_, y_scale_, ny_) -
                                    column_of(b.min[1] - pad, y0_, y_scale_, ny_) + 1;
            total += cx * cy;
        }
        if (total <= 16 * static_cast<std::int64_t>(n) + 4096 || (nx_ == 1 && ny_ == 1)) break;
        per_x /= 2;
    }
    if (std::int64_t{nx_} * ny_ > MAX_COLUMNS) return;

    offsets_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) + 1, 0);
    auto each_column = [&](const Bounds3& b, auto&& visit) {
        const std::int32_t x1 = column_of(b.min[0] - pad, x0_, x_scale_, nx_);
        const std::int32_t x2 = column_of(b.max[0] + pad, x0_, x_scale_, nx_);
        const std::int32_t y1 = column_of(b.min[1] - pad, y0_, y_scale_, ny_);
        const std::int32_t y2 = column_of(b.max[1] + pad, y0_, y_scale_, ny_);
        for (std::int32_t y = y1; y <= y2; ++y)
            for (std::int32_t x = x1; x <= x2; ++x)
                visit(static_cast<std::size_t>(x) + static_cast<std::size_t>(nx_) * y);
    };
    for (const std::int32_t j : listed)
        each_column(triangles[static_cast<std::size_t>(j)].box,
                    [&](std::size_t c) { ++offsets_[c + 1]; });
    for (std::size_t c = 1; c < offsets_.size(); ++c) offsets_[c] += offsets_[c - 1];
    entries_.resize(static_cast<std::size_t>(offsets_.back()));
    std::vector<std::int32_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (const std::int32_t j : listed) {
        const Triangle& tri = triangles[static_cast<std::size_t>(j)];
        // Rounding of the barycentric weights grows as 1 / |n.z|: where it could reach the edge
        // band, or move the crossing's distance by a sizeable part of the guard, the triangle is
        // steep and its column is left undecided.
        double xy = 0, longest = 0;
        for (int k = 0; k < 3; ++k) {
            const Vec3 e = tri.edge_vector(k);
            xy = std::max(xy, std::fabs(e.x) + std::fabs(e.y));
            longest = std::max(longest, dot(e, e));
        }
        const double nz = std::fabs(tri.area_normal().z);
        const bool steep = nz < STEEP_OF_SCALE * scale * xy || nz < STEEP_OF_AREA * longest;
        const std::int32_t entry = steep ? -j - 1 : j;
        each_column(tri.box,
                    [&](std::size_t c) { entries_[static_cast<std::size_t>(fill[c]++)] = entry; });
    }
    closed_ = true;
}

ColumnIndex::Answer ColumnIndex::contains(std::span<const Triangle> triangles, const Vec3& q,
                                          double t) const {
    // No triangle may lie within g of q: beyond the tolerance, so the ray test's surface rule
    // does not apply, and beyond rounding, so no crossing lies near q.
    if (!closed_ || !(4 * t <= 0.5 * pad_) || !finite(q)) return Answer::undecided;
    const double g = std::max(guard_, 4 * t);
    const double fx = (q.x - x0_) * x_scale_, fy = (q.y - y0_) * y_scale_;
    // Beyond the grid every triangle is more than the guard away and none lies above q.
    if (!(fx >= 0 && fx < nx_ && fy >= 0 && fy < ny_)) return Answer::outside;
    const std::size_t c =
        static_cast<std::size_t>(fx) + static_cast<std::size_t>(nx_) * static_cast<std::size_t>(fy);
    const double g2 = g * g;
    int sum = 0;
    for (std::int32_t i = offsets_[c]; i < offsets_[c + 1]; ++i) {
        const std::int32_t entry = entries_[static_cast<std::size_t>(i)];
        const bool steep = entry < 0;
        const Triangle& tri = triangles[static_cast<std::size_t>(steep ? -entry - 1 : entry)];
        if (g >= std::fabs(plane_distance(tri, q)) &&
            closest_point_on_triangle(q, tri.corners[0], tri.corners[1], tri.corners[2])
                    .squared_distance <= g2)
            return Answer::undecided;
        if (steep) {
            // A steep triangle can only cross the column if q lies over its corners' box.
            const auto& c = tri.corners;
            if (q.x >= std::min({c[0].x, c[1].x, c[2].x}) - g &&
                q.x <= std::max({c[0].x, c[1].x, c[2].x}) + g &&
                q.y >= std::min({c[0].y, c[1].y, c[2].y}) - g &&
                q.y <= std::max({c[0].y, c[1].y, c[2].y}) + g)
                return Answer::undecided;
            continue;
        }
        // The crossing with the ray q + s (0, 0, 1), as the ray test computes it.
        const Vec3 n = tri.area_normal();
        const Vec3 ab = tri.edge_vector(0), ca = tri.edge_vector(2);
        const double facing = n.z;
        const Vec3 p = q - tri.corners[0];
        const double beta = (p.y * ca.x - p.x * ca.y) / facing;
        const double gamma = (p.y * ab.x - p.x * ab.y) / facing;
        if (!(beta >= -EDGE_BAND && gamma >= -EDGE_BAND && beta + gamma <= 1 + EDGE_BAND)) continue;
        // Far more than its rounding from zero: q is beyond the guard of the triangle.
        if (-dot(p, n) / facing < 0) continue;
        if (beta < EDGE_BAND || gamma < EDGE_BAND || beta + gamma > 1 - EDGE_BAND)
            return Answer::undecided;
        sum += facing > 0 ? 1 : -1;
    }
    return sum > 0 ? Answer::inside : Answer::outside;
}

} // namespace orvane
