#include "engine/simplex_sampler.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "engine/box_numbering.hpp"
#include "engine/planar_cut.hpp"
#include "engine/structure_query.hpp"
#include "geometry/tolerance.hpp"
#include "spec/simulation_spec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace orvane {

namespace {

constexpr std::size_t POINT_COUNT = 30;
constexpr std::size_t PROBE_COUNT = 8;
constexpr std::uint32_t DEFAULT_SEED = 5489u;
// Uniform numbers are kept this far from 0 and 1 before the logarithm.
constexpr double UNIFORM_MARGIN = 1.1920928955078125e-7; // 2^-23
constexpr int MAX_VERTICES = 4;
// The sheet region's records that are stencil points: the centre and the edge midpoints.
constexpr std::size_t SHEET_STENCIL_POINTS = 5;

// ---------------------------------------------------------------------------------------------
// Point generation

void seed_engine(SamplePoints& points) {
    points.engine.seed(DEFAULT_SEED);
    if (points.seed_mode == 0) {
        points.engine.seed(0u);
    } else if (points.seed_mode == 1) {
        std::random_device device;
        points.engine.seed(device());
    }
}

// N uniform points of the simplex as barycentric coordinates: d + 1 exponential variates per
// point, normalised by their sum.
void generate_points(SamplePoints& points) {
    const std::size_t width = static_cast<std::size_t>(points.dimension) + 1;
    points.coordinates.resize(points.point_count * width);
    for (double& x : points.coordinates) x = uniform_in(0.0, 1.0, points.engine);
    for (std::size_t k = 0; k < points.point_count; ++k) {
        double* lambda = points.coordinates.data() + k * width;
        double sum = 0.0;
        for (std::size_t j = 0; j < width; ++j) {
            lambda[j] = -std::log(std::clamp(lambda[j], UNIFORM_MARGIN, 1.0 - UNIFORM_MARGIN));
            sum += lambda[j];
        }
        for (std::size_t j = 0; j < width; ++j) lambda[j] /= sum;
    }
}

double squared_distance(const double* a, const double* b, std::size_t width) {
    double s = 0.0;
    for (std::size_t j = 0; j < width; ++j) {
        const double d = a[j] - b[j];
        s += d * d;
    }
    return s;
}

// Farthest-point ordering: the first K points start at the one nearest the centroid and each
// next one is the point farthest from those already taken, so that any prefix up to K covers the
// simplex evenly. The remaining points keep their generation order.
void order_points(SamplePoints& points) {
    const std::size_t n = points.point_count;
    const std::size_t k_count = points.probe_count;
    if (k_count == 0 || k_count >= n) return;
    const std::size_t width = static_cast<std::size_t>(points.dimension) + 1;
    const double* coords = points.coordinates.data();
    auto point = [&](std::size_t i) { return coords + i * width; };

    std::vector<double> centroid(width, 1.0 / static_cast<double>(width));
    std::size_t current = 0;
    double nearest = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = squared_distance(point(i), centroid.data(), width);
        if (d < nearest) {
            nearest = d;
            current = i;
        }
    }

    std::vector<double> smallest(n, std::numeric_limits<double>::max());
    std::vector<bool> marked(n, false);
    std::vector<double> ordered;
    ordered.reserve(points.coordinates.size());
    for (std::size_t taken = 0; taken < k_count; ++taken) {
        ordered.insert(ordered.end(), point(current), point(current) + width);
        marked[current] = true;
        const std::size_t last = current;
        double farthest = -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (marked[i]) continue;
            const double d = squared_distance(point(i), point(last), width);
            if (d < smallest[i]) smallest[i] = d;
            if (smallest[i] > farthest) {
                farthest = smallest[i];
                current = i;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!marked[i]) ordered.insert(ordered.end(), point(i), point(i) + width);
    points.coordinates = std::move(ordered);
}

// ---------------------------------------------------------------------------------------------
// Sampling. Everything below runs on worker threads: const, local storage only, no allocation.

// One simplex of a region as the sampled averages see it.
struct Simplex {
    int count = 0;              // vertices: d + 1
    Vec3 vertex[MAX_VERTICES];  // record positions
    Vec3 clamped[MAX_VERTICES]; // clip-clamped copies (thin-layer extent); set with the flag
    bool clamp = false;         // another structure of the target medium competes here
};

// What the sampled averages need of the region besides the simplex.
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

struct Sampling {
    const SamplePoints& points;
    const RegionContext& context;
    std::size_t candidate_count; // one candidate per record of the role
    std::uint16_t target;        // the winner's code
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
    const double* lambda =
        s.points.coordinates.data() + k * static_cast<std::size_t>(simplex.count);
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
        double step = 4.0 * coordinate_tolerance(norm(foot));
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

// Sheet and volume roles.
RegionAverage sampled_simplex(const SamplePoints& points, std::size_t candidate_count,
                              const ProbeRecord* records, const int* vertices, int count,
                              const RegionContext& context) {
    const Sampling s{points, context, candidate_count, target_code(context, candidate_count),
                     walk_of(context.candidates, candidate_count)};
    Simplex simplex = make_simplex(records, vertices, count);
    simplex.clamp = needs_clamp(context, candidate_count);
    if (simplex.clamp) clamp_vertices(simplex, context.query.spec());
    if (same_codes(context, vertices, count))
        return early_exit_sampled_average(s, simplex, context.codes[vertices[0]] == s.target);
    return full_sampled_average(s, simplex);
}

// Segment and face roles.
double sampled_share(const SamplePoints& points, std::size_t candidate_count,
                     const ProbeRecord* records, const int* vertices, int count,
                     const RegionContext& context) {
    const std::uint16_t target = target_code(context, candidate_count);
    if (same_codes(context, vertices, count))
        return context.codes[vertices[0]] == target ? 1.0 : 0.0;
    const Sampling s{points, context, candidate_count, target,
                     walk_of(context.candidates, candidate_count)};
    const Simplex simplex = make_simplex(records, vertices, count);
    double sum = 0.0;
    for (std::size_t k = 0; k < points.point_count; ++k) sum += point_test(s, simplex, k);
    return sum / static_cast<double>(points.point_count);
}

// ---------------------------------------------------------------------------------------------
// Region averages

// Measure-weighted sums over the simplices of a region.
class RegionSum {
public:
    explicit RegionSum(bool clamp_fractions) : clamp_(clamp_fractions) {}

