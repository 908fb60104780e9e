#include "geometry/extrusion.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

StraightExtrusion::StraightExtrusion(const Transform& placement, const Vec3& e, bool edges,
                                     const SolidTraits& traits)
    : Geometry(placement, edges, traits), extrusion(e) {}

bool StraightExtrusion::within_sheet_extent(const Vec3& q, double t) const {
    const double L = extrusion.z;
    if (L > 0.0) return -t <= q.z && q.z <= L + t;
    return L - t <= q.z && q.z <= t;
}

bool StraightExtrusion::contains_local(const Vec3& q, bool, double t) const {
    if (!within_sheet_extent(q, t)) return false;
    const double L = extrusion.z;
    const double c = L != 0.0 ? q.z / L : 0.0;
    return contains_section({q.x - c * extrusion.x, q.y - c * extrusion.y}, t);
}

Surface StraightExtrusion::normal_local(const Vec3& q, bool, double t) const {
    const double dx = extrusion.x, dy = extrusion.y, L = extrusion.z;
    // Axial part: the signed distance to the nearer cap plane.
    const double a = std::fabs(q.z - 0.5 * L) - 0.5 * std::fabs(L);
    const double axial_sign = sign(q.z - 0.5 * L);

    // Beyond a cap the wall is measured on the section of that cap; a zero length has both caps
    // in one plane, so any point off it is beyond one.
    const bool beyond = q.z > std::max(0.0, L) || q.z < std::min(0.0, L);
    double c = L != 0.0 ? q.z / L : 0.0;
    if (beyond) c = std::clamp(c, 0.0, 1.0);
    const SheetSurface section = sheet_normal({q.x - c * dx, q.y - c * dy, 0.0}, t);
    double h = section.distance;
    const Vec2& g = section.normal;
    const Vec2 gu = g / std::max(EPS_ZERO, norm(g));
    const double along = gu.x * dx + gu.y * dy; // slope of the sheared wall
    // Between the caps the in-plane distance becomes the distance to the sheared wall.
    if (!beyond && L != 0.0) h *= std::fabs(L) / std::sqrt(along * along + L * L);

    const bool unambiguous = section.unambiguous && !(t >= std::fabs(std::fabs(a) - std::fabs(h)));

    const Vec3 wall = L != 0.0 ? Vec3{std::fabs(L) * gu.x, std::fabs(L) * gu.y, -sign(L) * along}
                               : Vec3{gu.x, gu.y, 0.0};
    if (h <= 0.0) {
        if (beyond || !(std::fabs(h) < std::fabs(a)))
            return {{0.0, 0.0, axial_sign}, a, unambiguous};
        return {wall, h, unambiguous};
    }
    if (beyond) return {{gu.x, gu.y, axial_sign * a / h}, std::sqrt(a * a + h * h), unambiguous};
    return {wall, h, unambiguous};
}

bool StraightExtrusion::inside_beyond_local(const Vec3& q, double d) const {
    const double dx = extrusion.x, dy = extrusion.y, L = extrusion.z;
    // `normal_local` inside: the axial distance a, or the section's distance h scaled to the
    // sheared wall by |L| / sqrt(along^2 + L^2), where |along| is at most |(dx, dy)|. The wall's
    // normal is at least |L| long.
    if (!(std::fabs(L) >= EPS_ZERO)) return false;
    const double a = std::fabs(q.z - 0.5 * L) - 0.5 * std::fabs(L);
    if (!(a < -d)) return false;
    const double c = q.z / L;
    const double shear = std::sqrt(dx * dx + dy * dy + L * L) / std::fabs(L);
    return section_inside_beyond({q.x - c * dx, q.y - c * dy}, d * shear * (1.0 + 0x1p-40));
}

SlantedExtrusion::SlantedExtrusion(const Transform& placement, double L, double angle, int k,
                                   const SolidTraits& traits)
    : Geometry(placement, false, traits), length(L), sidewall_angle(angle),
      tan_angle(std::tan(angle)), reference_plane(k) {
    switch (k) {
    case TOP:
        w_min = -L, w_max = 0.0, w_mid = -L / 2;
        break;
    case MIDDLE:
        w_min = -L / 2, w_max = L / 2, w_mid = 0.0;
        break;
    case BOTTOM:
        w_min = 0.0, w_max = L, w_mid = L / 2;
        break;
    default:
        internal_error();
    }
    solid_min = w_min;
    solid_max = w_max;
}

bool SlantedExtrusion::within_sheet_extent(const Vec3& q, double t) const {
    return w_min - t <= q.z && q.z <= w_max + t;
}

bool SlantedExtrusion::contains_local(const Vec3& q, bool exact, double t) const {
    return within_sheet_extent(q, t) && contains_at_height(q, exact, t);
}

Surface SlantedExtrusion::normal_local(const Vec3& q, bool, double t) const {
    const double lo = solid_min, hi = solid_max;
    // Signed distance to the slab between the cap planes (positive beyond either cap).
    const double a = std::max(lo - q.z, q.z - hi);
    const SheetSurface section = sheet_normal(q, t);
    const double h = section.distance;
    const bool wall_flag = section.unambiguous;
    const Vec2 gu = section.normal / std::max(EPS_ZERO, norm(section.normal));
    const Vec3 wall{gu.x, gu.y, tan_angle}; // gradient of the wall that leans inward by alpha
    const double cos_angle = std::cos(sidewall_angle);
    const bool between = lo < q.z && q.z < hi;

    if (a <= 0.0 && h <= 0.0) {
        // Inside or on the surface: the nearer of the wall and the cap planes.
        const double b = between ? h * cos_angle : h;
        const bool unambiguous = wall_flag && !(t >= std::fabs(std::fabs(b) - std::fabs(a)));
        if (!between || !(std::fabs(b) < std::fabs(a)))
            return {{0.0, 0.0, sign(q.z - 0.5 * (lo + hi))}, a, unambiguous};
        return {wall, b, unambiguous};
    }

    // Outside: the nearest of the wall (only where its perpendicular foot lies between the caps)
    // and the two caps.
    double best = std::numeric_limits<double>::infinity(), second = best;
    Vec3 n;
    bool flag = true;
    auto offer = [&](double d, const Vec3& direction, bool f) {
        if (d < best) {
            second = best;
            best = d, n = direction, flag = f;
        } else if (d < second) {
            second = d;
        }
    };
    const double b = h * cos_angle;
    const double foot = q.z - b * std::sin(sidewall_angle);
    if (lo <= foot && foot <= hi) offer(std::fabs(b), wall, wall_flag);
    for (const double cap : {hi, lo}) {
        const SheetSurface at_cap = sheet_normal({q.x, q.y, cap}, t);
        const double hc = at_cap.distance;
        const Vec2& gc = at_cap.normal;
        const double dz = q.z - cap;
        if (hc <= 0.0) {
            offer(std::fabs(dz), {0.0, 0.0, sign(dz)}, true);
        } else {
            const Vec2 r = gc * (hc / std::max(EPS_ZERO, norm(gc)));
            offer(std::sqrt(hc * hc + dz * dz), {r.x, r.y, dz}, at_cap.unambiguous);
        }
        if (hi <= lo) break; // a single cap plane
    }
    return {n, best, flag && !(t >= second - best)};
}

} // namespace orvane
