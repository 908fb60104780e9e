/*
 * Turns an edge given by two end points and a bulge into a circle's arc, and answers geometric
 * questions about it. The angles, radius and pieces are computed once from the bulge; the later
 * queries only read them. Both the nearest-point and the bounding-box query rest on the same
 * angular coverage test, so its tolerance affects them too.
 */
#include "geometry/polygon/arc_edge.hpp"

#include "common/constants.hpp"

#include <cmath>
#include <utility>

namespace orvane {

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double THREE_HALVES_PI = 4.71238898038469;

double positive_angle(double a) {
    return a < 0.0 ? a + TWO_PI : a;
}

} // namespace

// A bulge of zero would divide by zero here. With |b| = 1 the factor k vanishes and the centre is
// the chord's midpoint, a half circle; a smaller positive b moves it to the left of p to q.
ArcEdge arc_from_bulge(const Vec2& p, const Vec2& q, double b) {
    ArcEdge arc;
    arc.is_arc = true;
    arc.bulge = b;
    const double d = norm(q - p);
    arc.radius = std::fabs(d * (1.0 / b + b) / 4.0);
    const Vec2 m = 0.5 * (p + q);
    const double k = (1.0 / b - b) / 4.0;
    arc.centre = {m.x - (q.y - p.y) * k, m.y + (q.x - p.x) * k};
    const Vec2& c = arc.centre;
    arc.start_angle = positive_angle(std::atan2(p.y - c.y, p.x - c.x));
    arc.end_angle = positive_angle(std::atan2(q.y - c.y, q.x - c.x));

    // Cut at the top (pi/2) and bottom (3pi/2) of the circle where the arc passes them. Angles
    // are measured in the arc's own sense (negated for a clockwise arc) so that they increase
    // from start to end.
    const double sense = b > 0.0 ? 1.0 : -1.0;
    const double a0 = sense * arc.start_angle;
    double a1 = sense * arc.end_angle;
    if (a0 > a1) a1 += TWO_PI;
    double cuts[4] = {a0, 0.0, 0.0, 0.0};
    int count = 1;
    for (const double candidate : {HALF_PI, THREE_HALVES_PI}) {
        // A candidate equal to a0 moves on a full turn, so an arc starting at the top gets no
        // empty first piece. From (1, 0) to (-1, 0) with b = 1, a0 = 0 and a1 = pi: only pi/2
        // cuts, giving two pieces.
        double at = sense * candidate;
        if (a0 >= at) at += TWO_PI;
        if (a1 > at) cuts[count++] = at;
    }
    // The turn added above can reverse the cuts: from a0 = pi they come as 5pi/2, then 3pi/2.
    if (count == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    cuts[count++] = a1;

    Vec2 from = p;
    arc.piece_count = count - 1;
    for (int i = 0; i + 1 < count; ++i) {
        const bool last = i + 2 == count;
        const double g = cuts[i + 1];
        // Ending on q itself, not a recomputed point, keeps rounding from opening a gap at the
        // vertex.
        const Vec2 to = last ? q
                             : Vec2{c.x + arc.radius * std::cos(sense * g),
                                    c.y + arc.radius * std::sin(sense * g)};
        arc.pieces[static_cast<std::size_t>(i)] = {from, to, std::cos(0.5 * (cuts[i] + g)) > 0.0};
        from = to;
    }
    return arc;
}

bool arc_covers_angle(const ArcEdge& arc, double phi) {
    const double lo = arc.bulge > 0.0 ? arc.start_angle : arc.end_angle;
    const double hi = arc.bulge > 0.0 ? arc.end_angle : arc.start_angle;
    if (lo <= hi) return lo - EPS_ANGLE <= phi && phi <= hi + EPS_ANGLE;
    return phi >= lo - EPS_ANGLE || phi <= hi + EPS_ANGLE; // the range wraps through 0
}

double arc_nearest_angle(const ArcEdge& arc, const Vec2& p) {
    const double x = p.x - arc.centre.x, y = p.y - arc.centre.y;
    if (x * x + y * y != 0.0) {
        const double phi = positive_angle(std::atan2(y, x));
        if (arc_covers_angle(arc, phi)) return phi;
        const auto separation = [phi](double a) {
            const double d = std::fabs(a - phi);
            return d > PI ? TWO_PI - d : d;
        };
        return separation(arc.start_angle) <= separation(arc.end_angle) ? arc.start_angle
                                                                        : arc.end_angle;
    }
    // Half the central angle is 2 atan(bulge); fmod keeps the sign, so a clockwise arc may still
    // need the turn added below.
    double middle = std::fmod(arc.start_angle + 2.0 * std::atan(arc.bulge), TWO_PI);
    return positive_angle(middle);
}

Vec2 arc_point(const ArcEdge& arc, double phi) {
    return {arc.centre.x + arc.radius * std::cos(phi), arc.centre.y + arc.radius * std::sin(phi)};
}

Bounds2 arc_bounds(const ArcEdge& arc) {
    Bounds2 box;
    box.include(arc_point(arc, arc.start_angle));
    box.include(arc_point(arc, arc.end_angle));
    for (int k = 0; k < 4; ++k) {
        const double phi = k * HALF_PI;
        if (arc_covers_angle(arc, phi)) box.include(arc_point(arc, phi));
    }
    return box;
}

double arc_segment_area(const ArcEdge& arc) {
    if (!arc.is_arc) return 0.0;
    // Sector minus triangle; both terms change sign with the bulge. Radius 1 and bulge 1 give
    // theta = pi and area pi/2.
    const double theta = 4.0 * std::atan(arc.bulge);
    return 0.5 * arc.radius * arc.radius * (theta - std::sin(theta));
}

} // namespace orvane