    void add(const RegionAverage& r, double measure) {
        if (measure < 0.0 || !std::isfinite(r.fraction)) internal_error();
        const double f = clamp_ ? clamp_unit(r.fraction) : r.fraction;
        weighted_ += f * measure;
        normal_ += r.normal * measure;
        squares_ += r.squares * measure;
        measure_ += measure;
    }

    // The fraction alone (segment and face roles).
    RegionAverage share() const {
        RegionAverage result;
        result.fraction = weighted_ / measure_;
        return result;
    }

    // The fraction, which must be finite, and the unit normal (sheet and volume roles).
    RegionAverage average() const {
        RegionAverage result;
        result.fraction = weighted_ / measure_;
        if (!std::isfinite(result.fraction)) internal_error();
        result.normal = oriented_or_axis(normal_, squares_);
        return result;
    }

private:
    bool clamp_;
    double weighted_ = 0.0;
    double measure_ = 0.0;
    Vec3 normal_;
    Vec3 squares_;
};

double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return 0.5 * norm(cross(a - b, a - c));
}

} // namespace

Vec3 oriented_or_axis(const Vec3& sum, const Vec3& squares) {
    const double length = norm(sum);
    if (length > EPS_ZERO) return sum / length;
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (squares[a] > squares[axis]) axis = a;
    Vec3 n;
    if (squares[axis] > 0.0) n[axis] = 1.0;
    return n;
}

SimplexSampler::SimplexSampler(int dimension, std::size_t probe_count, int seed_mode) {
    points_.point_count = POINT_COUNT;
    points_.seed_mode = seed_mode;
    points_.dimension = dimension;
    points_.probe_count = probe_count;
    seed_engine(points_);
    generate_points(points_);
    order_points(points_);
}

void SimplexSampler::estimate_normal(double, const ProbeRecord*, const std::uint16_t*, int, bool,
                                     RegionAverage&) const {}

namespace {

// The normalised sum of the record normals of every point carrying the code of point k*. Where
// they cancel, the axis of the winner's normals at all the points decides.
void normal_of_code(const ProbeRecord* records, const std::uint16_t* codes, std::size_t count,
                    int k_star, RegionAverage& result) {
    Vec3 sum, squares;
    for (std::size_t k = 0; k < count; ++k) {
        if (codes[k] == codes[k_star]) sum += records[k].normal;
        const Vec3& s = records[k].surface_normal;
        squares += Vec3{s.x * s.x, s.y * s.y, s.z * s.z};
    }
    result.normal = oriented_or_axis(sum, squares);
}

} // namespace

// --- volume: the box around the component, 48 tetrahedra
// ------------------------------------------

VolumeSampler::VolumeSampler(int seed_mode) : SimplexSampler(3, PROBE_COUNT, seed_mode) {}

RegionAverage VolumeSampler::average_region(const ProbeRecord* records,
                                            const RegionContext& context) const {
    // The transverse square is split into eight triangles (the component location, a side
    // midpoint, one of the two corners next to that side); each triangle is swept half a step
    // toward either edge end into a prism, and each prism split into three tetrahedra. The
    // first of them joins the triangle to the edge end; together the 48 tile the box.
    RegionSum sum(true);
    for (int side = 0; side < 4; ++side) {
        for (const int end : {STENCIL_LOWER_END, STENCIL_UPPER_END}) {
            for (int corner = 0; corner < 2; ++corner) {
                const int q = corner == 1 ? side : (side + 1) % 4;
                const int a = STENCIL_CENTRE, b = stencil_midpoint(side), c = stencil_corner(q);
                const int a2 = end, b2 = box_point(end, b), c2 = box_point(end, c);
                const int prism[3][4] = {{a, b, c, a2}, {b, c, a2, b2}, {c, a2, b2, c2}};
                for (const auto& vertices : prism) {
                    // All three share the orientation of the first: positive once the sign of
                    // the end and of the corner choice are taken out.
                    double volume =
                        signed_volume(records[vertices[0]].position, records[vertices[1]].position,
                                      records[vertices[2]].position, records[vertices[3]].position);
                    if (end == STENCIL_LOWER_END) volume = -volume;
                    if (corner == 1) volume = -volume;
                    sum.add(average_simplex(records, vertices, context), volume);
                }
            }
        }
    }
    return sum.average();
}

