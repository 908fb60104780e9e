"""Exact shares of Yee averaging boxes inside analytic shapes, box-averaged interface normals and
nearest-surface normals: a reference for the averaging tests and benchmarks, independent of the
engine.

Every shape has `contains(p)`, `share(lo, hi)` (the volume share of each box inside it),
`face_shares(lo, hi)` (the area share of each of the box's six faces inside it, in the order
-x, +x, -y, +y, -z, +z) and `normal(p)` (the outward unit normal of the nearest surface point).
Points and corners are arrays of shape (..., 3).

Accuracy: half-spaces, axis-aligned boxes and transformed boxes are exact to rounding (1e-14),
whatever the orientation. Spheres, cylinders and cones
integrate the closed-form area of a disk inside a rectangle along one axis by Gauss-Legendre
over the pieces between the kinks of the integrand, after a change of variable that smooths
the endpoint singularities; the result agrees with twice the nodes to ~1e-13 and sums to the
analytic volume over tilings (tests/support/test_exact_shares.py). A cylinder along any
direction (`TiltedCylinder`) integrates along its axis the area of its disk inside the box's
section, and its faces the lengths of their lines of equal axial coordinate inside it, with
the same accuracy.
"""

from __future__ import annotations

import itertools
import math
from collections.abc import Sequence

import numpy as np

# --- the Yee boxes and stencils ------------------------------------------------------------------


def yee_boxes(boundaries: Sequence[np.ndarray], j: int) -> tuple[np.ndarray, np.ndarray]:
    """Lower and upper corners (nx, ny, nz, 3) of the averaging boxes of E component j on the
    grid of the given cell boundaries per axis: between the cell's boundaries along j, between
    the centres of the neighbouring cells across (the first and last cells mirrored outward)."""
    b = [np.asarray(x, dtype=np.float64) for x in boundaries]
    n = [len(x) - 1 for x in b]
    lo = np.empty((*n, 3))
    hi = np.empty((*n, 3))
    for a in range(3):
        if a == j:
            start, stop = b[a][:-1], b[a][1:]
        else:
            centres = 0.5 * (b[a][:-1] + b[a][1:])
            before = np.concatenate([[b[a][0] - 0.5 * (b[a][1] - b[a][0])], centres[:-1]])
            start, stop = before, centres
        shape = [1, 1, 1]
        shape[a] = n[a]
        lo[..., a] = start.reshape(shape)
        hi[..., a] = stop.reshape(shape)
    return lo, hi


def component_boxes(j: int, n: int, extent: float = 1.0) -> tuple[np.ndarray, np.ndarray]:
    """Lower and upper corners (n, n, n, 3) of the averaging boxes of E component j on n uniform
    cells per axis over [0, extent]."""
    axis = np.linspace(0.0, extent, n + 1)
    return yee_boxes([axis] * 3, j)


def yee_locations(boundaries: Sequence[np.ndarray], j: int) -> np.ndarray:
    """Positions (nx, ny, nz, 3) of E component j: the cell centre along j, the lower boundary
    across."""
    b = [np.asarray(x, dtype=np.float64) for x in boundaries]
    coords = [0.5 * (b[a][:-1] + b[a][1:]) if a == j else b[a][:-1] for a in range(3)]
    return np.stack(np.meshgrid(*coords, indexing="ij"), axis=-1)


def stencil_points(location: np.ndarray, j: int, h: float | Sequence[float]) -> np.ndarray:
    """The 11 classification points (..., 11, 3) of E component j at `location`: the location,
    the two edge ends, the four corners and the four side midpoints of the square across it
    (half a cell `h` away, per axis or one value)."""
    step = np.broadcast_to(np.asarray(h, dtype=np.float64), (3,))
    a, b = (j + 1) % 3, (j + 2) % 3
    offsets = [np.zeros(3)]
    for s in (-1, 1):
        offsets.append(s * 0.5 * step[j] * np.eye(3)[j])
    for sa, sb in itertools.product((-1, 1), repeat=2):
        offsets.append(0.5 * (sa * step[a] * np.eye(3)[a] + sb * step[b] * np.eye(3)[b]))
    for axis_ in (a, b):
        for s in (-1, 1):
            offsets.append(s * 0.5 * step[axis_] * np.eye(3)[axis_])
    return np.asarray(location)[..., None, :] + np.array(offsets)


# --- polarized averaging -------------------------------------------------------------------------


def polarized_tensor(share: np.ndarray, normal: np.ndarray, eps_in: complex, eps_out: complex = 1):
    """The tensors (..., 3, 3) eps_arith I - (eps_arith - eps_harm) n n^T of a share `share` of
    eps_in (the rest eps_out) and the unit normal `normal` (..., 3)."""
    share = np.asarray(share)[..., None, None]
    arith = share * eps_in + (1 - share) * eps_out
    harm = 1 / (share / eps_in + (1 - share) / eps_out)
    nn = np.asarray(normal)[..., :, None] * np.asarray(normal)[..., None, :]
    return arith * np.eye(3) - (arith - harm) * nn


# --- half-spaces ---------------------------------------------------------------------------------


def _rectangle_share(c, u1, u2):
    """Share of the rectangle of reaches u1 >= u2 >= 0 (the normal's components times the sides)
    below the line at reach c from its lowest corner: piecewise quadratic, written per piece so
    that no piece divides a difference by a small reach."""
    s = u1 + u2
    p = u1 * u2
    p_safe = np.where(p > 0, p, 1.0)
    u1_safe = np.where(u1 > 0, u1, 1.0)
    out = np.where(c >= 0, 1.0, 0.0)  # both reaches zero: a step
    linear = np.clip((c - 0.5 * u2) / u1_safe, 0.0, 1.0)
    low = c * c / (2 * p_safe)
    high = 1 - (s - c) ** 2 / (2 * p_safe)
    share = np.where(c <= u2, low, np.where(c <= u1, linear, high))
    share = np.where(c <= 0, 0.0, np.where(c >= s, 1.0, share))
    return np.where(u1 > 0, share, out)


