/*
 * Computes the weight of one simplex in a region average from its record positions, so the weights
 * follow the actual geometry.
 */
#include "engine/region_tilings.hpp"

#include "engine/simplex_measures.hpp"

namespace orvane {

double simplex_measure(const RegionTiling& tiling, const RegionSimplex& simplex,
                       const ProbeRecord* records) {
    const int* v = simplex.vertex;
    switch (tiling.dimension) {
    case 3:
        // The stored sign cancels the vertex order's handedness; RegionSum::add accepts no
        // negative measure.
        return simplex.orientation * signed_volume(records[v[0]].position, records[v[1]].position,
                                                   records[v[2]].position, records[v[3]].position);
    case 2:
        return triangle_area(records[v[0]].position, records[v[1]].position,
                             records[v[2]].position);
    default:
        return segment_length(records[v[0]].position, records[v[1]].position);
    }
}

} // namespace orvane