RegionAverage VolumeSampler::average_simplex(const ProbeRecord* records, const int* vertices,
                                             const RegionContext& context) const {
    if (!context.complex) {
        RegionAverage r;
        r.fraction = tetrahedron_cut(records[vertices[0]], records[vertices[1]],
                                     records[vertices[2]], records[vertices[3]]);
        return r;
    }
    return sampled_simplex(points(), record_count(), records, vertices, 4, context);
}

void VolumeSampler::estimate_normal(double, const ProbeRecord* records, const std::uint16_t* codes,
                                    int k_star, bool complex, RegionAverage& result) const {
    if (!complex) normal_of_code(records, codes, STENCIL_SIZE, k_star, result);
}

// --- sheet: 8 triangles of the rectangle in the sheet's plane ----------------------------------

SheetSampler::SheetSampler(int seed_mode) : SimplexSampler(2, PROBE_COUNT, seed_mode) {}

RegionAverage SheetSampler::average_region(const ProbeRecord* records,
                                           const RegionContext& context) const {
    // Records: the centre, the four edge midpoints in order around it, then the four corners,
    // corner 5 + t between midpoints 1 + t and 1 + (t + 1) mod 4. Each midpoint owns the two
    // triangles toward its corners.
    RegionSum sum(true);
    for (int t = 0; t < 4; ++t) {
        for (const int corner : {5 + t, 5 + (t + 3) % 4}) {
            const int vertices[3] = {0, 1 + t, corner};
            const double area = triangle_area(records[0].position, records[1 + t].position,
                                              records[corner].position);
            sum.add(average_simplex(records, vertices, context), area);
        }
    }
    return sum.average();
}

RegionAverage SheetSampler::average_simplex(const ProbeRecord* records, const int* vertices,
                                            const RegionContext& context) const {
    if (!context.complex) {
        RegionAverage r;
        r.fraction = triangle_cut(records[vertices[0]], records[vertices[1]], records[vertices[2]]);
        return r;
    }
    return sampled_simplex(points(), record_count(), records, vertices, 3, context);
}

void SheetSampler::estimate_normal(double, const ProbeRecord* records, const std::uint16_t* codes,
                                   int k_star, bool complex, RegionAverage& result) const {
    if (!complex) normal_of_code(records, codes, SHEET_STENCIL_POINTS, k_star, result);
}

// --- segment: the two halves of the edge ------------------------------------------------------

SegmentSampler::SegmentSampler(int seed_mode)
    : SimplexSampler(1, std::min(POINT_COUNT, PROBE_COUNT), seed_mode) {}

RegionAverage SegmentSampler::average_region(const ProbeRecord* records,
                                             const RegionContext& context) const {
    RegionSum sum(false);
    for (int t = 1; t <= 2; ++t) {
        const int vertices[2] = {0, t};
        const double length = norm(records[t].position - records[0].position);
        sum.add(average_simplex(records, vertices, context), length);
    }
    return sum.share();
}

RegionAverage SegmentSampler::average_simplex(const ProbeRecord* records, const int* vertices,
                                              const RegionContext& context) const {
    RegionAverage r;
    r.fraction = context.complex
                     ? sampled_share(points(), record_count(), records, vertices, 2, context)
                     : segment_cut(records[vertices[0]], records[vertices[1]]);
    return r;
}

// --- face: 8 triangles between centre, corners and edge midpoints -------------------------------

FaceSampler::FaceSampler(int seed_mode) : SimplexSampler(2, PROBE_COUNT, seed_mode) {}

RegionAverage FaceSampler::average_region(const ProbeRecord* records,
                                          const RegionContext& context) const {
    RegionSum sum(false);
    for (int t = 0; t < 4; ++t) {
        for (int u = 0; u < 2; ++u) {
            const int corner = 1 + (t + u) % 4;
            const int vertices[3] = {0, 5 + t, corner};
            const double area = triangle_area(records[0].position, records[5 + t].position,
                                              records[corner].position);
            sum.add(average_simplex(records, vertices, context), area);
        }
    }
    return sum.share();
}

RegionAverage FaceSampler::average_simplex(const ProbeRecord* records, const int* vertices,
                                           const RegionContext& context) const {
    RegionAverage r;
    r.fraction =
        context.complex
            ? sampled_share(points(), record_count(), records, vertices, 3, context)
            : triangle_cut(records[vertices[0]], records[vertices[1]], records[vertices[2]]);
    return r;
}

} // namespace orvane
