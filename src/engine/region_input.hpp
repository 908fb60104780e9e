#pragma once

#include "engine/box_numbering.hpp"
#include "engine/region_records.hpp"

namespace orvane {

// The points of one region, as box numbers in the sampler's record order; the normal probes of
// scheme 0 look at the first `probes` of them.
struct RegionPoints {
    const int* points;
    int count;
    int probes;
};

// The records, codes and candidate list of one region, ready for a sampler.
struct RegionInput {
    ProbeRecord records[BOX_SIZE];
    std::uint16_t codes[BOX_SIZE];
    Candidate candidates[BOX_SIZE];
    int count = 0;
    int k_star = 0;
    int axis = 0;
    bool complex = false;
    std::uint16_t target = MEDIUM_NONE; // MEDIUM_NONE: the top structure's medium

    RegionContext context(const StructureQuery& query) const {
        return {query, codes, candidates, axis, complex, target};
    }
};

} // namespace orvane