_GL3 = np.polynomial.legendre.leggauss(3)


def box_share_below(lo, hi, normal, offset) -> np.ndarray:
    """Share of each box [lo, hi] with normal . p <= offset, for arrays of boxes. `normal` (3,)
    or per box (..., 3), any components zero; boxes of zero extent along some axes (faces,
    edges) give the share of their area or length. The share of the rectangle across the axis
    of the smallest reach, closed form, is averaged along that axis by Gauss-Legendre on the
    pieces where it is quadratic, which is exact: no inclusion and exclusion cancels."""
    lo = np.asarray(lo, dtype=np.float64)
    hi = np.asarray(hi, dtype=np.float64)
    n = np.asarray(normal, dtype=np.float64)
    shape = np.broadcast_shapes(lo.shape, hi.shape, n.shape, np.shape(offset) + (3,))
    lo, hi, n = (np.broadcast_to(x, shape) for x in (lo, hi, n))
    offset = np.broadcast_to(np.asarray(offset, dtype=np.float64), shape[:-1])
    negative = n < 0  # mirror those axes so that every component is positive
    lo, hi = np.where(negative, -hi, lo), np.where(negative, -lo, hi)
    n = np.abs(n)
    u = -np.sort(-(n * (hi - lo)), axis=-1)
    u1, u2, u3 = u[..., 0, None], u[..., 1, None], u[..., 2, None]
    c = (offset - (n * lo).sum(axis=-1))[..., None]
    u3_safe = np.where(u3 > 0, u3, 1.0)
    kinks = np.concatenate([c, c - u2, c - u1, c - u1 - u2], axis=-1) / u3_safe
    edges = np.sort(np.clip(np.concatenate([np.zeros_like(c), kinks, np.ones_like(c)], -1), 0, 1))
    edges = np.where(u3 > 0, edges, np.linspace(0, 1, 6))
    x, w = _GL3
    left, width = edges[..., :-1, None], np.diff(edges, axis=-1)[..., None]
    t = left + width * 0.5 * (x + 1)  # (..., 5 pieces, 3 nodes)
    values = _rectangle_share(c[..., None] - u3[..., None] * t, u1[..., None], u2[..., None])
    return (values * width * 0.5 * w).sum(axis=(-1, -2))


def _face_boxes(lo, hi):
    """The six faces of the boxes as boxes of zero thickness: (lower, upper) per face."""
    lo = np.asarray(lo, dtype=np.float64)
    hi = np.asarray(hi, dtype=np.float64)
    faces = []
    for a in range(3):
        for side in (lo, hi):
            flo, fhi = lo.copy(), hi.copy()
            flo[..., a] = fhi[..., a] = side[..., a]
            faces.append((flo, fhi))
    return faces


class HalfSpace:
    """normal . p <= offset."""

    def __init__(self, normal, offset: float) -> None:
        n = np.asarray(normal, dtype=np.float64)
        self.n = n / np.linalg.norm(n)
        self.offset = float(offset) / float(np.linalg.norm(n))

    def contains(self, p):
        return np.asarray(p) @ self.n <= self.offset

    def share(self, lo, hi):
        return box_share_below(lo, hi, self.n, self.offset)

    def face_shares(self, lo, hi):
        return np.stack([self.share(a, b) for a, b in _face_boxes(lo, hi)], axis=-1)

    def normal(self, p):
        return np.broadcast_to(self.n, np.shape(p)).copy()


# --- quadrature ----------------------------------------------------------------------------------

_NODES = 24
_CHUNK = 4096


def _circle_crossings(qa, qb, r):
    """The heights (along the axis, the third coordinate) at which the segments qa -> qb cross
    the cylinder of radius r about that axis: two arrays, NaN where a root misses the segment."""
    d = qb - qa
    a2 = d[..., 0] ** 2 + d[..., 1] ** 2
    b2 = 2 * (qa[..., 0] * d[..., 0] + qa[..., 1] * d[..., 1])
    c2 = qa[..., 0] ** 2 + qa[..., 1] ** 2 - r * r
    disc = b2 * b2 - 4 * a2 * c2
    heights = []
    with np.errstate(invalid="ignore", divide="ignore"):
        for sign in (-1, 1):
            u = (-b2 + sign * np.sqrt(disc)) / (2 * a2)
            u = np.where((u >= 0) & (u <= 1), u, np.nan)
            heights.append(qa[..., 2] + u * d[..., 2])
    return heights


def _rule(m: int):
    x, w = np.polynomial.legendre.leggauss(m)
    u = 0.5 * (x + 1)
    # t = u^2 (3 - 2u) has zero slope at both ends: integrands like sqrt(t) or t^1.5 at the end
    # of a piece become smooth in u.
    return u * u * (3 - 2 * u), 0.5 * w * 6 * u * (1 - u)


def integrate_pieces(f, a, b, breaks, nodes: int = _NODES):
    """The integrals of f over [a, b] (arrays (N,)), split at `breaks` (N, K; values outside
    [a, b] or NaN are ignored). f takes x (N, P, m) and returns values of that shape."""
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    br = np.where(np.isfinite(breaks), breaks, a[:, None])
    br = np.clip(br, a[:, None], np.maximum(a, b)[:, None])
    edges = np.sort(np.concatenate([a[:, None], br, np.maximum(a, b)[:, None]], axis=1), axis=1)
    t, w = _rule(nodes)
    left, width = edges[:, :-1, None], np.diff(edges, axis=1)[:, :, None]
    x = left + width * t
    return (f(x) * width * w).sum(axis=(1, 2))


def _chunked(func, count: int, *arrays):
    """Applies func to slices of at most _CHUNK boxes of the flat arrays."""
    out = np.empty(count)
    for s in range(0, count, _CHUNK):
        out[s : s + _CHUNK] = func(*(x[s : s + _CHUNK] for x in arrays))
    return out


# --- disks and rectangles ------------------------------------------------------------------------


