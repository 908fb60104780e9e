"""The solids of a specification's structures, rebuilt from their JSON keys the way the engine
places them, with a vectorised inside test for points of one grid-aligned plane.

Placements are 4×4 matrices acting on column vectors (x, y, z, 1). `Unsupported` is raised for
anything that cannot be rebuilt; the caller skips that structure."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any

import numpy as np
from numpy.typing import NDArray

from orvane_extras.viewing import polygons
from orvane_extras.viewing.polygons import EPS

Matrix = NDArray[np.float64]
Points = NDArray[np.float64]
Mask = NDArray[np.bool_]

INFINITY = 1e20  # the string "Infinity" of the document
# The tolerance of an extent test: a sheet of zero thickness still holds its own plane.
TOL = EPS


class Unsupported(Exception):
    """A geometry object that cannot be rebuilt."""


@dataclass(frozen=True)
class Plane:
    """The plane `coordinate` along world `axis` (0, 1, 2) that the query points lie in."""

    axis: int
    coordinate: float


@dataclass(frozen=True)
class Bounds:
    lower: NDArray[np.float64]
    upper: NDArray[np.float64]

    def holds(self, points: Points) -> Mask:
        result: Mask = np.all((points >= self.lower - TOL) & (points <= self.upper + TOL), axis=1)
        return result


def _box_bounds(to_world: Matrix, lower: Any, upper: Any) -> Bounds:
    corners = np.array(
        [[(lower, upper)[i >> k & 1][k] for k in range(3)] for i in range(8)], dtype=np.float64
    )
    world = transform_points(to_world, corners)
    return Bounds(world.min(axis=0), world.max(axis=0))


def transform_points(m: Matrix, points: Points) -> Points:
    h = points @ m[:3, :3].T + m[:3, 3]
    w = points @ m[3, :3] + m[3, 3]
    if not np.all(w == 1.0):
        with np.errstate(divide="ignore", invalid="ignore"):
            h = h / w[:, None]
    result: Points = h
    return result


class Shape:
    _bounds: Bounds | None = None

    def bounds(self) -> Bounds:
        """The world box of the solid, computed once."""
        if self._bounds is None:
            self._bounds = self.compute_bounds()
        return self._bounds

    def compute_bounds(self) -> Bounds:
        raise NotImplementedError

    def inside(self, points: Points, plane: Plane) -> Mask:
        """Which of the points (N, 3), all in `plane`, the solid holds."""
        raise NotImplementedError


@dataclass
class Placed(Shape):
    """A primitive in its local frame."""

    to_world: Matrix
    to_local: Matrix = field(init=False)

    def __post_init__(self) -> None:
        self.to_local = np.linalg.inv(self.to_world)

    def local(self, points: Points) -> Points:
        return transform_points(self.to_local, points)

    def inside(self, points: Points, plane: Plane) -> Mask:
        return self.holds(self.local(points))

    def holds(self, q: Points) -> Mask:
        raise NotImplementedError


@dataclass
class Box(Placed):
    half: NDArray[np.float64]

    def compute_bounds(self) -> Bounds:
        return _box_bounds(self.to_world, -self.half, self.half)

    def holds(self, q: Points) -> Mask:
        result: Mask = np.all(np.abs(q) <= self.half + TOL, axis=1)
        return result


@dataclass
class Ball(Placed):
    radius: float

    def compute_bounds(self) -> Bounds:
        r = np.full(3, self.radius)
        return _box_bounds(self.to_world, -r, r)

    def holds(self, q: Points) -> Mask:
        result: Mask = np.sum(q * q, axis=1) <= self.radius**2
        return result


def _between(w: NDArray[np.float64], a: float, b: float) -> Mask:
    lo, hi = min(a, b), max(a, b)
    result: Mask = (w >= lo - TOL) & (w <= hi + TOL)
    return result


@dataclass
class Cylinder(Placed):
    """Radius r over local w from 0 to `length`."""

    radius: float
    length: float

    def compute_bounds(self) -> Bounds:
        r = self.radius
        return _box_bounds(
            self.to_world, (-r, -r, min(0, self.length)), (r, r, max(0, self.length))
        )

    def holds(self, q: Points) -> Mask:
        rho2 = q[:, 0] ** 2 + q[:, 1] ** 2
        return _between(q[:, 2], 0.0, self.length) & (rho2 <= (self.radius + TOL) ** 2)


@dataclass
class Cone(Placed):
    """Radius R − w·tan α at local w, over w from `w_min` to `w_max`."""

    radius: float
    tan: float
    w_min: float
    w_max: float

    def compute_bounds(self) -> Bounds:
        a = max(abs(self.radius - self.w_min * self.tan), abs(self.radius - self.w_max * self.tan))
        return _box_bounds(self.to_world, (-a, -a, self.w_min), (a, a, self.w_max))

    def holds(self, q: Points) -> Mask:
        rho_max = self.radius - q[:, 2] * self.tan + TOL
        rho2 = q[:, 0] ** 2 + q[:, 1] ** 2
        return _between(q[:, 2], self.w_min, self.w_max) & (rho_max >= 0) & (rho2 <= rho_max**2)


@dataclass
class Slab(Placed):
    """A straight polygon slab: the outline over local w from 0 to `length`."""

    outline: Points
    length: float

    def compute_bounds(self) -> Bounds:
        if len(self.outline) == 0:
            return _EMPTY
        lo, hi = self.outline.min(axis=0), self.outline.max(axis=0)
        return _box_bounds(
            self.to_world, (lo[0], lo[1], min(0, self.length)), (hi[0], hi[1], max(0, self.length))
        )

    def holds(self, q: Points) -> Mask:
        result = _between(q[:, 2], 0.0, self.length)
        if len(self.outline) and result.any():
            result[result] = polygons.contains(self.outline, q[result, 0], q[result, 1])
        else:
            result[:] = False
        return result


# Heights at which a slanted slab's section is evaluated when a plane crosses its walls: the
# section moves by at most 1/512 of the slab's thickness times tan α between two of them.
_SLANT_LEVELS = 512


@dataclass
class SlantedSlab(Placed):
    """A polygon slab with slanted walls: at local w the outline offset by −w·tan α along its
    miter directions, over w from −length/2 to length/2."""

    outline: Points
    directions: Points
    tan: float
    length: float

    def section(self, w: float) -> Points:
        return self.outline + (-w * self.tan) * self.directions

    def compute_bounds(self) -> Bounds:
        h = self.length / 2
        if len(self.outline) == 0:
            return _EMPTY
        ends = np.concatenate([self.section(-h), self.section(h)])
        lo, hi = ends.min(axis=0), ends.max(axis=0)
        return _box_bounds(self.to_world, (lo[0], lo[1], -h), (hi[0], hi[1], h))

    def holds(self, q: Points) -> Mask:
        h = self.length / 2
        result = _between(q[:, 2], -h, h)
        if not len(self.outline):
            result[:] = False
        picked = np.flatnonzero(result)
        if picked.size == 0:
            return result
        w = q[picked, 2]
        if float(np.ptp(w)) < 1e-12:
            levels, heights = np.zeros(w.shape, dtype=np.int64), np.array([float(w[0])])
        else:
            step = max(self.length, 1e-12) / _SLANT_LEVELS
            levels = np.round((w + h) / step).astype(np.int64)
            heights = np.arange(int(levels.max()) + 1) * step - h
        for level in np.unique(levels):
            at = picked[levels == level]
            result[at] = polygons.contains(self.section(float(heights[level])), q[at, 0], q[at, 1])
        return result


@dataclass
class Mesh(Shape):
    """Triangles (T, 3, 3) in world coordinates; a point is inside when the surface cut by the
    plane crosses a ray towards +u more often leaving (along the triangles' normals) than
    entering."""

    triangles: NDArray[np.float64]
    _cut: dict[Plane, tuple[Points, NDArray[np.float64]]] = field(init=False, default_factory=dict)

    def compute_bounds(self) -> Bounds:
        if len(self.triangles) == 0:
            return _EMPTY
        flat = self.triangles.reshape(-1, 3)
        return Bounds(flat.min(axis=0), flat.max(axis=0))

    def segments(self, plane: Plane) -> tuple[Points, NDArray[np.float64]]:
        """The cut of the surface by the plane: segments (S, 2, 2) in the plane's (u, v) and,
        per segment, +1 where its triangle faces +u, −1 where it faces −u."""
        if plane not in self._cut:
            self._cut[plane] = _cut_triangles(self.triangles, plane)
        return self._cut[plane]

    def inside(self, points: Points, plane: Plane) -> Mask:
        segments, sign = self.segments(plane)
        u_axis, v_axis = in_plane_axes(plane.axis)
        u, v = points[:, u_axis], points[:, v_axis]
        result = np.zeros(len(points), dtype=bool)
        if len(segments) == 0:
            return result
        (ua, va), (ub, vb) = segments[:, 0].T, segments[:, 1].T
        rows, inverse = np.unique(v, return_inverse=True)
        for r, row in enumerate(rows):
            crosses = (va > row) != (vb > row)
            if not crosses.any():
                continue
            a_u, a_v, b_u, b_v = ua[crosses], va[crosses], ub[crosses], vb[crosses]
            x = a_u + (row - a_v) * (b_u - a_u) / (b_v - a_v)
            order = np.argsort(x)
            x, weights = x[order], sign[crosses][order]
            # the sum of the weights of the crossings to the right of each point
            right = np.concatenate([np.cumsum(weights[::-1])[::-1], [0.0]])
            at = np.flatnonzero(inverse == r)
            result[at] = right[np.searchsorted(x, u[at], side="right")] > 0
        return result


def in_plane_axes(axis: int) -> tuple[int, int]:
    a, b = [k for k in range(3) if k != axis]
    return a, b


def _cut_triangles(
    triangles: NDArray[np.float64], plane: Plane
) -> tuple[Points, NDArray[np.float64]]:
    u_axis, v_axis = in_plane_axes(plane.axis)
    d = triangles[:, :, plane.axis] - plane.coordinate
    above = d > 0
    mixed = above.any(axis=1) & ~above.all(axis=1)
    tri, d, above = triangles[mixed], d[mixed], above[mixed]
    ends: list[Points] = []
    for i, j in ((0, 1), (1, 2), (2, 0)):
        cut = above[:, i] != above[:, j]
        t = d[:, i] / np.where(cut, d[:, i] - d[:, j], 1.0)
        point = tri[:, i] + t[:, None] * (tri[:, j] - tri[:, i])
        ends.append(np.where(cut[:, None], point, np.nan))
    stacked = np.stack(ends, axis=1)  # (S, 3 edges, 3): exactly two edges are cut
    order = np.argsort(np.isnan(stacked[:, :, 0]), axis=1, kind="stable")[:, :2]
    two = np.take_along_axis(stacked, order[:, :, None], axis=1)
    normal = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    sign = np.sign(normal[:, u_axis])
    return two[:, :, [u_axis, v_axis]], sign


_EMPTY = Bounds(np.full(3, np.inf), np.full(3, -np.inf))

UNION, INTERSECTION, DIFFERENCE, SYMMETRIC = range(4)


@dataclass
class Clip(Shape):
    operation: int
    a: Shape
    b: Shape

    def compute_bounds(self) -> Bounds:
        a, b = self.a.bounds(), self.b.bounds()
        if self.operation == INTERSECTION:
            lo, hi = np.maximum(a.lower, b.lower), np.minimum(a.upper, b.upper)
            return Bounds(np.minimum(lo, hi), np.maximum(lo, hi))
        if self.operation == DIFFERENCE:
            return a
        return Bounds(np.minimum(a.lower, b.lower), np.maximum(a.upper, b.upper))

    def inside(self, points: Points, plane: Plane) -> Mask:
        a, b = inside(self.a, points, plane), inside(self.b, points, plane)
        if self.operation == INTERSECTION:
            return a & b
        if self.operation == DIFFERENCE:
            return a & ~b
        if self.operation == SYMMETRIC:
            return a ^ b
        return a | b


@dataclass
class Group(Shape):
    children: list[Shape]

    def compute_bounds(self) -> Bounds:
        if not self.children:
            return _EMPTY
        each = [c.bounds() for c in self.children]
        lower = np.stack([b.lower for b in each]).min(axis=0)
        upper = np.stack([b.upper for b in each]).max(axis=0)
        return Bounds(lower, upper)

    def inside(self, points: Points, plane: Plane) -> Mask:
        # Each child is asked about the points in its own bounds, found along one sorted axis.
        result = np.zeros(len(points), dtype=bool)
        if not len(points):
            return result
        k = int(np.argmax(np.ptp(points, axis=0)))
        order = np.argsort(points[:, k], kind="stable")
        along = points[order, k]
        for child in self.children:
            b = child.bounds()
            lo = np.searchsorted(along, b.lower[k] - TOL, side="left")
            hi = np.searchsorted(along, b.upper[k] + TOL, side="right")
            if hi > lo:
                near = order[lo:hi]
                result[near] |= inside(child, points[near], plane)
        return result


def inside(shape: Shape, points: Points, plane: Plane) -> Mask:
    """The shape's inside test, asked only for the points in its bounds."""
    result = np.zeros(len(points), dtype=bool)
    near = np.flatnonzero(shape.bounds().holds(points))
    if near.size:
        result[near] = shape.inside(points[near], plane)
    return result


# --- building from the JSON keys -------------------------------------------------------------


def _number(obj: dict[str, Any], key: str, default: float | None = None) -> float:
    value = obj.get(key, default)
    if value == "Infinity":
        return INFINITY
    if isinstance(value, bool) or not isinstance(value, int | float):
        raise Unsupported(f"{key!r} is not a number")
    return float(value)


def _axis(obj: dict[str, Any]) -> int:
    value = obj.get("axis", "z")
    if not isinstance(value, str):
        raise Unsupported("'axis' is not a string")
    return {"x": 0, "y": 1}.get(value, 2)


def _translation(c: Any) -> Matrix:
    m = np.eye(4)
    m[:3, 3] = c
    return m


def _frame(a: int) -> Matrix:
    """Local (u, v, w) to world with w along axis a and (u, v) the two others in order."""
    m = np.zeros((4, 4))
    m[3, 3] = 1.0
    u, v = in_plane_axes(a)
    m[u, 0] = m[v, 1] = m[a, 2] = 1.0
    return m


def _centre(obj: dict[str, Any]) -> NDArray[np.float64]:
    return np.array([_number(obj, k) for k in ("x_cent", "y_cent", "z_cent")])


def _vertices(obj: dict[str, Any]) -> tuple[Points, NDArray[np.float64]]:
    try:
        vertices = np.array(obj["vertices"], dtype=np.float64).reshape(-1, 2)
        bulges = np.array(obj.get("bulges", [0.0] * len(vertices)), dtype=np.float64).reshape(-1)
    except (KeyError, TypeError, ValueError) as e:
        raise Unsupported(f"bad outline: {e}") from e
    if len(bulges) != len(vertices):
        bulges = np.resize(bulges, len(vertices)) if len(bulges) else np.zeros(len(vertices))
    return vertices, bulges


def build(obj: Any, context: Matrix | None = None, depth: int = 0) -> Shape:
    """The solid of one geometry object placed by `context` (identity at the top)."""
    if not isinstance(obj, dict) or depth > 1000:
        raise Unsupported("not a geometry object")
    c = np.eye(4) if context is None else context
    kind = obj.get("type")
    if kind == "Box":
        half = np.array([_number(obj, k) for k in ("x_span", "y_span", "z_span")]) / 2
        return Box(c @ _translation(_centre(obj)), half)
    if kind == "Sphere":
        return Ball(c @ _translation(_centre(obj)), _number(obj, "radius"))
    if kind == "Cylinder":
        return _cylinder(obj, c)
    if kind == "TriangleMesh":
        try:
            corners = np.array(obj["vectors"], dtype=np.float64).reshape(-1, 3, 3)
        except (KeyError, TypeError, ValueError) as e:
            raise Unsupported(f"bad triangles: {e}") from e
        world = transform_points(c, corners.reshape(-1, 3)).reshape(-1, 3, 3)
        return Mesh(world)
    if kind == "PolySlab":
        return _slab(obj, c)
    if kind == "ClipOperation":
        operation = {
            "intersection": INTERSECTION,
            "difference": DIFFERENCE,
            "symmetric_difference": SYMMETRIC,
        }.get(str(obj.get("operation")), UNION)
        a = build(obj.get("operand_a"), c, depth + 1)
        return Clip(operation, a, build(obj.get("operand_b"), c, depth + 1))
    if kind == "GeometryGroup":
        children = obj.get("geometries") or []
        if not isinstance(children, list):
            raise Unsupported("'geometries' is not a list")
        return Group([build(g, c, depth + 1) for g in children])
    if kind == "Transformed":
        try:
            t = np.array(obj["transform"], dtype=np.float64).reshape(4, 4)
        except (KeyError, TypeError, ValueError) as e:
            raise Unsupported(f"bad transform: {e}") from e
        if not np.all(np.isfinite(t)) or abs(np.linalg.det(t)) < 1e-300:
            raise Unsupported("singular transform")
        return build(obj.get("geometry"), c @ t, depth + 1)
    raise Unsupported(f"unknown type {kind!r}")


def _cylinder(obj: dict[str, Any], c: Matrix) -> Shape:
    a = _axis(obj)
    e = np.eye(3)[a]
    centre, r = _centre(obj), _number(obj, "radius")
    length, angle = _number(obj, "height"), _number(obj, "sidewall_angle", 0.0)
    if abs(angle) <= EPS:
        return Cylinder(c @ _translation(centre - e * length / 2) @ _frame(a), r, length)
    plane = obj.get("reference_plane")
    if plane == "top":
        origin, w_min, w_max = centre + e * length / 2, -length, 0.0
    elif plane == "middle":
        origin, w_min, w_max = centre, -length / 2, length / 2
    else:
        origin, w_min, w_max = centre - e * length / 2, 0.0, length
    return Cone(c @ _translation(origin) @ _frame(a), r, math.tan(angle), w_min, w_max)


def _slab(obj: dict[str, Any], c: Matrix) -> Shape:
    a = _axis(obj)
    zc, thickness = _number(obj, "z_cent"), _number(obj, "z_size")
    angle, dilation = _number(obj, "sidewall_angle", 0.0), _number(obj, "dilation", 0.0)
    vertices, bulges = polygons.clean(*_vertices(obj))
    origin = np.zeros(3)
    if abs(angle) <= EPS:
        origin[a] = zc - thickness / 2
        placement = c @ _translation(origin) @ _frame(a)
        if np.any(np.abs(bulges) >= EPS):
            if abs(dilation) >= EPS:
                raise Unsupported("a dilation of an outline with arcs")
            return Slab(placement, polygons.with_arcs(vertices, bulges), thickness)
        outline = polygons.counterclockwise(vertices)
        if abs(dilation) >= EPS and len(outline):
            outline = outline + dilation * polygons.miter_directions(outline)
        return Slab(placement, outline, thickness)
    origin[a] = zc
    outline = polygons.counterclockwise(vertices)
    directions = polygons.miter_directions(outline) if len(outline) else outline
    outline = outline + dilation * directions
    return SlantedSlab(
        c @ _translation(origin) @ _frame(a), outline, directions, math.tan(angle), thickness
    )
