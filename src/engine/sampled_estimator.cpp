#include "engine/sampled_estimator.hpp"

#include "common/constants.hpp"
#include "engine/box_numbering.hpp"
#include "engine/structure_query.hpp"
#include "geometry/tolerance.hpp"
#include "spec/simulation_spec.hpp"

#include <algorithm>
#include <cstdint>

namespace orvane {

namespace {

constexpr int MAX_VERTICES = 4;

// One simplex of a region as the sampled averages see it.
struct Simplex {
    int count = 0;              // vertices: d + 1
    Vec3 vertex[MAX_VERTICES];  // record positions
    Vec3 clamped[MAX_VERTICES]; // clip-clamped copies (thin-layer extent); set with the flag
    bool clamp = false;         // another structure of the target medium competes here
};

// The candidates a sample point is walked through: from the winner down, one entry per
// structure (the first, walking down, of each run of entries of one structure).
struct Walk {
    Candidate entry[BOX_SIZE];
    int count = 0;
};

Walk walk_of(const Candidate* c, std::size_t count) {
    Walk w;
    for (std::size_t k = count; k-- > 0;) {
        if (k + 1 < count && c[k].structure == c[k + 1].structure) continue;
        w.entry[w.count++] = c[k];
    }
    return w;
}

// What the sampled averages need of the region besides the simplex.
struct Sampling {
    const SamplePoints& points;
    const RegionContext& context;
    std::uint16_t target; // the winner's code
    Walk walk;
};

std::uint16_t target_code(const RegionContext& context, std::size_t candidate_count) {
    return context.target != MEDIUM_NONE ? context.target
                                         : context.candidates[candidate_count - 1].code;
}

Simplex make_simplex(const ProbeRecord* records, const int* vertices, int count) {
    Simplex s;
    s.count = count;
    for (int v = 0; v < count; ++v) s.vertex[v] = records[vertices[v]].position;
    return s;
}

bool same_codes(const RegionContext& context, const int* vertices, int count) {
    for (int v = 1; v < count; ++v)
        if (context.codes[vertices[v]] != context.codes[vertices[0]]) return false;
    return true;
}

// Set when another structure of the candidate list carries the winner's code: only then can the
// target medium go on beyond the winner's surface, and sample normals are checked for that.
bool needs_clamp(const RegionContext& context, std::size_t candidate_count) {
    const Candidate& winner = context.candidates[candidate_count - 1];
    for (std::size_t k = 0; k + 1 < candidate_count; ++k) {
        const Candidate& c = context.candidates[k];
        if (c.structure != winner.structure && c.code == winner.code) return true;
    }
    return false;
}

void clamp_vertices(Simplex& s, const SimulationSpec& spec) {
    for (int v = 0; v < s.count; ++v) {
        s.clamped[v] = s.vertex[v];
        spec.clip_bounds.clamp(s.clamped[v]);
    }
}

QueryPoint sample_point(const Sampling& s, const Simplex& simplex, std::size_t k) {
    const double* lambda = s.points.point(k);
    Vec3 x;
    for (int j = 0; j < simplex.count; ++j) x += lambda[j] * simplex.vertex[j];
    return s.context.query.place(x);
}

// Walks the candidates from the winner down, one entry per structure, and returns the entry
// that decides the point: the first structure containing it, or the background. -1 when none
// does.
int deciding_candidate(const Sampling& s, const QueryPoint& q) {
    for (int k = 0; k < s.walk.count; ++k) {
        const Candidate& c = s.walk.entry[k];
        if (c.structure < 0 || s.context.query.contains(c.structure, q, true)) return k;
    }
    return -1;
}

// Whether the deciding candidate puts the point into the target medium.
bool in_target(const Sampling& s, int decided) {
    if (decided < 0) return false;
    const Candidate& c = s.walk.entry[decided];
    if (c.structure < 0) return s.target == MEDIUM_BACKGROUND;
    return c.code == s.target;
}

// Segment and face roles: 1 when the point lies in the target medium, else 0.
double point_test(const Sampling& s, const Simplex& simplex, std::size_t k) {
    return in_target(s, deciding_candidate(s, sample_point(s, simplex, k))) ? 1.0 : 0.0;
}

bool lands_in_target(const Sampling& s, const Vec3& p) {
    return in_target(s, deciding_candidate(s, s.context.query.place(p)));
}

// Sheet and volume roles: the indicator of the target medium and the outward normal of the
// structure that put the point there.
RegionAverage point_evaluation(const Sampling& s, const Simplex& simplex, std::size_t k) {
    const StructureQuery& query = s.context.query;
    const QueryPoint q = sample_point(s, simplex, k);
    const int decided = deciding_candidate(s, q);
    RegionAverage result;
    if (!in_target(s, decided)) return result;
    result.fraction = 1.0;

    const std::int32_t structure = s.walk.entry[decided].structure;
    // A point that only the background puts into the target medium has no surface of its own;
    // it adds to the share but not to the normal, which the structures around it define.
    if (structure < 0) return result;

    const Vec3& x = q.position;
    const Surface surface = query.surface(structure, q, s.context.component_axis);
    Vec3 n = surface.normal;
    const double distance = surface.distance;

    if (simplex.clamp && norm(n) > EPS_ZERO) {
        // Thin-layer test: when the target medium goes on beyond this structure's surface, and
        // still beyond the whole simplex, the surface is buried in the medium and has no normal.
        const Vec3 foot = x - n * distance;
        double step = 4.0 * tolerance_at(foot);
        step = std::max(step, 2.0 * query.spec().periodic_tolerance());
        if (lands_in_target(s, foot + n * step)) {
            double extent = 0.0;
            for (int v = 0; v < simplex.count; ++v)
                extent = std::max(extent, dot(simplex.clamped[v] + q.shift - foot, n));
            if (lands_in_target(s, foot + n * (extent + step))) n = Vec3{};
        }
    }

    // Beyond a clipping plane the surface is the plane itself; its normal has no say there.
    n = query.clipped(n, q);
    result.normal = n;
    result.squares = {n.x * n.x, n.y * n.y, n.z * n.z};
    return result;
}

RegionAverage mean_of(RegionAverage sum, std::size_t count) {
    const double c = static_cast<double>(count);
    sum.fraction /= c;
    sum.normal /= c;
    sum.squares /= c;
    return sum;
}

void add_to(RegionAverage& sum, const RegionAverage& r) {
    sum.fraction += r.fraction;
    sum.normal += r.normal;
    sum.squares += r.squares;
}

RegionAverage full_sampled_average(const Sampling& s, const Simplex& simplex) {
    RegionAverage sum;
    for (std::size_t k = 0; k < s.points.point_count; ++k)
        add_to(sum, point_evaluation(s, simplex, k));
    return mean_of(sum, s.points.point_count);
}

// The first K points decide alone when they all meet the expectation; the first disagreement
// brings in every point.
RegionAverage early_exit_sampled_average(const Sampling& s, const Simplex& simplex,
                                         bool expectation) {
    const std::size_t n = s.points.point_count;
    const std::size_t k_count = s.points.probe_count;
    if (k_count == 0 || k_count >= n) return full_sampled_average(s, simplex);
    RegionAverage sum;
    for (std::size_t k = 0; k < k_count; ++k) {
        const RegionAverage r = point_evaluation(s, simplex, k);
        add_to(sum, r);
        if ((r.fraction > 0.5) != expectation) {
            for (std::size_t rest = k + 1; rest < n; ++rest)
                add_to(sum, point_evaluation(s, simplex, rest));
            return mean_of(sum, n);
        }
    }
    return mean_of(sum, k_count);
}

} // namespace

RegionAverage sampled_average(const SamplePoints& points, std::size_t candidate_count,
                              const ProbeRecord* records, const int* vertices,
                              const RegionContext& context) {
    const int count = points.dimension + 1;
    const Sampling s{points, context, target_code(context, candidate_count),
                     walk_of(context.candidates, candidate_count)};
    Simplex simplex = make_simplex(records, vertices, count);
    simplex.clamp = needs_clamp(context, candidate_count);
    if (simplex.clamp) clamp_vertices(simplex, context.query.spec());
    if (same_codes(context, vertices, count))
        return early_exit_sampled_average(s, simplex, context.codes[vertices[0]] == s.target);
    return full_sampled_average(s, simplex);
}

double sampled_share(const SamplePoints& points, std::size_t candidate_count,
                     const ProbeRecord* records, const int* vertices,
                     const RegionContext& context) {
    const int count = points.dimension + 1;
    const std::uint16_t target = target_code(context, candidate_count);
    if (same_codes(context, vertices, count))
        return context.codes[vertices[0]] == target ? 1.0 : 0.0;
    const Sampling s{points, context, target, walk_of(context.candidates, candidate_count)};
    const Simplex simplex = make_simplex(records, vertices, count);
    double sum = 0.0;
    for (std::size_t k = 0; k < points.point_count; ++k) sum += point_test(s, simplex, k);
    return sum / static_cast<double>(points.point_count);
}

} // namespace orvane
