#pragma once

#include "engine/region_records.hpp"
#include "engine/simplex_measures.hpp"
#include "geometry/vec.hpp"

namespace orvane {

// Analytic share of a simplex that lies inside the winning structure, from the signed distances
// and normals of its vertex records: the interface is taken as the plane through each inside
// vertex's own surface estimate. A vertex is inside when its distance is <= 0.
//
// None of these helpers hides a non-finite input: a not-a-number distance, normal or position
// comes out as a not-a-number fraction, which the region average reports.

// Where the interface crosses the edge from the inside vertex `a` towards `b`, as a fraction of
// the edge measured from `a`, in [0, 1].
double crossing_fraction(const ProbeRecord& a, const ProbeRecord& b);

// The inside share of a segment, a triangle and a tetrahedron.
double segment_cut(const ProbeRecord& a, const ProbeRecord& b);
double triangle_cut(const ProbeRecord& a, const ProbeRecord& b, const ProbeRecord& c);
double tetrahedron_cut(const ProbeRecord& a, const ProbeRecord& b, const ProbeRecord& c,
                       const ProbeRecord& d);

// x clamped to [0, 1]; a not-a-number stays one.
constexpr double clamp_unit(double x) {
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

} // namespace orvane
