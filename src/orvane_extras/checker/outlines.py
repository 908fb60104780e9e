"""The engine's preparation of a PolySlab outline, to tell in advance which outlines it refuses:
clean-up, orientation, miter offsets, and edges that an offset turns round."""

from __future__ import annotations

import numpy as np
from numpy.typing import NDArray

EPS_ZERO = 2.0**-23
Points = NDArray[np.float64]


def cleaned(vertices: list[tuple[float, float]]) -> Points:
    """The outline counter-clockwise, without repeated neighbouring vertices (nor a last vertex
    that repeats the first)."""
    kept: list[tuple[float, float]] = []
    for p in vertices:
        if not kept or np.hypot(p[0] - kept[-1][0], p[1] - kept[-1][1]) >= EPS_ZERO:
            kept.append(p)
    if len(kept) >= 2 and np.hypot(kept[0][0] - kept[-1][0], kept[0][1] - kept[-1][1]) < EPS_ZERO:
        kept.pop()
    points = np.array(kept, dtype=float).reshape(-1, 2)
    if signed_area(points) < 0:
        points = points[::-1].copy()
    return points


def signed_area(p: Points) -> float:
    prev = np.roll(p, 1, axis=0)
    return 0.5 * float(np.sum(prev[:, 0] * p[:, 1] - prev[:, 1] * p[:, 0]))


def miter_directions(p: Points) -> Points:
    """Per vertex, the direction that moves both of its edges outward by one unit."""

    def unit(v: Points) -> Points:
        n = np.hypot(v[:, 0], v[:, 1])[:, None]
        with np.errstate(invalid="ignore", divide="ignore"):
            return np.where(n > 0, v / np.where(n > 0, n, 1), 0.0)

    u1 = unit(p - np.roll(p, 1, axis=0))
    u2 = unit(np.roll(p, -1, axis=0) - p)
    m = np.stack([u1[:, 1], -u1[:, 0]], axis=1)
    x = u1[:, 0] * u2[:, 1] - u1[:, 1] * u2[:, 0]
    with np.errstate(invalid="ignore", divide="ignore"):
        r = (np.sum(u1 * u1, axis=1) - np.sum(u1 * u2, axis=1)) / x
    use = (np.abs(x) > EPS_ZERO) & np.isfinite(r)
    return np.where(use[:, None], m + np.where(use, r, 0.0)[:, None] * u1, m)


def snapped(p: Points) -> Points:
    """Neighbouring vertices closer than the tolerance made equal, as the engine does for caps."""
    v = p.copy()
    n = len(v)

    def snap(i: int) -> bool:
        if np.hypot(*(v[i] - v[i - 1])) < EPS_ZERO:
            v[i] = v[i - 1]
            return True
        return False

    for i in range(n):
        snap(i)
    for j in range(n):
        if not snap(j):
            break
    return v


def first_reversed_edge(original: Points, moved: Points) -> int:
    """The first edge whose direction the move turns round, or -1."""
    before = np.roll(original, -1, axis=0) - original
    after = np.roll(moved, -1, axis=0) - moved
    turned = np.flatnonzero(np.sum(before * after, axis=1) < 0)
    return int(turned[0]) if turned.size else -1


def is_convex(p: Points) -> bool:
    a, b, c = np.roll(p, 2, axis=0), np.roll(p, 1, axis=0), p
    turn = (b[:, 0] - a[:, 0]) * (c[:, 1] - b[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - b[:, 0])
    return bool(np.all(turn >= 0))


def convex_section_empty(p: Points, delta: float) -> bool:
    """Whether a convex counter-clockwise outline whose edges all move inward by `delta` (the
    intersection of the moved edges' half-planes, as the engine takes a convex section) is
    empty."""
    section = [tuple(v) for v in p]
    n = len(p)
    for i in range(n):
        a, b = p[i], p[(i + 1) % n]
        e = b - a
        length = float(np.hypot(*e))
        if length == 0:
            continue
        normal = np.array([e[1], -e[0]]) / length  # outward
        offset = float(np.dot(normal, a)) - delta
        # How far inside the moved edge each point of the section lies.
        depth = [offset - float(np.dot(normal, q)) for q in section]
        clipped: list[tuple[float, float]] = []
        for j, q in enumerate(section):
            k = (j + 1) % len(section)
            r = section[k]
            if depth[j] >= 0:
                clipped.append(q)
            if (depth[j] >= 0) != (depth[k] >= 0):
                t = depth[j] / (depth[j] - depth[k])
                clipped.append((q[0] + t * (r[0] - q[0]), q[1] + t * (r[1] - q[1])))
        section = clipped
        if len(section) < 3:
            return True
    return abs(signed_area(np.array(section, dtype=float))) <= EPS_ZERO**2


def crossing_edges(p: Points, limit: int) -> tuple[int, int] | None:
    """Two edges that properly cross, for outlines of at most `limit` vertices."""
    n = len(p)
    if n < 4 or n > limit:
        return None
    a, b = p, np.roll(p, -1, axis=0)
    for i in range(n - 2):
        js = np.arange(i + 2, n if i > 0 else n - 1)
        if js.size == 0:
            continue
        hit = _cross(a[i], b[i], a[js], b[js]) & _cross(a[js], b[js], a[i], b[i])
        if hit.any():
            return i, int(js[hit][0])
    return None


def _cross(p: Points, q: Points, r: Points, s: Points) -> NDArray[np.bool_]:
    """Whether r and s lie strictly on opposite sides of the line through p and q."""

    def side(x: Points) -> Points:
        return np.sign(
            (q[..., 0] - p[..., 0]) * (x[..., 1] - p[..., 1])
            - (q[..., 1] - p[..., 1]) * (x[..., 0] - p[..., 0])
        )

    return side(r) * side(s) < 0