def _half_integral(y, r, r_safe):
    """The integral from 0 to y of sqrt(r^2 - t^2), |y| <= r."""
    s = np.sqrt(np.maximum(r * r - y * y, 0.0))
    return 0.5 * (y * s + r * r * np.arcsin(np.clip(y / r_safe, -1.0, 1.0)))


def _quadrant(u, v, r):
    """Area of the disk of radius r about the origin with y <= u and z <= v."""
    r_safe = np.where(r > 0, r, 1.0)
    uu = np.clip(u, -r, r)
    vv = np.clip(v, -r, r)
    w = np.sqrt(np.maximum(r * r - vv * vv, 0.0))

    def P(y):
        return _half_integral(y, r, r_safe)

    inner_end = np.clip(uu, -w, w)
    inner = vv * (inner_end + w) + P(inner_end) - P(-w)
    tails = 2 * (P(np.clip(uu, -r, -w)) - P(-r)) + 2 * (P(np.maximum(uu, w)) - P(w))
    area = inner + np.where(vv >= 0, tails, 0.0)
    return np.where(r > 0, area, 0.0)


def disk_rect_area(r, u0, u1, v0, v1):
    """Area of the disk of radius r about the origin inside [u0, u1] x [v0, v1]."""
    return _quadrant(u1, v1, r) - _quadrant(u0, v1, r) - _quadrant(u1, v0, r) + _quadrant(u0, v0, r)


def _rect_distances(u0, u1, v0, v1):
    """|coordinates| of the rectangle's sides and distances of its corners to the origin (N, 8):
    the radii at which a disk's area inside the rectangle has a kink."""
    corners = [np.hypot(u, v) for u in (u0, u1) for v in (v0, v1)]
    return np.stack([np.abs(u0), np.abs(u1), np.abs(v0), np.abs(v1), *corners], axis=-1)


def _flat(lo, hi):
    lo = np.asarray(lo, dtype=np.float64)
    hi = np.asarray(hi, dtype=np.float64)
    shape = np.broadcast_shapes(lo.shape, hi.shape)
    return (
        np.broadcast_to(lo, shape).reshape(-1, 3),
        np.broadcast_to(hi, shape).reshape(-1, 3),
        shape[:-1],
    )


def _faces_of_sections(section_share, lo, hi):
    """face_shares from section_share(axis, coordinate, lo, hi) (flat arrays)."""
    lo, hi, shape = _flat(lo, hi)
    out = np.empty((len(lo), 6))
    for a in range(3):
        for s, side in enumerate((lo, hi)):
            out[:, 2 * a + s] = section_share(a, side[:, a], lo, hi)
    return out.reshape(*shape, 6)


def _others(a: int) -> tuple[int, int]:
    return ((1, 2), (0, 2), (0, 1))[a]


# --- sphere --------------------------------------------------------------------------------------


class Sphere:
    def __init__(self, center, radius: float) -> None:
        self.c = np.asarray(center, dtype=np.float64)
        self.r = float(radius)

    def contains(self, p):
        return ((np.asarray(p) - self.c) ** 2).sum(axis=-1) <= self.r**2

    def normal(self, p):
        d = np.asarray(p, dtype=np.float64) - self.c
        norm = np.linalg.norm(d, axis=-1, keepdims=True)
        return np.where(norm > 0, d / np.where(norm > 0, norm, 1), np.array([1.0, 0, 0]))

    def share(self, lo, hi, nodes: int = _NODES):
        lo, hi, shape = _flat(lo, hi)
        rel_lo, rel_hi = lo - self.c, hi - self.c
        return _chunked(lambda a, b: self._share(a, b, nodes), len(lo), rel_lo, rel_hi).reshape(
            shape
        )

    def _share(self, lo, hi, nodes):
        R = self.r
        u0, u1, v0, v1 = (x[:, None, None] for x in (lo[:, 1], hi[:, 1], lo[:, 2], hi[:, 2]))

        def area(x):
            return disk_rect_area(np.sqrt(np.maximum(R * R - x * x, 0.0)), u0, u1, v0, v1)

        d = _rect_distances(lo[:, 1], hi[:, 1], lo[:, 2], hi[:, 2])
        with np.errstate(invalid="ignore"):
            root = np.sqrt(R * R - d * d)
        breaks = np.concatenate([root, -root, np.full((len(lo), 3), [-R, 0.0, R])], axis=1)
        volume = np.prod(hi - lo, axis=1)
        return np.clip(integrate_pieces(area, lo[:, 0], hi[:, 0], breaks, nodes) / volume, 0, 1)

    def face_shares(self, lo, hi):
        def section(a, q, lo, hi):
            p, s = _others(a)
            r = np.sqrt(np.maximum(self.r**2 - (q - self.c[a]) ** 2, 0.0))
            c = self.c
            area = disk_rect_area(
                r, lo[:, p] - c[p], hi[:, p] - c[p], lo[:, s] - c[s], hi[:, s] - c[s]
            )
            return area / ((hi[:, p] - lo[:, p]) * (hi[:, s] - lo[:, s]))

        return _faces_of_sections(section, lo, hi)


# --- cylinders and cones along a coordinate axis -------------------------------------------------


def _nearest_on_segments(px, py, segments):
    """Nearest points of 2D segments [(x0, y0, x1, y1, outward nx, ny), ...] to (px, py): the
    distance, the nearest point and the chosen segment's outward normal, per point."""
    best = np.full(px.shape, np.inf)
    qx, qy = np.zeros(px.shape), np.zeros(px.shape)
    nx, ny = np.zeros(px.shape), np.zeros(px.shape)
    for x0, y0, x1, y1, mx, my in segments:
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        if length2 == 0:
            continue
        t = np.clip(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0)
        cx, cy = x0 + t * dx, y0 + t * dy
        dist = np.hypot(px - cx, py - cy)
        better = dist < best
        best = np.where(better, dist, best)
        qx, qy = np.where(better, cx, qx), np.where(better, cy, qy)
        nx, ny = np.where(better, mx, nx), np.where(better, my, ny)
    return best, qx, qy, nx, ny


