#pragma once

#include "common/medium_codes.hpp"
#include "geometry/vec.hpp"

#include <cstdint>

namespace orvane {

class StructureQuery;

// One point of an averaging region as the drivers hand it to a sampler.
struct ProbeRecord {
    Vec3 position;              // world, as on the grid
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
    const StructureQuery& query;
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

} // namespace orvane
