#pragma once

#include "geometry/surface.hpp"
#include "geometry/vec.hpp"

#include <array>

namespace orvane {

// An axis-aligned box of the grid.
struct AxisBox {
    Vec3 lo, hi;
    Vec3 centre() const { return (lo + hi) * 0.5; }
    double half_diagonal() const { return 0.5 * norm(hi - lo); }
};

// The signed distance of one solid (negative inside) with its outward normal, at grid points.
class DistanceField {
public:
    virtual ~DistanceField() = default;
    virtual Surface at(const Vec3& point) const = 0;
};

// How far the cut of a box is refined: the levels of halving below the box where the surface
// keeps one orientation, where it bends gently (a radius of curvature above `gentle_radius`
// box sizes), and where it turns (an edge or a corner).
struct CutDepths {
    int smooth = 3;
    int gentle = 2;
    int edge = 3;
    double gentle_radius = 12.0;
};

// A box cut by a solid's surface. A box may be flat (a rectangle or a segment): it is then halved
// along its other axes only, and its faces are measured in its own dimension.
struct BoxCut {
    bool crossed = false; // the surface passes through the box
    double share = 0.0;   // inside share of the volume
    bool smooth = true;   // the surface keeps one orientation within the box
    // Inside share of each face: -x, +x, -y, +y, -z, +z.
    std::array<double, 6> faces = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    bool has_outside = false;
    Vec3 outside; // a point of the box outside the solid, the farthest the cut saw

    // The outward normal of the solid averaged over the box: minus the faces' inside areas along
    // their outward normals (the integral of the indicator's gradient). Not normalised.
    Vec3 averaged_normal(const AxisBox& box) const;
};

// Cuts the box by the solid: an octree of halvings down to `depths`, each cell taken whole when
// its centre is at least its half-diagonal from the surface, one tangent-plane share per cell
// where the surface crosses (exact for a plane, and a cell whose eight halves see the same plane
// is not halved further), and the finest two levels extrapolated for curved surfaces.
BoxCut cut_box(const AxisBox& box, const DistanceField& field, const CutDepths& depths);

} // namespace orvane