def _towards(px, py, qx, qy, dist, inside, nx, ny):
    """The outward normal at the nearest point q of p: from q to p outside, from p to q inside
    (the corner's direction where q is a corner), the segment's normal on the surface."""
    safe = np.where(dist > 0, dist, 1.0)
    sign = np.where(inside, -1.0, 1.0)
    off = dist > 0
    return (
        np.where(off, sign * (px - qx) / safe, nx),
        np.where(off, sign * (py - qy) / safe, ny),
    )


class Cylinder:
    """A cylinder along the coordinate axis `axis` (0, 1, 2) of `height` centred on `center`;
    with a `sidewall_angle` a cone whose radius is `radius` at the `reference_plane` ("bottom",
    "middle", "top") and shrinks by tan(angle) per unit length along +axis, ending at its apex."""

    def __init__(
        self,
        center,
        radius: float,
        height: float,
        axis: int = 2,
        sidewall_angle: float = 0.0,
        reference_plane: str = "bottom",
    ) -> None:
        self.c = np.asarray(center, dtype=np.float64)
        self.axis = axis
        self.p, self.s = _others(axis)
        self.slope = -math.tan(sidewall_angle)
        lo_t = self.c[axis] - 0.5 * height
        hi_t = self.c[axis] + 0.5 * height
        ref = {"bottom": lo_t, "middle": self.c[axis], "top": hi_t}[reference_plane]
        self.r_ref, self.t_ref = float(radius), ref
        r_lo, r_hi = self.radius(lo_t), self.radius(hi_t)
        if r_lo <= 0 and r_hi <= 0:
            raise ValueError("the cone has no section between its planes")
        if self.slope != 0:  # stop at the apex
            apex = ref - radius / self.slope
            if r_lo <= 0:
                lo_t = apex
            if r_hi <= 0:
                hi_t = apex
        self.t_lo, self.t_hi = float(lo_t), float(hi_t)
        self.r_lo, self.r_hi = max(self.radius(lo_t), 0.0), max(self.radius(hi_t), 0.0)

    def radius(self, t):
        return self.r_ref + self.slope * (np.asarray(t) - self.t_ref)

    def _section_radius(self, t):
        inside = (t >= self.t_lo) & (t <= self.t_hi)
        return np.where(inside, np.maximum(self.radius(t), 0.0), 0.0)

    def _radius_breaks(self, d):
        """Axial coordinates where the radius equals d (N, K), NaN for a cylinder."""
        if self.slope == 0:
            return np.full(d.shape, np.nan)
        return self.t_ref + (d - self.r_ref) / self.slope

    def contains(self, p):
        p = np.asarray(p)
        t = p[..., self.axis]
        rho = np.hypot(p[..., self.p] - self.c[self.p], p[..., self.s] - self.c[self.s])
        return (t >= self.t_lo) & (t <= self.t_hi) & (rho <= self.radius(t))

    def normal(self, p):
        p = np.asarray(p, dtype=np.float64)
        t = p[..., self.axis]
        du, dv = p[..., self.p] - self.c[self.p], p[..., self.s] - self.c[self.s]
        rho = np.hypot(du, dv)
        height = self.t_hi - self.t_lo
        side = math.hypot(height, self.r_hi - self.r_lo)
        segments = [
            (0.0, self.t_lo, self.r_lo, self.t_lo, 0.0, -1.0),
            (
                self.r_lo,
                self.t_lo,
                self.r_hi,
                self.t_hi,
                height / side,
                -(self.r_hi - self.r_lo) / side,
            ),
            (self.r_hi, self.t_hi, 0.0, self.t_hi, 0.0, 1.0),
        ]
        dist, qr, qt, nr, nt = _nearest_on_segments(rho, t, segments)
        nr, nt = _towards(rho, t, qr, qt, dist, self.contains(p), nr, nt)
        rho_safe = np.where(rho > 0, rho, 1.0)
        er_u = np.where(rho > 0, du / rho_safe, 1.0)
        er_v = np.where(rho > 0, dv / rho_safe, 0.0)
        out = np.zeros(p.shape)
        out[..., self.axis] = nt
        out[..., self.p] = nr * er_u
        out[..., self.s] = nr * er_v
        return out

    def share(self, lo, hi, nodes: int = _NODES):
        lo, hi, shape = _flat(lo, hi)
        return _chunked(lambda a, b: self._share(a, b, nodes), len(lo), lo, hi).reshape(shape)

    def _share(self, lo, hi, nodes):
        a, p, s = self.axis, self.p, self.s
        u0, u1 = lo[:, p] - self.c[p], hi[:, p] - self.c[p]
        v0, v1 = lo[:, s] - self.c[s], hi[:, s] - self.c[s]
        b0 = np.maximum(lo[:, a], self.t_lo)
        b1 = np.maximum(np.minimum(hi[:, a], self.t_hi), b0)
        uu0, uu1, vv0, vv1 = (x[:, None, None] for x in (u0, u1, v0, v1))

        def area(t):
            return disk_rect_area(self._section_radius(t), uu0, uu1, vv0, vv1)

        breaks = self._radius_breaks(
            np.concatenate([_rect_distances(u0, u1, v0, v1), np.zeros((len(lo), 1))], axis=1)
        )
        volume = np.prod(hi - lo, axis=1)
        return np.clip(integrate_pieces(area, b0, b1, breaks, nodes) / volume, 0, 1)

    def face_shares(self, lo, hi, nodes: int = _NODES):
        def section(a, q, lo, hi):
            area = np.prod(hi - lo, axis=1) / (hi[:, a] - lo[:, a])
            if a == self.axis:
                p, s = self.p, self.s
                r = self._section_radius(q)
                c = self.c
                inside = disk_rect_area(
                    r, lo[:, p] - c[p], hi[:, p] - c[p], lo[:, s] - c[s], hi[:, s] - c[s]
                )
                return inside / area
            # a plane parallel to the axis, at distance e from it: chords of the section along
            # the remaining axis w, integrated along the axis
            w = self.p if a == self.s else self.s
            e = np.abs(q - self.c[a])
            w0, w1 = lo[:, w] - self.c[w], hi[:, w] - self.c[w]
            ee, ww0, ww1 = (x[:, None, None] for x in (e, w0, w1))

            def chord(t):
                r = self._section_radius(t)
                half = np.sqrt(np.maximum(r * r - ee * ee, 0.0))
                return np.maximum(np.minimum(ww1, half) - np.maximum(ww0, -half), 0.0)

            b0 = np.maximum(lo[:, self.axis], self.t_lo)
            b1 = np.maximum(np.minimum(hi[:, self.axis], self.t_hi), b0)
            d = np.stack([e, np.hypot(e, w0), np.hypot(e, w1), np.zeros_like(e)], axis=-1)
            return integrate_pieces(chord, b0, b1, self._radius_breaks(d), nodes) / area

        return _faces_of_sections(section, lo, hi)


