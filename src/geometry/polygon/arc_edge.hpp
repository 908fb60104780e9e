#pragma once

#include "geometry/bounds.hpp"
#include "geometry/vec.hpp"

#include <array>

namespace orvane {

// A part of an arc along which v is monotone.
struct ArcPiece {
    Vec2 start;
    Vec2 end;
    bool right_half = false; // the piece lies where u > centre.u
};

// A circular-arc edge from vertex i to vertex i + 1 of an outline, or a straight edge when
// `is_arc` is false (the other fields then mean nothing).
struct ArcEdge {
    bool is_arc = false;
    double radius = 0.0;
    Vec2 centre;
    double start_angle = 0.0; // polar angle of the start vertex about the centre, in [0, 2pi)
    double end_angle = 0.0;   // polar angle of the end vertex, in [0, 2pi)
    double bulge = 0.0;       // tan(theta / 4), theta the signed central angle; > 0: ccw
    std::array<ArcPiece, 3> pieces{};
    int piece_count = 0;
};

// The arc from p to q with bulge b (|b| >= 2^-23), cut at its highest and lowest points.
ArcEdge arc_from_bulge(const Vec2& p, const Vec2& q, double b);

// Whether the polar angle phi (in [0, 2pi)) lies on the arc, within 2^-20.
bool arc_covers_angle(const ArcEdge& arc, double phi);

// Polar angle of the arc point nearest to p: p's own angle when the arc covers it, otherwise the
// nearer end's. For p at the centre, the middle of the arc.
double arc_nearest_angle(const ArcEdge& arc, const Vec2& p);

// The point of polar angle phi on the arc's circle.
Vec2 arc_point(const ArcEdge& arc, double phi);

// Box of the two ends and of the circle's extreme points that the arc passes.
Bounds2 arc_bounds(const ArcEdge& arc);

// Signed area between the chord and the arc, positive when the arc runs counter-clockwise
// (it then lies to the right of the chord's direction).
double arc_segment_area(const ArcEdge& arc);

} // namespace orvane
