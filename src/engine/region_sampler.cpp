/*
 * Averages a medium's share over a region by estimating each simplex of its tiling and weighting
 * the estimates by simplex measure. average_region passes the result of average_simplex, with the
 * matching measure, to a RegionSum, which divides by the total at the end. The planar cut gives a
 * share but no normal, so for non-complex stencils estimate_normal supplies it in a separate call,
 * while complex volume and sheet regions get theirs from the sample points.
 */
#include "engine/region_sampler.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "engine/planar_cut.hpp"
#include "engine/sampled_estimator.hpp"

#include <cmath>

namespace orvane {

namespace {

// Measure-weighted sums over the simplices of a region.
class RegionSum {
public:
    explicit RegionSum(bool clamp_fractions) : clamp_(clamp_fractions) {}

    // Shares 1 and 0.5 with measures 1 and 3 sum to 2.5 over 4, a share of 0.625. A zero measure
    // is accepted and adds nothing.
    void add(const RegionAverage& r, double measure) {
        if (measure < 0.0 || !std::isfinite(r.fraction)) internal_error();
        const double f = clamp_ ? clamp_unit(r.fraction) : r.fraction;
        weighted_ += f * measure;
        normal_ += r.normal * measure;
        squares_ += r.squares * measure;
        measure_ += measure;
    }

    // The fraction alone (segment and face regions).
    RegionAverage share() const {
        RegionAverage result;
        result.fraction = weighted_ / measure_;
        return result;
    }

    // The fraction, which must be finite, and the unit normal (volume and sheet regions).
    RegionAverage average() const {
        RegionAverage result;
        result.fraction = weighted_ / measure_;
        // A total measure of zero gives 0/0, a NaN that is caught here.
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

// Reads only the first dimension + 1 entries of `v`.
double planar_cut(int dimension, const ProbeRecord* records, const int* v) {
    switch (dimension) {
    case 3:
        return tetrahedron_cut(records[v[0]], records[v[1]], records[v[2]], records[v[3]]);
    case 2:
        return triangle_cut(records[v[0]], records[v[1]], records[v[2]]);
    default:
        return segment_cut(records[v[0]], records[v[1]]);
    }
}

} // namespace

Vec3 oriented_or_axis(const Vec3& sum, const Vec3& squares) {
    const double length = norm(sum);
    if (length > EPS_ZERO) return sum / length;
    int axis = 0;
    // The comparison is strict, so a tie goes to the lower axis. A zero sum with squares (0.2,
    // 0.7, 0.1) gives (0, 1, 0), and the sign is positive whichever way the surface faces.
    for (int a = 1; a < 3; ++a)
        if (squares[a] > squares[axis]) axis = a;
    Vec3 n;
    if (squares[axis] > 0.0) n[axis] = 1.0;
    return n;
}

RegionSampler::RegionSampler(const RegionTiling& tiling, const SamplePoints& points)
    : tiling_(tiling), points_(points) {
    // Each point carries dimension + 1 weights, one per simplex vertex, so the two dimensions must
    // agree.
    if (points.dimension != tiling.dimension) internal_error();
}

RegionAverage RegionSampler::average_region(const ProbeRecord* records,
                                            const RegionContext& context) const {
    RegionSum sum(tiling_.has_normal);
    for (const RegionSimplex& simplex : tiling_.simplices)
        sum.add(average_simplex(records, simplex.vertex, context),
                simplex_measure(tiling_, simplex, records));
    return tiling_.has_normal ? sum.average() : sum.share();
}

RegionAverage RegionSampler::average_simplex(const ProbeRecord* records, const int* vertices,
                                             const RegionContext& context) const {
    const auto candidates = static_cast<std::size_t>(tiling_.record_count);
    // Only this branch fills in a normal; the others leave it zero.
    if (context.complex && tiling_.has_normal)
        return sampled_average(points_, candidates, records, vertices, context);
    RegionAverage r;
    r.fraction = context.complex ? sampled_share(points_, candidates, records, vertices, context)
                                 : planar_cut(tiling_.dimension, records, vertices);
    return r;
}

void RegionSampler::estimate_normal(const ProbeRecord* records, const std::uint16_t* codes,
                                    int k_star, bool complex, RegionAverage& result) const {
    if (complex || tiling_.normal_records == 0) return;
    // The normalised sum of the record normals of every point carrying the code of point k*.
    // Where they cancel, the axis of the winner's normals at all the points decides.
    Vec3 sum, squares;
    // The code filter applies to the sum but not to the squares. Film normals +z and -z cancel in
    // the sum, yet their squares add to 2 along z, so the result is the z axis.
    for (int k = 0; k < tiling_.normal_records; ++k) {
        if (codes[k] == codes[k_star]) sum += records[k].normal;
        const Vec3& s = records[k].surface_normal;
        squares += Vec3{s.x * s.x, s.y * s.y, s.z * s.z};
    }
    result.normal = oriented_or_axis(sum, squares);
}

// The point sets are declared before the samplers and so are built first, as each sampler keeps a
// reference to its set and checks its dimension on construction.
SamplerSet::SamplerSet(std::int32_t scheme_number)
    : scheme(scheme_number), segment_points(make_sample_points(1)),
      triangle_points(make_sample_points(2)), tetrahedron_points(make_sample_points(3)),
      volume(VOLUME_TILING, tetrahedron_points), sheet(SHEET_TILING, triangle_points),
      segment(SEGMENT_TILING, segment_points), face(FACE_TILING, triangle_points) {}

} // namespace orvane
