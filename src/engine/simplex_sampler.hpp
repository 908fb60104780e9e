#pragma once

#include "common/random.hpp"
#include "engine/region_records.hpp"
#include "geometry/vec.hpp"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane {

// The fixed random barycentric points of one sampler.
struct SamplePoints {
    std::mt19937 engine;             // used only while the points are generated
    std::size_t point_count = 30;    // N
    int seed_mode = 0;               // 0: seed 0; 1: random device; other: 5489
    int dimension = 0;               // simplex dimension d (3, 2 or 1)
    std::vector<double> coordinates; // N * (d + 1) barycentric coordinates
    std::size_t probe_count = 8;     // K: the first K points are spread out
};

// Averages the share of a region that belongs to the winning structure's medium (and, for the
// volume and sheet roles, an interface normal). Read-only after construction; safe to share
// between threads.
class SimplexSampler {
public:
    virtual ~SimplexSampler() = default;
    SimplexSampler(const SimplexSampler&) = delete;
    SimplexSampler& operator=(const SimplexSampler&) = delete;

    const SamplePoints& points() const { return points_; }
    // Number of records of a region of this role: 27, 9, 3 or 9.
    virtual std::size_t record_count() const = 0;

    // Measure-weighted average over the role's simplices of the region given by `records`.
    virtual RegionAverage average_region(const ProbeRecord* records,
                                         const RegionContext& context) const = 0;
    // One simplex of the region: `vertices` are its vertex numbers among the region's records.
    virtual RegionAverage average_simplex(const ProbeRecord* records, const int* vertices,
                                          const RegionContext& context) const = 0;
    // Volume and sheet roles: when not complex, the normal becomes the normalised sum of the
    // record normals whose code equals that of record k_star. Other roles do nothing.
    virtual void estimate_normal(double fraction, const ProbeRecord* records,
                                 const std::uint16_t* codes, int k_star, bool complex,
                                 RegionAverage& result) const;

protected:
    SimplexSampler(int dimension, std::size_t probe_count, int seed_mode);

private:
    SamplePoints points_;
};

class VolumeSampler final : public SimplexSampler {
public:
    explicit VolumeSampler(int seed_mode = 0);
    std::size_t record_count() const override { return 27; } // the box; the stencil first
    RegionAverage average_region(const ProbeRecord* records,
                                 const RegionContext& context) const override;
    RegionAverage average_simplex(const ProbeRecord* records, const int* vertices,
                                  const RegionContext& context) const override;
    void estimate_normal(double fraction, const ProbeRecord* records, const std::uint16_t* codes,
                         int k_star, bool complex, RegionAverage& result) const override;
};

class SheetSampler final : public SimplexSampler {
public:
    explicit SheetSampler(int seed_mode = 0);
    std::size_t record_count() const override { return 9; } // centre, edge midpoints, corners
    RegionAverage average_region(const ProbeRecord* records,
                                 const RegionContext& context) const override;
    RegionAverage average_simplex(const ProbeRecord* records, const int* vertices,
                                  const RegionContext& context) const override;
    void estimate_normal(double fraction, const ProbeRecord* records, const std::uint16_t* codes,
                         int k_star, bool complex, RegionAverage& result) const override;
};

class SegmentSampler final : public SimplexSampler {
public:
    explicit SegmentSampler(int seed_mode = 0);
    std::size_t record_count() const override { return 3; }
    RegionAverage average_region(const ProbeRecord* records,
                                 const RegionContext& context) const override;
    RegionAverage average_simplex(const ProbeRecord* records, const int* vertices,
                                  const RegionContext& context) const override;
};

class FaceSampler final : public SimplexSampler {
public:
    explicit FaceSampler(int seed_mode = 0);
    std::size_t record_count() const override { return 9; }
    RegionAverage average_region(const ProbeRecord* records,
                                 const RegionContext& context) const override;
    RegionAverage average_simplex(const ProbeRecord* records, const int* vertices,
                                  const RegionContext& context) const override;
};

// The four samplers of a run, created once by the driver, with the validated scheme number.
struct SamplerSet {
    std::int32_t scheme = 1;
    VolumeSampler volume;
    SheetSampler sheet;
    SegmentSampler segment;
    FaceSampler face;

    explicit SamplerSet(std::int32_t scheme_number) : scheme(scheme_number) {}
};

} // namespace orvane
