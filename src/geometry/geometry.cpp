#include "geometry/geometry.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The largest length of a row of the world-to-local block: the largest local length of a world
// unit vector.
double largest_row_length(const Mat4& l) {
    double largest = 0.0;
    for (int r = 0; r < 3; ++r) {
        const double len = std::sqrt(l[r][0] * l[r][0] + l[r][1] * l[r][1] + l[r][2] * l[r][2]);
        // The first row is taken as is so that a non-finite placement propagates.
        if (r == 0 || len > largest) largest = len;
    }
    return largest;
}

// Whether m is the identity but for its translation row, which is finite.
bool shifts_only(const Mat4& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(m[r][c] == (r == c ? 1.0 : 0.0))) return false;
    return m[3][3] == 1.0 && std::isfinite(m[3][0]) && std::isfinite(m[3][1]) &&
           std::isfinite(m[3][2]);
}

bool has_negative_zero(const Mat4& m) {
    for (int c = 0; c < 3; ++c)
        if (m[3][c] == 0.0 && std::signbit(m[3][c])) return true;
    return false;
}

} // namespace

Geometry::Geometry(const Transform& placement, bool edges, const SolidTraits& traits)
    : to_world(placement), to_local(placement.swapped()), traits_(traits), has_edges_(edges),
      local_scale_(largest_row_length(to_local.matrix)), shift_only_(shifts_only(to_local.matrix)),
      zero_in_shift_(has_negative_zero(to_local.matrix)), shift_{to_local.matrix[3][0],
                                                                 to_local.matrix[3][1],
                                                                 to_local.matrix[3][2]} {}

bool Geometry::edge_local(const Vec3&, double, double&, int&) const {
    return false;
}

std::unique_ptr<const PlaneSection> Geometry::section_local(const Vec3&) const {
    return nullptr;
}

bool Geometry::contains_in_section(const Vec3& q, double t, const PlaneSection&) const {
    return contains_local(q, false, t);
}

bool Geometry::within_sheet_extent(const Vec3&, double) const {
    internal_error();
}

SheetSurface Geometry::sheet_normal(const Vec3&, double) const {
    internal_error();
}

bool Geometry::contains(const Vec3& p, bool exact, double tol) const {
    return contains_local(local_point(p), exact, tol * local_scale_);
}

bool Geometry::edge_at(const Vec3& p, double& angle, int& world_axis) const {
    if (!has_edges_) return false;
    const double t = tolerance_at(p) * local_scale_;
    const Vec3 q = local_point(p);
    int k = 0;
    if (!edge_local(q, t, angle, k)) return false;
    Vec3 d;
    d[k] = 1.0;
    d = transform_direction(to_world.matrix, d);
    if (!axis_of_direction(d, world_axis)) return false;
    if (traits_.is_2d_material) angle = 0.0;
    return true;
}

std::unique_ptr<const PlaneSection> Geometry::prepare(const Vec3& p) const {
    if (!needs_slice()) return nullptr;
    return section_local(local_point(p));
}

bool Geometry::contains(const Vec3& p, double tol, const PlaneSection* section) const {
    if (!section) return contains(p, false, tol);
    return contains_in_section(local_point(p), tol * local_scale_, *section);
}

std::optional<LocalLine> Geometry::local_line(const Vec3& p, int axis, double reach) const {
    const Mat4& m = to_local.matrix;
    if (!(m[0][3] == 0.0 && m[1][3] == 0.0 && m[2][3] == 0.0 && m[3][3] == 1.0)) return {};
    Vec3 base = p;
    base[axis] = 0.0;
    LocalLine line;
    line.origin = transform_point(m, base);
    for (int k = 0; k < 3; ++k) line.direction[k] = m[axis][k];
    // Both `transform_point` at base + s e_axis and q0 + s d round each coordinate by a few units
    // in the last place of the sum of the magnitudes of its terms; the slack is a billionth of
    // that sum, far above both.
    double terms = 0.0;
    for (int k = 0; k < 3; ++k) {
        double sum = std::fabs(m[3][k]);
        for (int j = 0; j < 3; ++j)
            sum += std::fabs(m[j][k]) * (j == axis ? std::fabs(reach) : std::fabs(base[j]));
        terms += sum;
    }
    line.slack = 1e-9 * terms;
    if (!std::isfinite(line.slack)) return {};
    return line;
}

Surface Geometry::normal(const Vec3& p, bool allow_sheet, double tol) const {
    const Vec3 q = local_point(p);
    const double t = tol * local_scale_;
    if (!(allow_sheet && traits_.is_2d_material && within_sheet_extent(q, t)))
        return world_surface(normal_local(q, allow_sheet, t));
    const SheetSurface in_plane = sheet_normal(q, t);
    const int a = local_axis();
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    Surface local{{}, in_plane.distance, in_plane.unambiguous};
    local.normal[std::min(b, c)] = in_plane.normal.x;
    local.normal[std::max(b, c)] = in_plane.normal.y;
    return world_surface(local);
}

bool Geometry::inside_beyond(const Vec3& p, double d) const {
    // A local distance h becomes h |n|^2 / s in world units (`world_surface`), where s, the length
    // of n x L^T, is at most the Frobenius norm of L: at most sqrt(3) times its longest row. For a
    // normal of 2^-23 or more, |n| is 1.
    const double stretch = std::max(1.0, 1.7320508075688772 * local_scale_) * (1.0 + 0x1p-40);
    return inside_beyond_local(local_point(p), d * stretch);
}

Surface Geometry::world_surface(const Surface& local) const {
    Surface world = local;
    const Vec3 n = local.normal / std::max(EPS_ZERO, norm(local.normal));
    // The gradient of a local function f(L x) is L^T applied to the local gradient; with row
    // vectors that is n x L^T. A local distance h becomes h / |n x L^T| along the world normal.
    const Vec3 w = transform_normal(to_local.matrix, n);
    const double s = norm(w);
    // |n|^2 / s is 1 / s for a unit normal; for a shortened one (a near-zero local normal) it
    // keeps the scaling of rotations and uniform scalings, where s is |n| times the stretch.
    const double m = dot(n, n);
    if (s > EPS_ZERO) world.distance *= m / s;
    world.normal = w / std::max(EPS_ZERO, s);
    return world;
}

bool Geometry::answers_within_bounds() const {
    return similarity_scale(to_world.matrix).has_value();
}

Ball Geometry::bounding_ball() const {
    const Bounds3 box = bounds();
    return {box.centre(), 0.5 * norm(box.upper() - box.lower())};
}

std::vector<double> Geometry::definition() const {
    std::vector<double> numbers;
    for (const Mat4* m : {&to_world.matrix, &to_local.matrix})
        for (const auto& row : *m) numbers.insert(numbers.end(), row.begin(), row.end());
    numbers.insert(numbers.end(),
                   {static_cast<double>(traits_.axis), static_cast<double>(traits_.is_2d_material),
                    static_cast<double>(has_edges_), static_cast<double>(traits_.fast_queries),
                    local_scale_});
    if (!append_definition(numbers)) numbers.clear();
    return numbers;
}

} // namespace orvane
