#pragma once

#include "engine/region_records.hpp"
#include "engine/region_tilings.hpp"
#include "engine/sample_points.hpp"

#include <cstdint>

namespace orvane {

// The share of an averaging region that belongs to the target medium (and, for the volume and
// sheet regions, an interface normal): the measure-weighted average over the simplices of the
// region's tiling, each estimated by the planar cut or, for complex stencils, by the sample
// points of its dimension. Read-only; safe to share between threads.
class RegionSampler {
public:
    RegionSampler(const RegionTiling& tiling, const SamplePoints& points);

    const RegionTiling& tiling() const { return tiling_; }
    const SamplePoints& points() const { return points_; }

    // `records` are the region's tiling().record_count records, in the tiling's order.
    RegionAverage average_region(const ProbeRecord* records, const RegionContext& context) const;
    // One simplex of the region: `vertices` are its record numbers.
    RegionAverage average_simplex(const ProbeRecord* records, const int* vertices,
                                  const RegionContext& context) const;
    // Regions with a normal: when not complex, the normal becomes the normalised sum of the
    // normals of the tiling's stencil records whose code equals that of record k_star. Other
    // regions leave the result as it is.
    void estimate_normal(const ProbeRecord* records, const std::uint16_t* codes, int k_star,
                         bool complex, RegionAverage& result) const;

private:
    const RegionTiling& tiling_;
    const SamplePoints& points_;
};

// The samplers of a run, created once by the driver, with the validated scheme number: one point
// set per simplex dimension and one sampler per region.
struct SamplerSet {
    std::int32_t scheme = 1;
    const SamplePoints segment_points;
    const SamplePoints triangle_points;
    const SamplePoints tetrahedron_points;
    const RegionSampler volume;
    const RegionSampler sheet;
    const RegionSampler segment;
    const RegionSampler face;

    explicit SamplerSet(std::int32_t scheme_number);
    SamplerSet(const SamplerSet&) = delete;
    SamplerSet& operator=(const SamplerSet&) = delete;
};

} // namespace orvane
