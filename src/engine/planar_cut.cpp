#include "engine/planar_cut.hpp"

namespace orvane {

namespace {

bool inside(const ProbeRecord& r) {
    return r.distance <= 0.0;
}

// The point where the interface estimate of inside vertex `a` meets the edge towards `b`.
Vec3 crossing_point(const ProbeRecord& a, const ProbeRecord& b) {
    return a.position + crossing_fraction(a, b) * (b.position - a.position);
}

} // namespace

double crossing_fraction(const ProbeRecord& a, const ProbeRecord& b) {
    const Vec3 edge = b.position - a.position;
    double along = dot(edge, a.normal);
    if (along > 0.0) return clamp_unit(-a.distance / along);
    // a's plane never lets the edge leave the solid (or a has none), yet b lies outside: the
    // surface curves away between them, or the edge crosses the far face of a film thinner than
    // itself. b's own plane places the crossing.
    const double back = dot(edge, b.surface_normal);
    if (back > 0.0 && b.distance > 0.0) return clamp_unit(1.0 - b.distance / back);
    if (along == 0.0) {
        // The normal is perpendicular to the edge (or missing): measure along the edge itself.
        along = norm(edge);
        if (along == 0.0) return -a.distance >= 0.0 ? 1.0 : 0.0;
    }
    return clamp_unit(-a.distance / along);
}

double segment_cut(const ProbeRecord& a, const ProbeRecord& b) {
    const bool ia = inside(a), ib = inside(b);
    if (ia && ib) return 1.0;
    if (ia) return crossing_fraction(a, b);
    if (ib) return crossing_fraction(b, a);
    return 0.0;
}

namespace {

// Sorts vertex records into inside and outside ones; returns the number inside.
int split_by_side(const ProbeRecord* const* v, int n, const ProbeRecord** in,
                  const ProbeRecord** out) {
    int n_in = 0, n_out = 0;
    for (int k = 0; k < n; ++k) {
        if (inside(*v[k]))
            in[n_in++] = v[k];
        else
            out[n_out++] = v[k];
    }
    return n_in;
}

} // namespace

double triangle_cut(const ProbeRecord& a, const ProbeRecord& b, const ProbeRecord& c) {
    const ProbeRecord* v[3] = {&a, &b, &c};
    const ProbeRecord* in[3];
    const ProbeRecord* out[3];
    const int n_in = split_by_side(v, 3, in, out);
    double f = 0.0;
    switch (n_in) {
    case 0:
        return 0.0;
    case 3:
        return 1.0;
    case 1:
        // A corner triangle at the inside vertex.
        f = crossing_fraction(*in[0], *out[0]) * crossing_fraction(*in[0], *out[1]);
        break;
    default:
        // The complement of a corner triangle at the outside vertex.
        f = 1.0 -
            (1.0 - crossing_fraction(*in[0], *out[0])) * (1.0 - crossing_fraction(*in[1], *out[0]));
        break;
    }
    return clamp_unit(f);
}

double tetrahedron_cut(const ProbeRecord& a, const ProbeRecord& b, const ProbeRecord& c,
                       const ProbeRecord& d) {
    const ProbeRecord* v[4] = {&a, &b, &c, &d};
    const ProbeRecord* in[4];
    const ProbeRecord* out[4];
    const int n_in = split_by_side(v, 4, in, out);
    double f = 0.0;
    switch (n_in) {
    case 0:
        return 0.0;
    case 4:
        return 1.0;
    case 1:
        // A corner tetrahedron at the inside vertex.
        f = crossing_fraction(*in[0], *out[0]) * crossing_fraction(*in[0], *out[1]) *
            crossing_fraction(*in[0], *out[2]);
        break;
    case 3:
        // The complement of a corner tetrahedron at the outside vertex.
        f = 1.0 - (1.0 - crossing_fraction(*in[0], *out[0])) *
                      (1.0 - crossing_fraction(*in[1], *out[0])) *
                      (1.0 - crossing_fraction(*in[2], *out[0]));
        break;
    default: {
        // Two inside vertices p, q and two outside vertices r, s: the inside part is the prism
        // between the triangles (p, X_pr, X_ps) and (q, X_qr, X_qs), split into three
        // tetrahedra. Both the prism and the reference volume are taken in the orientation of
        // (p, q, r, s), so their ratio does not depend on the order of the simplex's vertices.
        const ProbeRecord& p = *in[0];
        const ProbeRecord& q = *in[1];
        const ProbeRecord& r = *out[0];
        const ProbeRecord& s = *out[1];
        const Vec3 x_pr = crossing_point(p, r), x_ps = crossing_point(p, s);
        const Vec3 x_qr = crossing_point(q, r), x_qs = crossing_point(q, s);
        const double prism = signed_volume(p.position, x_pr, x_ps, q.position) +
                             signed_volume(x_pr, x_ps, q.position, x_qr) +
                             signed_volume(x_ps, q.position, x_qr, x_qs);
        f = prism / signed_volume(p.position, q.position, r.position, s.position);
        break;
    }
    }
    return clamp_unit(f);
}

} // namespace orvane