# --- boxes ---------------------------------------------------------------------------------------


def _overlap(lo, hi, a0, a1):
    return np.maximum(np.minimum(hi, a1) - np.maximum(lo, a0), 0.0)


def _box_normal_local(q, half):
    """Outward normal of the nearest surface point of the box |q_a| <= half_a (local)."""
    q = np.asarray(q, dtype=np.float64)
    excess = np.abs(q) - half
    outside = excess > 0
    anywhere_out = outside.any(axis=-1, keepdims=True)
    out_vec = np.where(outside, np.sign(q) * excess, 0.0)
    norm = np.linalg.norm(out_vec, axis=-1, keepdims=True)
    out_normal = out_vec / np.where(norm > 0, norm, 1.0)
    nearest_face = np.argmax(excess, axis=-1)  # inside: the face with the least depth
    in_normal = np.eye(3)[nearest_face] * np.where(np.sign(q) == 0, 1.0, np.sign(q))
    return np.where(anywhere_out, out_normal, in_normal)


class AxisBox:
    """The axis-aligned box [lower, upper]."""

    def __init__(self, lower, upper) -> None:
        self.lo = np.asarray(lower, dtype=np.float64)
        self.hi = np.asarray(upper, dtype=np.float64)

    def contains(self, p):
        p = np.asarray(p)
        return np.all((p >= self.lo) & (p <= self.hi), axis=-1)

    def share(self, lo, hi):
        lo, hi = np.asarray(lo, dtype=np.float64), np.asarray(hi, dtype=np.float64)
        return np.prod(_overlap(lo, hi, self.lo, self.hi) / (hi - lo), axis=-1)

    def face_shares(self, lo, hi):
        lo, hi = np.asarray(lo, dtype=np.float64), np.asarray(hi, dtype=np.float64)
        across = _overlap(lo, hi, self.lo, self.hi) / (hi - lo)
        out = []
        for a in range(3):
            p, s = _others(a)
            for side in (lo, hi):
                q = side[..., a]
                on = (q >= self.lo[a]) & (q <= self.hi[a])
                out.append(np.where(on, across[..., p] * across[..., s], 0.0))
        return np.stack(out, axis=-1)

    def normal(self, p):
        centre, half = 0.5 * (self.lo + self.hi), 0.5 * (self.hi - self.lo)
        return _box_normal_local(np.asarray(p) - centre, half)


def _clip_polygon(poly, n, d):
    """The part of the 3D polygon (k, 3) with n . p <= d, and its points on the plane."""
    out, cut = [], []
    k = len(poly)
    for i in range(k):
        p, q = poly[i], poly[(i + 1) % k]
        fp, fq = p @ n - d, q @ n - d
        if fp <= 0:
            out.append(p)
        if (fp < 0 < fq) or (fq < 0 < fp):
            x = p + (q - p) * (fp / (fp - fq))
            out.append(x)
            cut.append(x)
        elif fp == 0:
            cut.append(p)
    return (np.array(out) if len(out) >= 3 else None), cut


def _area_vector(poly):
    return 0.5 * np.cross(poly, np.roll(poly, -1, axis=0)).sum(axis=0)


def clip_box(lo, hi, planes):
    """Volume of the box [lo, hi] with n . p <= d for every (n, d) in `planes`, and the area of
    each of its six faces kept (clipping the box's faces one plane after the other)."""
    lo, hi = np.asarray(lo, dtype=np.float64), np.asarray(hi, dtype=np.float64)
    centre = 0.5 * (lo + hi)
    half = 0.5 * (hi - lo)
    corners = np.array(list(itertools.product((-1, 1), repeat=3)), dtype=np.float64) * half
    index = {c: i for i, c in enumerate(itertools.product((0, 1), repeat=3))}
    faces = []
    for a in range(3):
        p, s = _others(a)
        for side in (0, 1):
            quad = []
            for e1, e2 in ((0, 0), (1, 0), (1, 1), (0, 1)):
                bits = [0, 0, 0]
                bits[a], bits[p], bits[s] = side, e1, e2
                quad.append(corners[index[tuple(bits)]])
            quad = np.array(quad)
            normal = np.zeros(3)
            normal[a] = 1 if side else -1
            if _area_vector(quad) @ normal < 0:
                quad = quad[::-1]
            faces.append((quad, 2 * a + side))
    for n, d in planes:
        n = np.asarray(n, dtype=np.float64)
        d = float(d) - n @ centre
        kept, points = [], []
        for poly, tag in faces:
            clipped, cut = _clip_polygon(poly, n, d)
            points.extend(cut)
            if clipped is not None:
                kept.append((clipped, tag))
        if len(points) >= 3:
            pts = np.unique(np.round(np.array(points), 15), axis=0)
            if len(pts) >= 3:
                mid = pts.mean(axis=0)
                e1 = np.cross(n, [1.0, 0, 0] if abs(n[0]) < 0.9 else [0, 1.0, 0])
                e1 /= np.linalg.norm(e1)
                e2 = np.cross(n, e1)
                angle = np.arctan2((pts - mid) @ e2, (pts - mid) @ e1)
                cap = pts[np.argsort(angle)]
                if _area_vector(cap) @ n < 0:
                    cap = cap[::-1]
                kept.append((cap, -1))
        faces = kept
    volume = sum(_area_vector(poly) @ poly[0] for poly, _ in faces) / 3.0
    areas = np.zeros(6)
    for poly, tag in faces:
        if tag >= 0:
            areas[tag] += np.linalg.norm(_area_vector(poly))
    return max(volume, 0.0), areas


