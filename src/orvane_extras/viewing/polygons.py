"""The cross-sections of polygon slabs, as the engine prepares them: arcs from bulges, duplicate
vertices removed, counter-clockwise, offset with mitered corners; and an even-odd point test."""

from __future__ import annotations

import math

import numpy as np
from numpy.typing import NDArray

from orvane_extras.checker.outlines import EPS_ZERO as EPS
from orvane_extras.checker.outlines import miter_directions, signed_area

__all__ = ["EPS", "clean", "contains", "counterclockwise", "miter_directions", "with_arcs"]
# Chords per full turn of an arc: a sagitta below 1e-4 of the radius.
_ARC_CHORDS = 256

Points = NDArray[np.float64]


def clean(vertices: Points, bulges: NDArray[np.float64]) -> tuple[Points, NDArray[np.float64]]:
    """Drops each vertex within EPS of the last one kept (its edge's bulge replaces the kept
    vertex's) and a last vertex that closes onto the first."""
    if len(vertices) < 2:
        return vertices, bulges
    kept, kept_bulges = [vertices[0]], [bulges[0]]
    for p, b in zip(vertices[1:], bulges[1:], strict=True):
        if math.dist(p, kept[-1]) < EPS:
            kept_bulges[-1] = b
        else:
            kept.append(p)
            kept_bulges.append(b)
    if len(kept) >= 2 and math.dist(kept[0], kept[-1]) < EPS:
        kept.pop()
        kept_bulges.pop()
    return np.array(kept, dtype=np.float64).reshape(-1, 2), np.array(kept_bulges)


def counterclockwise(vertices: Points) -> Points:
    """The outline in counter-clockwise order (straight edges only)."""
    return vertices[::-1].copy() if signed_area(vertices) < 0 else vertices


def with_arcs(vertices: Points, bulges: NDArray[np.float64]) -> Points:
    """The outline with every edge whose bulge is at least EPS replaced by chords of its arc
    (bulge b = tan(θ/4), θ the signed central angle from vertex i to vertex i + 1)."""
    out: list[Points] = []
    n = len(vertices)
    for i in range(n):
        p, q, b = vertices[i], vertices[(i + 1) % n], float(bulges[i])
        out.append(p[None, :])
        if abs(b) < EPS:
            continue
        k = (1 / b - b) / 4
        centre = (p + q) / 2 + np.array([-(q[1] - p[1]) * k, (q[0] - p[0]) * k])
        radius = math.dist(p, q) * abs(1 / b + b) / 4
        start = math.atan2(p[1] - centre[1], p[0] - centre[0])
        sweep = 4 * math.atan(b)
        chords = max(8, math.ceil(abs(sweep) / (2 * math.pi) * _ARC_CHORDS))
        angles = start + sweep * np.arange(1, chords) / chords
        out.append(centre + radius * np.stack([np.cos(angles), np.sin(angles)], axis=1))
    return np.concatenate(out) if out else np.zeros((0, 2))


def contains(vertices: Points, u: NDArray[np.float64], v: NDArray[np.float64]) -> NDArray[np.bool_]:
    """Even-odd test of the points (u, v) against the closed outline."""
    inside = np.zeros(u.shape, dtype=bool)
    n = len(vertices)
    for i in range(n):
        (ua, va), (ub, vb) = vertices[i - 1], vertices[i]
        if va == vb:
            continue
        crosses = (va > v) != (vb > v)
        x = ua + (v - va) * ((ub - ua) / (vb - va))
        inside ^= crosses & (u < x)
    return inside
