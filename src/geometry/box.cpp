/*
 * Answers containment, edge and nearest-surface queries for a box centred on its local origin. The
 * normal queries use the symmetry: they work from |q| - half_size per axis, negative inside and
 * positive outside, and restore the side with sign(q). The sheet queries divide the axes, one
 * testing the axis given by axis() and the other the remaining two.
 */
#include "geometry/box.hpp"

#include "common/constants.hpp"

#include <cmath>

namespace orvane {

Box::Box(const Transform& placement, const Vec3& h, const SolidTraits& traits)
    : Geometry(placement, true, traits), half_size(h) {}

Bounds3 Box::compute_bounds() const {
    const Vec3& h = half_size;
    return transform_bounds(to_world.matrix, Bounds3::from(-h.x, -h.y, -h.z, h.x, h.y, h.z));
}

bool Box::contains_local(const Vec3& q, bool, double t) const {
    for (int i = 0; i < 3; ++i)
        if (!(-half_size[i] - t <= q[i] && q[i] <= half_size[i] + t)) return false;
    return true;
}

Certainty Box::certainty_local(const Vec3& q, double t, double slack) const {
    Certainty sure = Certainty::inside;
    for (int i = 0; i < 3; ++i) {
        sure = both(sure, interval_certainty(q[i], -half_size[i], half_size[i], t, slack));
        // Only outside is final: an unsure axis must not end the loop, since a later one can still
        // rule the point out.
        if (sure == Certainty::outside) break;
    }
    return sure;
}

bool Box::edge_local(const Vec3& q, double t, double& angle, int& edge_axis) const {
    if (!contains_local(q, false, t)) return false;
    edge_axis = 0;
    angle = PI / 2;
    bool near[3];
    for (int i = 0; i < 3; ++i)
        near[i] = t >= std::fabs(q[i] - half_size[i]) || t >= std::fabs(q[i] + half_size[i]);
    // For an edge, edge_axis ends as the axis with no near face: x and z give 1, y and z give 0, x
    // and y give 2. A corner is near on all three and returns false, with both outputs already
    // written.
    if (near[0]) edge_axis = 1;
    if (near[1] && edge_axis == 1) edge_axis = 2;
    const int count = int{near[0]} + int{near[1]};
    if (!near[2]) return count == 2; // an x face and a y face: edge along z
    if (edge_axis == 2) edge_axis = 0;
    return count == 1;
}

bool Box::within_sheet_extent(const Vec3& q, double t) const {
    const int a = axis();
    return -half_size[a] - t <= q[a] && q[a] <= half_size[a] + t;
}

SheetSurface Box::sheet_normal(const Vec3& q, double t) const {
    const int a = axis();
    const int i = a == 0 ? 1 : 0;
    const int j = a == 2 ? 1 : 2;
    const double di = std::fabs(q[i]) - half_size[i];
    const double dj = std::fabs(q[j]) - half_size[j];
    SheetSurface r;
    if (di <= 0.0 && dj <= 0.0) {
        // Inside the rectangle: the nearer edge, j on a tie.
        if (std::fabs(dj) > std::fabs(di)) {
            r.normal.x = sign(q[i]);
            r.distance = di;
        } else {
            r.normal.y = sign(q[j]);
            r.distance = dj;
        }
        // Near a corner both edges compete: di = -1 and dj = -2 become ambiguous once t reaches 3.
        r.unambiguous = !(t >= std::fabs(di) + std::fabs(dj));
        return r;
    }
    double squares = 0.0;
    if (di > 0.0) {
        // Outside, the normal is as long as the distance, not 1: di = 3 and dj = 4 give components
        // of size 3 and 4 and distance 5.
        r.normal.x = sign(q[i]) * di;
        squares += di * di;
    }
    if (dj > 0.0) {
        r.normal.y = sign(q[j]) * dj;
        squares += dj * dj;
    }
    r.distance = std::sqrt(squares);
    return r;
}

Surface Box::normal_local(const Vec3& q, bool, double t) const {
    Vec3 d;
    for (int k = 0; k < 3; ++k) d[k] = std::fabs(q[k]) - half_size[k];
    Surface r;
    if (d.x <= 0.0 && d.y <= 0.0 && d.z <= 0.0) {
        // Inside or on the surface: the nearest face, ties going to the later axis.
        const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        int c = 2;
        if (ax < ay && ax < az)
            c = 0;
        else if (ay <= ax && ay < az)
            c = 1;
        r.normal[c] = sign(q[c]);
        r.distance = d[c];
        const double dc = std::fabs(d[c]);
        // Another axis competes when its face is at most t farther: depths 1, 1.5 and 4 choose x,
        // and t = 0.5 makes that ambiguous.
        for (int k = 1; k < 3; ++k)
            if (t >= std::fabs(dc - std::fabs(d[(c + k) % 3]))) r.unambiguous = false;
        return r;
    }
    double squares = 0.0;
    for (int k = 0; k < 3; ++k)
        if (d[k] > 0.0) {
            r.normal[k] = sign(q[k]) * d[k];
            squares += d[k] * d[k];
        }
    r.distance = std::sqrt(squares);
    return r;
}

bool Box::append_definition(std::vector<double>& out) const {
    // The half sizes are all that Box adds to Geometry. A new field that affects the shape belongs
    // here too, as ChildOctree merges children of one type whose definition numbers match bit for
    // bit.
    out.insert(out.end(), {half_size.x, half_size.y, half_size.z});
    return true;
}

} // namespace orvane