class TransformedBox:
    """The box of `size` about `center` placed by the 4x4 affine `matrix` (column vectors)."""

    def __init__(self, center, size, matrix) -> None:
        m = np.asarray(matrix, dtype=np.float64)
        self.A, self.b = m[:3, :3], m[:3, 3]
        self.Ainv = np.linalg.inv(self.A)
        self.c0 = np.asarray(center, dtype=np.float64)
        self.half = 0.5 * np.asarray(size, dtype=np.float64)
        self.planes = []
        for a in range(3):
            for sign in (-1, 1):
                n = sign * self.Ainv[a]  # sign (A^-1 (p - b) - c0)_a <= half_a
                d = sign * self.c0[a] + self.half[a] + sign * (self.Ainv[a] @ self.b)
                norm = np.linalg.norm(n)
                self.planes.append((n / norm, d / norm))

    def local(self, p):
        return (np.asarray(p, dtype=np.float64) - self.b) @ self.Ainv.T - self.c0

    def contains(self, p):
        return np.all(np.abs(self.local(p)) <= self.half, axis=-1)

    def normal(self, p):
        if not np.allclose(self.A.T @ self.A, np.eye(3), atol=1e-12):
            raise ValueError("nearest-surface normals need a rigid placement")
        return _box_normal_local(self.local(p), self.half) @ self.A.T

    def _clip(self, lo, hi):
        lo, hi, shape = _flat(lo, hi)
        vol = np.empty(len(lo))
        faces = np.empty((len(lo), 6))
        for i in range(len(lo)):
            v, f = clip_box(lo[i], hi[i], self.planes)
            size = hi[i] - lo[i]
            vol[i] = min(v / np.prod(size), 1.0)
            areas = np.repeat([size[1] * size[2], size[0] * size[2], size[0] * size[1]], 2)
            faces[i] = np.minimum(f / areas, 1.0)
        return vol.reshape(shape), faces.reshape(*shape, 6)

    def share(self, lo, hi):
        return self._clip(lo, hi)[0]

    def face_shares(self, lo, hi):
        return self._clip(lo, hi)[1]


class Union:
    """The union of shapes whose interiors do not overlap (a rectilinear slab as boxes, say)."""

    def __init__(self, parts) -> None:
        self.parts = list(parts)

    def contains(self, p):
        return np.any([s.contains(p) for s in self.parts], axis=0)

    def share(self, lo, hi):
        return sum(s.share(lo, hi) for s in self.parts)

    def face_shares(self, lo, hi):
        return sum(s.face_shares(lo, hi) for s in self.parts)

    def normal(self, p):
        raise NotImplementedError("the normal of a union depends on its shape")


class RectilinearSlab(Union):
    """A polygon with edges along the two axes across `axis`, extruded from `lower` to `upper`
    along it; vertices (u, v) over the other two axes in increasing order."""

    def __init__(self, vertices, lower: float, upper: float, axis: int = 2) -> None:
        self.vertices = np.asarray(vertices, dtype=np.float64)
        self.axis, (self.p, self.s) = axis, _others(axis)
        self.t_lo, self.t_hi = float(lower), float(upper)
        v = self.vertices
        edges = [(v[i], v[(i + 1) % len(v)]) for i in range(len(v))]
        if any(a[0] != b[0] and a[1] != b[1] for a, b in edges):
            raise ValueError("every edge must run along u or v")
        self.edges = edges
        us = np.unique(v[:, 0])
        parts = []
        for u0, u1 in itertools.pairwise(us):
            um = 0.5 * (u0 + u1)
            crossings = sorted(
                a[1] for a, b in edges if a[1] == b[1] and min(a[0], b[0]) < um < max(a[0], b[0])
            )
            for v0, v1 in zip(crossings[::2], crossings[1::2], strict=True):
                lower3, upper3 = np.zeros(3), np.zeros(3)
                lower3[[self.p, self.s, axis]] = u0, v0, self.t_lo
                upper3[[self.p, self.s, axis]] = u1, v1, self.t_hi
                parts.append(AxisBox(lower3, upper3))
        super().__init__(parts)

    def normal(self, p):
        p = np.asarray(p, dtype=np.float64)
        pu, pv, t = p[..., self.p], p[..., self.s], p[..., self.axis]
        orientation = np.sign(_area_vector(np.c_[self.vertices, np.zeros(len(self.vertices))])[2])
        segments = []
        for a, b in self.edges:
            d = b - a
            length = np.hypot(*d)
            segments.append(
                (a[0], a[1], b[0], b[1], orientation * d[1] / length, -orientation * d[0] / length)
            )
        d2, qu, qv, mu, mv = _nearest_on_segments(pu, pv, segments)
        inside2 = np.zeros(pu.shape, dtype=bool)
        for a, b in self.edges:  # even-odd rule along +u
            if a[0] == b[0]:
                crosses = (
                    (np.minimum(a[1], b[1]) <= pv) & (pv < np.maximum(a[1], b[1])) & (pu < a[0])
                )
                inside2 ^= crosses
        mu, mv = _towards(pu, pv, qu, qv, d2, inside2, mu, mv)
        signed2 = np.where(inside2, -d2, d2)
        axial = np.maximum(self.t_lo - t, t - self.t_hi)
        up = np.where(t > 0.5 * (self.t_lo + self.t_hi), 1.0, -1.0)
        both_out = (signed2 > 0) & (axial > 0)
        use_axial = np.where(
            both_out, False, np.where((signed2 <= 0) & (axial <= 0), axial > signed2, axial > 0)
        )
        out = np.zeros(p.shape)
        vec_u = np.where(both_out, signed2 * mu, np.where(use_axial, 0.0, mu))
        vec_v = np.where(both_out, signed2 * mv, np.where(use_axial, 0.0, mv))
        vec_t = np.where(both_out, axial * up, np.where(use_axial, up, 0.0))
        norm = np.sqrt(vec_u**2 + vec_v**2 + vec_t**2)
        out[..., self.p], out[..., self.s], out[..., self.axis] = (
            vec_u / norm,
            vec_v / norm,
            vec_t / norm,
        )
        return out


