#include "engine/averaging_drivers.hpp"

#include "common/constants.hpp"
#include "geometry/mesh/triangle_mesh.hpp"

#include <algorithm>

namespace orvane {

namespace {

bool pair_less(const Candidate& x, const Candidate& y) {
    return x.structure != y.structure ? x.structure < y.structure : x.code < y.code;
}

} // namespace

RegionInput prepare_region(const StencilState& stencil, const StencilPositions& positions,
                           const RegionPoints& region, int k_star, std::int32_t winner,
                           const KernelContext& context, std::uint16_t target) {
    const int* points = region.points;
    const int count = region.count;
    RegionInput in;
    in.target = target;
    in.count = count;
    in.k_star = k_star;
    in.axis = stencil.axis;
    ProbeRecord* records = in.records;
    std::uint16_t* codes = in.codes;
    Candidate* candidates = in.candidates;
    const int scheme = context.samplers.scheme;
    const StructureQuery& query = context.query;
    const StructureInfo& win = context.structure(winner);
    bool complex = scheme == 2;
    Candidate pairs[BOX_SIZE];
    int pair_count = 0;
    for (int k = 0; k < count; ++k) {
        const int p = points[k];
        codes[k] = stencil.code[p];
        // The region keeps its true shape; the geometry is asked at the clamped, wrapped points.
        records[k].position = positions.at[p].grid;
        if (codes[k] != MEDIUM_NONE)
            pairs[pair_count++] = Candidate{stencil.structure[p], codes[k]};
    }
    std::sort(pairs, pairs + pair_count, pair_less);
    const Candidate last =
        pair_count > 0 ? pairs[pair_count - 1] : Candidate{winner, codes[k_star]};
    for (int k = 0; k < count; ++k) candidates[k] = last;
    // A target other than the top structure's medium needs the whole walk: the points that the
    // top structure takes are not the target's.
    bool whole_walk = target != MEDIUM_NONE && target != last.code;

    // Structure-count check: more than two structures make the stencil complex; with other than
    // two the sampler walks all of them.
    if (scheme == 2 || (scheme == 0 && win.fast_queries)) {
        int distinct = 0;
        for (int k = 0; k < pair_count; ++k)
            if (k == 0 || pairs[k].structure != pairs[k - 1].structure) ++distinct;
        if (distinct >= 3) complex = true;
        whole_walk = whole_walk || distinct != 2;
    }
    if (whole_walk)
        for (int k = 0; k < pair_count; ++k) candidates[k] = pairs[k];

    auto probe = [&](int k, ProbeRecord& r) {
        const QueryPoint& q = positions.at[points[k]];
        const Surface surface = context.probe_surface(winner, q, stencil.axis);
        r.normal = query.clipped(surface.normal, q);
        r.surface_normal = r.normal;
        r.distance = surface.distance;
        r.ambiguous = surface.unambiguous ? 0 : 1;
    };

    // Normal probes: the stencil is one smooth surface only when the first probes agree. The
    // normals of a tessellated surface jump by up to one facet turn where the smooth surface
    // they stand for bends gently, so a mesh allows that much more; a sharper crease still
    // parts them.
    int probed = 0;
    if (scheme == 0 && win.fast_queries && !complex) {
        const auto* mesh = dynamic_cast<const TriangleMesh*>(win.geometry);
        const double agree = 0.1 + (mesh ? mesh->facet_turn : 0.0);
        for (int k = 0; k < region.probes && !complex; ++k) {
            probe(k, records[k]);
            probed = k + 1;
            const Vec3& n = records[k].normal;
            if (records[k].ambiguous || norm(n) < EPS_ZERO) complex = true;
            for (int e = 0; e < k && !complex; ++e)
                if (norm(n - records[e].normal) > agree) complex = true;
        }
    }
    // Every other point gets the winning structure's signed distance, and its normal unless the
    // point holds another medium, so that the planar cut sees which side each point is on. A
    // point left out of the averaging (MEDIUM_NONE) keeps the geometry's own answer.
    for (int k = probed; k < count; ++k) {
        ProbeRecord& r = records[k];
        if (complex) {
            r.normal = {};
            r.distance = 0.0;
            r.ambiguous = 0;
            continue;
        }
        probe(k, r);
        if (codes[k] != codes[k_star] && codes[k] != MEDIUM_NONE) r.normal = {};
    }

    in.complex = complex;
    return in;
}

RegionAverage run_averaging_driver(const RegionSampler& sampler, const StencilState& stencil,
                                   const StencilPositions& positions, const RegionPoints& region,
                                   int k_star, std::int32_t winner, const KernelContext& context) {
    const RegionInput in = prepare_region(stencil, positions, region, k_star, winner, context);
    RegionAverage result = sampler.average_region(in.records, in.context(context.query));
    sampler.estimate_normal(in.records, in.codes, k_star, in.complex, result);
    return result;
}

} // namespace orvane
