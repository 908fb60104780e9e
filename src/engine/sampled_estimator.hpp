#pragma once

#include "engine/region_records.hpp"
#include "engine/sample_points.hpp"

#include <cstddef>

namespace orvane {

// The sampled estimates of one simplex of a region, for complex stencils: the fixed sample
// points are placed in the simplex and each is asked which candidate structure holds it. They
// run on worker threads: every argument is read-only, the scratch is local, nothing is allocated.
// `vertices` are the simplex's record numbers (points.dimension + 1 of them) and
// `candidate_count` the length of the region's candidate list.

// Volume and sheet regions: the share of the target medium and the mean outward normal (and its
// squared components) of the structures that put the points there.
RegionAverage sampled_average(const SamplePoints& points, std::size_t candidate_count,
                              const ProbeRecord* records, const int* vertices,
                              const RegionContext& context);

// Segment and face regions: the share of the target medium alone; a simplex whose vertices carry
// one code is decided by that code without sampling.
double sampled_share(const SamplePoints& points, std::size_t candidate_count,
                     const ProbeRecord* records, const int* vertices, const RegionContext& context);

} // namespace orvane