# --- normals -------------------------------------------------------------------------------------


def box_normal(shape, lo, hi):
    """The box-averaged interface normal: -sum over the faces of (inside share x area x outward
    face normal), i.e. the integral of the shape's outward normal over its surface in the box,
    normalised (zero where the box is not cut)."""
    lo, hi = np.asarray(lo, dtype=np.float64), np.asarray(hi, dtype=np.float64)
    f = shape.face_shares(lo, hi)
    size = hi - lo
    v = np.empty(f.shape[:-1] + (3,))
    for a in range(3):
        p, s = _others(a)
        area = size[..., p] * size[..., s]
        v[..., a] = -(f[..., 2 * a + 1] - f[..., 2 * a]) * area
    norm = np.linalg.norm(v, axis=-1, keepdims=True)
    return np.where(norm > 0, v / np.where(norm > 0, norm, 1.0), 0.0)


# --- cylinders along any direction ---------------------------------------------------------------


def _sector_triangle_area(ax, ay, bx, by, r):
    """Signed area of the disk of radius r about the origin inside the triangle (0, A, B)."""
    dx, dy = bx - ax, by - ay
    a = dx * dx + dy * dy
    b = 2 * (ax * dx + ay * dy)
    c = ax * ax + ay * ay - r * r
    disc = b * b - 4 * a * c
    a_safe = np.where(a > 0, a, 1.0)
    root = np.sqrt(np.maximum(disc, 0.0))
    s1 = np.where((disc > 0) & (a > 0), np.clip((-b - root) / (2 * a_safe), 0, 1), 0.0)
    s2 = np.where((disc > 0) & (a > 0), np.clip((-b + root) / (2 * a_safe), 0, 1), 0.0)
    p1x, p1y, p2x, p2y = ax + s1 * dx, ay + s1 * dy, ax + s2 * dx, ay + s2 * dy

    def sector(ux, uy, vx, vy):
        return 0.5 * r * r * np.arctan2(ux * vy - uy * vx, ux * vx + uy * vy)

    return sector(ax, ay, p1x, p1y) + 0.5 * (p1x * p2y - p1y * p2x) + sector(p2x, p2y, bx, by)


_BOX_EDGES = [(i, i ^ (1 << bit)) for i in range(8) for bit in range(3) if not i & (1 << bit)]


