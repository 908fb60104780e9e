#pragma once

#include "common/random.hpp"
#include "engine/records.hpp"
#include "geometry/vec.hpp"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane {

struct SimulationSpec;

// One point of an averaging region as the drivers hand it to a sampler.
struct ProbeRecord {
    Vec3 position;              // world, after the clip-bounds clamp and wrap_periodic
    Vec3 normal;                // outward normal of the winning structure; zero when not taken
    double distance = 0.0;      // signed distance to the winning structure, negative inside
    std::uint8_t ambiguous = 0; // the normal is not well defined there
    // The winning structure's normal there even where `normal` is left out; its axis decides
    // when the normals of the winner's medium cancel.
    Vec3 surface_normal;
};

// One (structure index, medium code) entry of a region's candidate list; structure < 0 is the
// background.
struct Candidate {
    std::int32_t structure = -1;
    std::uint16_t code = MEDIUM_BACKGROUND;
};

// What a region average needs besides its records. `codes` and `candidates` have one entry per
// record of the role, the candidates in priority order; the last candidate is the winner. The
// share is that of the target code: the winner's, unless `target` names another.
struct RegionContext {
    const SimulationSpec& spec;
    const std::uint16_t* codes;
    const Candidate* candidates;
    int component_axis;
    bool complex;
    std::uint16_t target = MEDIUM_NONE; // MEDIUM_NONE: the winner's code
};

struct RegionAverage {
    double fraction = 0.0;
    Vec3 normal;  // volume and sheet roles only
    Vec3 squares; // sampled normals: the mean of their squared components
};

// The normalised vector sum, or, where it vanishes (as for a film whose two faces the region
// sees alike), the axis of the largest of the sign-free `squares`; zero when both are zero.
Vec3 oriented_or_axis(const Vec3& sum, const Vec3& squares);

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