class TiltedCylinder:
    """A cylinder of `radius` and `height` about `center` along the unit direction `axis` (any
    direction). Its share integrates, along the axis, the area of its disk inside the section
    of the box (a convex polygon), split where a corner of the box crosses the section's plane,
    a vertex of the section crosses the circle, or a side of the section touches it."""

    def __init__(self, center, axis, radius: float, height: float) -> None:
        self.c = np.asarray(center, dtype=np.float64)
        a = np.asarray(axis, dtype=np.float64)
        a = a / np.linalg.norm(a)
        e1 = np.cross(a, [1.0, 0, 0] if abs(a[0]) < 0.9 else [0, 1.0, 0])
        e1 /= np.linalg.norm(e1)
        self.frame = np.stack([e1, np.cross(a, e1), a], axis=1)  # columns: e1, e2, axis
        self.r, self.half = float(radius), 0.5 * float(height)
        self.local_shape = Cylinder([0.0, 0.0, 0.0], radius, height, axis=2)

    def local(self, p):
        return (np.asarray(p, dtype=np.float64) - self.c) @ self.frame

    def contains(self, p):
        return self.local_shape.contains(self.local(p))

    def normal(self, p):
        return self.local_shape.normal(self.local(p)) @ self.frame.T

    def face_shares(self, lo, hi, nodes: int = _NODES):
        def section(a, q, lo, hi):
            return self._face_share(a, q, lo, hi, nodes)

        return _faces_of_sections(section, lo, hi)

    def _face_share(self, a, level, lo, hi, nodes):
        """Share of the face at coordinate `level` of axis a inside: the lengths of its lines of
        equal axial coordinate inside the disk, over the axis (divided by the face's slope)."""
        p, s = _others(a)
        corners = np.empty((len(lo), 4, 3))
        corners[:, :, a] = level[:, None]
        for k, (bp, bs) in enumerate(((0, 0), (1, 0), (1, 1), (0, 1))):
            corners[:, k, p] = (hi if bp else lo)[:, p]
            corners[:, k, s] = (hi if bs else lo)[:, s]
        q = self.local(corners)
        qa, qb = q, np.roll(q, -1, axis=1)  # the four sides
        area = (hi[:, p] - lo[:, p]) * (hi[:, s] - lo[:, s])
        m = self.frame[a]  # the face normal in the cylinder's frame
        slope = math.hypot(m[0], m[1])  # |gradient of the axial coordinate along the face|
        r = self.r
        if slope < 1e-12:  # the face lies across the axis: the disk inside the rectangle
            t = q[:, 0, 2]
            total = sum(
                _sector_triangle_area(qa[:, k, 0], qa[:, k, 1], qb[:, k, 0], qb[:, k, 1], r)
                for k in range(4)
            )
            return np.where(np.abs(t) <= self.half, np.abs(total), 0.0) / area

        def length(t):
            ta, tb = qa[:, None, None, :, 2], qb[:, None, None, :, 2]
            dt = tb - ta
            u = (t[..., None] - ta) / np.where(dt != 0, dt, 1.0)
            valid = (dt != 0) & (u >= 0) & (u <= 1)
            x = qa[:, None, None, :, 0] + u * (qb[:, None, None, :, 0] - qa[:, None, None, :, 0])
            y = qa[:, None, None, :, 1] + u * (qb[:, None, None, :, 1] - qa[:, None, None, :, 1])
            first = np.argmax(valid, axis=-1)[..., None]  # the two crossing sides
            last = (3 - np.argmax(valid[..., ::-1], axis=-1))[..., None]
            ax, ay = (
                np.take_along_axis(x, first, -1)[..., 0],
                np.take_along_axis(y, first, -1)[..., 0],
            )
            bx, by = (
                np.take_along_axis(x, last, -1)[..., 0],
                np.take_along_axis(y, last, -1)[..., 0],
            )
            dx, dy = bx - ax, by - ay
            aa = dx * dx + dy * dy
            bb = 2 * (ax * dx + ay * dy)
            cc = ax * ax + ay * ay - r * r
            disc = bb * bb - 4 * aa * cc
            ok = (disc > 0) & (aa > 0) & (valid.sum(-1) >= 2) & (np.abs(t) <= self.half)
            aa_safe = np.where(aa > 0, aa, 1.0)
            root = np.sqrt(np.maximum(disc, 0.0))
            s1 = np.clip((-bb - root) / (2 * aa_safe), 0, 1)
            s2 = np.clip((-bb + root) / (2 * aa_safe), 0, 1)
            return np.where(ok, (s2 - s1) * np.sqrt(aa), 0.0)

        breaks = [q[:, :, 2], *_circle_crossings(qa, qb, r)]
        if abs(m[2]) > 1e-14:
            shift = (level - self.c[a])[:, None]
            breaks += [(shift - sign * r * slope) / m[2] for sign in (-1, 1)]
        breaks.append(np.full((len(lo), 2), [-self.half, self.half]))
        breaks = np.concatenate(breaks, axis=1)
        t_lo = np.maximum(q[:, :, 2].min(axis=1), -self.half)
        t_hi = np.maximum(np.minimum(q[:, :, 2].max(axis=1), self.half), t_lo)
        inside = integrate_pieces(length, t_lo, t_hi, breaks, nodes) / slope
        return np.clip(inside / area, 0, 1)

    def share(self, lo, hi, nodes: int = _NODES):
        lo, hi, shape = _flat(lo, hi)
        return _chunked(lambda a, b: self._share(a, b, nodes), len(lo), lo, hi).reshape(shape)

    def _share(self, lo, hi, nodes):
        bits = np.array([[(k >> a) & 1 for a in range(3)] for k in range(8)], dtype=bool)
        corners = np.where(bits[None], hi[:, None, :], lo[:, None, :])  # (N, 8, 3)
        q = self.local(corners)  # (N, 8, 3) in the cylinder's frame
        ia, ib = np.array(_BOX_EDGES).T
        qa, qb = q[:, ia], q[:, ib]  # (N, 12, 3)
        r = self.r

        def area(t):  # t (N, P, m)
            ta, tb = qa[:, None, None, :, 2], qb[:, None, None, :, 2]
            dt = tb - ta
            s = (t[..., None] - ta) / np.where(dt != 0, dt, 1.0)
            valid = (dt != 0) & (s >= 0) & (s <= 1)
            px = qa[:, None, None, :, 0] + s * (qb[:, None, None, :, 0] - qa[:, None, None, :, 0])
            py = qa[:, None, None, :, 1] + s * (qb[:, None, None, :, 1] - qa[:, None, None, :, 1])
            count = valid.sum(axis=-1, keepdims=True)
            mx = np.where(valid, px, 0).sum(-1, keepdims=True) / np.maximum(count, 1)
            my = np.where(valid, py, 0).sum(-1, keepdims=True) / np.maximum(count, 1)
            angle = np.where(valid, np.arctan2(py - my, px - mx), np.inf)
            order = np.argsort(angle, axis=-1)
            px = np.take_along_axis(px, order, -1)
            py = np.take_along_axis(py, order, -1)
            ok = np.take_along_axis(valid, order, -1)
            px = np.where(ok, px, px[..., :1])  # pad with the first vertex: empty sides
            py = np.where(ok, py, py[..., :1])
            total = _sector_triangle_area(px, py, np.roll(px, -1, -1), np.roll(py, -1, -1), r)
            inside = (np.abs(t) <= self.half) & (count[..., 0] >= 3)
            return np.where(inside, np.abs(total.sum(axis=-1)), 0.0)

        # kinks: corners crossing the plane, section vertices on the circle, sides touching it
        breaks = [q[:, :, 2], *_circle_crossings(qa, qb, r)]
        for axis_ in range(3):  # the box's faces: n . p = side, seen from the axis at height t
            m = self.frame[axis_]  # the face normal e_axis in the cylinder's frame
            across = math.hypot(m[0], m[1])
            if across < 1e-14 or abs(m[2]) < 1e-14:
                continue
            for side in (lo, hi):
                level = (side[:, axis_] - self.c[axis_])[:, None]
                for sign in (-1, 1):  # |level - m_t t| = r |m_perp|
                    breaks.append((level - sign * r * across) / m[2])
        breaks.append(np.full((len(lo), 2), [-self.half, self.half]))
        breaks = np.concatenate(breaks, axis=1)
        t_lo = np.maximum(q[:, :, 2].min(axis=1), -self.half)
        t_hi = np.maximum(np.minimum(q[:, :, 2].max(axis=1), self.half), t_lo)
        volume = np.prod(hi - lo, axis=1)
        return np.clip(integrate_pieces(area, t_lo, t_hi, breaks, nodes) / volume, 0, 1)
