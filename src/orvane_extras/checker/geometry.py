"""Geometry objects: the keys of every type, their values, nesting, transforms and 2D sheets."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any

import numpy as np
from numpy.typing import NDArray

from orvane_extras.checker import keys, outlines
from orvane_extras.checker.outlines import Points
from orvane_extras.checker.reading import ARRAY, DOUBLE, INT32, STRING, Reader
from orvane_extras.checker.report import Pointer
from orvane_extras.checker.shapes import (
    Bounds,
    Matrix,
    in_plane_axes,
    keeps_axis_aligned,
    placed_box,
)
from orvane_extras.checker.values import shown

MAX_NESTING = 1000
EPS_ZERO = 2.0**-23
HALF_PI = math.pi / 2
OPERATIONS = ("union", "intersection", "difference", "symmetric_difference")
# Words users write for an operation, and the operation they mean.
OPERATION_SYNONYMS = {
    "subtract": "difference",
    "subtraction": "difference",
    "minus": "difference",
    "diff": "difference",
    "intersect": "intersection",
    "and": "intersection",
    "xor": "symmetric_difference",
    "or": "union",
    "add": "union",
}
REFERENCE_PLANES = ("bottom", "middle", "top")
# Most outline edges the crossing test compares pairwise.
CROSSING_TEST_LIMIT = 2000


@dataclass(frozen=True, slots=True)
class Walk:
    """Where an object sits: its placement, its nesting level and whether it is part of a sheet."""

    context: Matrix
    depth: int = 0
    sheet: bool = False


class GeometryChecker:
    """Checks one geometry object and everything nested in it."""

    def __init__(self, reader: Reader) -> None:
        self.r = reader

    def check(
        self, obj: Any, ptr: Pointer, walk: Walk, extra_keys: tuple[str, ...] = ()
    ) -> Bounds | None:
        """The world bounds of the object (None when it cannot be built)."""
        r = self.r
        if not isinstance(obj, dict):
            r.report.error(ptr, 'a geometry must be an object with a "type"')
            return None
        axis = self._axis(obj, ptr)
        kind = obj.get("type")
        types = list(keys.GEOMETRY)
        bounds: Bounds | None = None
        if "type" not in obj:
            r.report.error(
                ptr,
                f'the geometry has no "type", so the structure is rejected; add one of '
                f"{keys.one_of(types)}",
            )
        elif not isinstance(kind, str):
            r.report.error(ptr / "type", f'"type" must be a string, one of {keys.one_of(types)}')
        elif kind not in keys.GEOMETRY:
            r.report.error(
                ptr / "type",
                f'unsupported geometry type "{kind}", so the structure is rejected; use one of '
                f"{keys.one_of(types)}" + keys.did_you_mean(kind, types),
            )
        else:
            sheet = walk.sheet or self._is_sheet(obj)
            if sheet and kind in ("Sphere", "TriangleMesh"):
                r.report.error(
                    ptr,
                    f"a {kind} cannot be part of a 2D material sheet (the engine stops on it); "
                    'use a Box, Cylinder or PolySlab for the sheet, or drop "2dmaterial"',
                )
            inner = Walk(walk.context, walk.depth, sheet)
            bounds = getattr(self, "_" + kind.lower())(obj, ptr, inner, axis)
            r.unknown_keys(
                obj,
                ptr,
                [*keys.GEOMETRY_COMMON, *keys.GEOMETRY[kind], *extra_keys],
                f"a {kind}",
                keys.ALL_GEOMETRY_KEYS,
            )
        self._sheet_settings(obj, ptr, walk)
        return bounds

    # --- settings every object may carry -----------------------------------------------------

    def _axis(self, obj: dict[str, Any], ptr: Pointer) -> int:
        if "axis" not in obj:
            return 2
        name = self.r.convert(obj["axis"], ptr / "axis", STRING, '"x", "y" or "z"', name="axis")
        if name is None:
            return 2
        if name not in ("x", "y", "z"):
            self.r.report.warning(
                ptr / "axis", f'axis {shown(name)} is read as "z"; write "x", "y" or "z"'
            )
        return {"x": 0, "y": 1}.get(name, 2)

    @staticmethod
    def _is_sheet(obj: dict[str, Any]) -> bool:
        return obj.get("2dmaterial") is True

    def _sheet_settings(self, obj: dict[str, Any], ptr: Pointer, walk: Walk) -> None:
        if "2dmaterial" not in obj:
            return
        flag = obj["2dmaterial"]
        if not isinstance(flag, bool):
            self.r.report.warning(
                ptr / "2dmaterial", f'"2dmaterial" {shown(flag)} is ignored; write true or false'
            )
            return
        if not flag:
            return
        if "normal_axis" not in obj:
            self.r.report.error(
                ptr / "normal_axis",
                'a 2D material needs "normal_axis" (0, 1 or 2, the axis normal to the sheet); '
                "the engine stops without it",
            )
            return
        n = self.r.convert(
            obj["normal_axis"], ptr / "normal_axis", INT32, "0, 1 or 2", name="normal_axis"
        )
        if n is None:
            return
        if n not in (0, 1, 2):
            self.r.report.error(
                ptr / "normal_axis", f"normal_axis must be 0, 1 or 2 (x, y or z), not {n}"
            )
        elif not keeps_axis_aligned(walk.context, n):
            self.r.report.error(
                ptr / "normal_axis",
                "an enclosing transform tilts the sheet's normal axis, which stops the engine; "
                "a 2D material must stay normal to a grid axis",
            )

    # --- the types ---------------------------------------------------------------------------

    def _centre(self, obj: dict[str, Any], ptr: Pointer) -> np.ndarray | None:
        values = [self.r.value(obj, k, ptr, DOUBLE, "a coordinate in µm") for k in keys.CENTRE]
        return None if any(v is None for v in values) else np.array(values, dtype=float)

    def _length(self, obj: dict[str, Any], key: str, ptr: Pointer, what: str) -> float | None:
        value = self.r.value(obj, key, ptr, DOUBLE, f"{what} in µm, not negative")
        if value is not None and value < 0:
            self.r.report.error(ptr / key, f"{key} must not be negative (got {value:g})")
            return None
        return value

    def _angle(self, obj: dict[str, Any], ptr: Pointer, *, null_ok: bool) -> float | None:
        """The sidewall angle (0 when absent); None when it is unusable."""
        if "sidewall_angle" not in obj or (null_ok and obj["sidewall_angle"] is None):
            return 0.0
        angle = self.r.convert(
            obj["sidewall_angle"],
            ptr / "sidewall_angle",
            DOUBLE,
            "an angle in radians",
            name="sidewall_angle",
        )
        if angle is not None and not abs(angle) < HALF_PI:
            degrees = math.radians(angle) if abs(angle) < 90 else None
            hint = (
                f"; if you meant {angle:g} degrees, write {degrees:.6g}"
                if degrees is not None
                else ""
            )
            self.r.report.error(
                ptr / "sidewall_angle",
                f"sidewall_angle is in radians and its magnitude must be below π/2 (1.5708), "
                f"not {angle:g}{hint}",
            )
            return None
        return angle

    def _box(self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int) -> Bounds | None:
        c = self._centre(obj, ptr)
        spans = [self._length(obj, k, ptr, "a size") for k in ("x_span", "y_span", "z_span")]
        if c is None or any(s is None for s in spans):
            return None
        h = np.array(spans, dtype=float) / 2
        return placed_box(walk.context, c - h, c + h)

    def _sphere(self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int) -> Bounds | None:
        c = self._centre(obj, ptr)
        radius = self._length(obj, "radius", ptr, "a radius")
        if c is None or radius is None:
            return None
        return placed_box(walk.context, c - radius, c + radius)

    def _cylinder(self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int) -> Bounds | None:
        c = self._centre(obj, ptr)
        radius = self._length(obj, "radius", ptr, "a radius")
        height = self._length(obj, "height", ptr, "a length")
        plane = self.r.value(obj, "reference_plane", ptr, STRING, keys.one_of(REFERENCE_PLANES))
        angle = self._angle(obj, ptr, null_ok=True)
        if c is None or radius is None or height is None or angle is None:
            return None
        if abs(angle) > EPS_ZERO:
            if plane is not None and plane not in REFERENCE_PLANES:
                self.r.report.warning(
                    ptr / "reference_plane",
                    f'reference_plane {shown(plane)} is read as "bottom"; write '
                    f"{keys.one_of(REFERENCE_PLANES)}" + keys.did_you_mean(plane, REFERENCE_PLANES),
                )
            # The radius is radius - w tan(angle) at height w from the reference plane.
            lo, hi = {"top": (-height, 0.0), "middle": (-height / 2, height / 2)}.get(
                plane or "", (0.0, height)
            )
            t = math.tan(angle)
            if min(radius - lo * t, radius - hi * t) < -EPS_ZERO * max(1.0, height):
                self.r.report.warning(
                    ptr / "sidewall_angle",
                    "with this sidewall angle the cone closes before its end, where it stops; "
                    "check the angle, radius and height",
                )
        grow = height * abs(math.tan(angle))
        half = np.full(3, radius + grow)
        half[axis] = height / 2
        return placed_box(walk.context, c - half, c + half)

    def _trianglemesh(
        self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int
    ) -> Bounds | None:
        entries = self.r.value(obj, "vectors", ptr, ARRAY, "an array of triangles")
        if entries is None:
            return None
        triangles = _as_triangles(entries)
        if triangles is None:
            triangles = self._read_triangles(entries, ptr / "vectors")
        if triangles is None:
            return None
        if len(triangles) == 0:
            self.r.report.warning(ptr / "vectors", "the mesh has no triangles and contains nothing")
            return None
        self._mesh_surface(triangles, ptr / "vectors")
        flat = triangles.reshape(-1, 3)
        return placed_box(walk.context, flat.min(axis=0), flat.max(axis=0))

    def _read_triangles(self, entries: list[Any], ptr: Pointer) -> NDArray[np.float64] | None:
        """The triangles one value at a time, reporting the first that the engine cannot read."""
        corners: list[list[list[float]]] = []
        for i, entry in enumerate(entries):
            if not isinstance(entry, list) or len(entry) < 3:
                self.r.report.error(
                    ptr / i, "each triangle must be three corners [[x, y, z], [x, y, z], [x, y, z]]"
                )
                return None
            triangle = [
                self.r.vector(v, ptr / i / j, 3, DOUBLE, "coordinates", name="a corner")
                for j, v in enumerate(entry[:3])
            ]
            if any(t is None for t in triangle):
                return None
            corners.append(triangle)  # type: ignore[arg-type]
        return np.array(corners, dtype=float).reshape(-1, 3, 3)

    def _mesh_surface(self, triangles: NDArray[np.float64], ptr: Pointer) -> None:
        """Warnings for an open mesh or one whose triangles face inward."""
        # Corners as single values of their 24 bytes, so that equal corners get one number.
        flat = triangles.reshape(-1, 3) + 0.0  # -0.0 and 0.0 are one corner
        corners = np.ascontiguousarray(flat).view(np.dtype((np.void, 24)))
        _, ids = np.unique(corners.ravel(), return_inverse=True)
        ids = ids.reshape(-1, 3).astype(np.int64)
        edges = np.concatenate([ids[:, [0, 1]], ids[:, [1, 2]], ids[:, [2, 0]]])
        edges = edges[edges[:, 0] != edges[:, 1]]
        count = int(ids.max()) + 1
        forward = np.unique(edges[:, 0] * count + edges[:, 1])
        backward = (forward % count) * count + forward // count
        unmatched = int(np.count_nonzero(~np.isin(backward, forward)))
        if unmatched:
            self.r.report.warning(
                ptr,
                f"the mesh is not closed ({unmatched} edges have no opposite edge): inside and "
                "outside are unreliable near its openings; close the surface",
            )
            return
        a, b, c = triangles[:, 0], triangles[:, 1], triangles[:, 2]
        volume = float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum()) / 6.0
        if volume < 0:
            self.r.report.warning(
                ptr,
                "the triangles face inward (the enclosed volume is negative), so the mesh "
                "contains nothing; reverse the corner order of every triangle",
            )

    def _polyslab(self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int) -> Bounds | None:
        r = self.r
        centre = r.value(obj, "z_cent", ptr, DOUBLE, "the centre along the axis, in µm")
        thickness = self._length(obj, "z_size", ptr, "a thickness")
        vertices = self._vertices(obj, ptr)
        angle = self._angle(obj, ptr, null_ok=False)
        dilation: float | None = 0.0
        if "dilation" in obj:
            dilation = r.convert(
                obj["dilation"], ptr / "dilation", DOUBLE, "a length in µm", name="dilation"
            )
        straight = angle is not None and abs(angle) <= EPS_ZERO
        bulges: list[float] = []
        if straight or angle is None:
            bulges = self._bulges(obj, ptr, vertices)
        elif isinstance(obj.get("bulges"), list) and any(
            isinstance(b, int | float) and b != 0 for b in obj["bulges"]
        ):
            r.report.warning(ptr / "bulges", "bulges are ignored with a sidewall angle")
        if centre is None or thickness is None or vertices is None:
            return None
        if angle is None or dilation is None:
            return None
        arcs = any(abs(b) >= EPS_ZERO for b in bulges)
        outline = outlines.cleaned(vertices)
        if len(outline) == 0:
            r.report.warning(ptr / "vertices", "the PolySlab has no vertices and contains nothing")
            return None
        if len(outline) < 3 and not arcs:
            r.report.error(
                ptr / "vertices",
                f"the outline has {len(outline)} distinct vertices; a PolySlab needs at least "
                "three",
            )
        if straight and arcs and abs(dilation) >= EPS_ZERO:
            r.report.error(
                ptr / "dilation",
                "a PolySlab with arcs (non-zero bulges) cannot be dilated: the engine stops on "
                "it; set the dilation to 0 or make the edges straight",
            )
        tilted = not straight and not keeps_axis_aligned(walk.context, axis)
        if not arcs and len(outline) >= 3:
            self._offsets(outline, dilation, thickness, angle, straight, tilted, ptr)
        if tilted and walk.sheet:
            r.report.error(
                ptr,
                "a PolySlab with a sidewall angle tilted by a transform cannot be part of a "
                "2D material sheet (the engine stops on it)",
            )
        distinct = [(float(u), float(v)) for u, v in outline]
        points = np.array(distinct, dtype=float)
        margin = abs(dilation) + thickness / 2 * abs(math.tan(angle))
        u, v = in_plane_axes(axis)
        lo, hi = np.zeros(3), np.zeros(3)
        lo[[u, v]], hi[[u, v]] = points.min(axis=0) - margin, points.max(axis=0) + margin
        lo[axis], hi[axis] = centre - thickness / 2, centre + thickness / 2
        return placed_box(walk.context, lo, hi)

    def _offsets(
        self,
        outline: Points,
        dilation: float,
        thickness: float,
        angle: float,
        straight: bool,
        tilted: bool,
        ptr: Pointer,
    ) -> None:
        """Edges that the dilation or the sidewall angle turn round, and crossing edges."""
        r = self.r
        directions = outlines.miter_directions(outline)
        if not straight or abs(dilation) >= EPS_ZERO:
            dilated = outline + dilation * directions
            edge = outlines.first_reversed_edge(outline, dilated)
            if edge >= 0:
                r.report.error(
                    ptr / "dilation",
                    f"the dilation {dilation:g} turns edge {edge} of the outline round, so the "
                    "load fails; the outline is too small for it",
                )
                return
        else:
            dilated = outline
        lean = thickness / 2 * math.tan(angle)
        ends = (("bottom", dilated + lean * directions), ("top", dilated - lean * directions))
        if tilted:
            for which, section in ends:
                section = outlines.snapped(section)
                edge = outlines.first_reversed_edge(outline, section)
                crossing = outlines.crossing_edges(section, CROSSING_TEST_LIMIT)
                if edge >= 0 or crossing is not None:
                    fault = (
                        f"turns edge {edge} round"
                        if edge >= 0
                        else f"makes edges {crossing[0]} and {crossing[1]} cross"  # type: ignore[index]
                    )
                    r.report.error(
                        ptr / "sidewall_angle",
                        f"the sidewall angle {fault} at the {which} cap, so the load fails; use "
                        "a smaller angle or thickness",
                    )
                    return
        elif not straight and not outlines.is_convex(dilated):
            for which, section in ends:
                edge = outlines.first_reversed_edge(dilated, section)
                if edge >= 0:
                    r.report.error(
                        ptr / "sidewall_angle",
                        f"the sidewall angle turns edge {edge} of the outline round at the "
                        f"{which}, so the load fails; use a smaller angle or thickness",
                    )
                    return
        elif not straight and outlines.convex_section_empty(dilated, abs(lean)):
            narrow = "top" if lean > 0 else "bottom"
            r.report.warning(
                ptr / "sidewall_angle",
                f"with this sidewall angle the section shrinks to nothing before the {narrow}, "
                "where the slab stops; check the angle, outline and thickness",
            )
        crossing = outlines.crossing_edges(dilated, CROSSING_TEST_LIMIT)
        if crossing is not None:
            message = (
                f"edges {crossing[0]} and {crossing[1]} of the outline cross; a self-crossing "
                "polygon has no clear inside"
            )
            if tilted:
                r.report.error(ptr / "vertices", message + ", so the load fails")
            else:
                r.report.warning(ptr / "vertices", message)

    def _vertices(self, obj: dict[str, Any], ptr: Pointer) -> list[tuple[float, float]] | None:
        entries = self.r.value(obj, "vertices", ptr, ARRAY, "an array of [u, v] points")
        if entries is None:
            return None
        points = []
        for i, p in enumerate(entries):
            if not isinstance(p, list) or len(p) < 2:
                self.r.report.error(
                    ptr / "vertices" / i, "each vertex must be [u, v], its two in-plane coordinates"
                )
                return None
            u = self.r.convert(p[0], ptr / "vertices" / i / 0, DOUBLE, "a coordinate")
            v = self.r.convert(p[1], ptr / "vertices" / i / 1, DOUBLE, "a coordinate")
            if u is None or v is None:
                return None
            points.append((u, v))
        return points

    def _bulges(self, obj: dict[str, Any], ptr: Pointer, vertices: list[Any] | None) -> list[float]:
        entries = self.r.value(obj, "bulges", ptr, ARRAY, "an array of one number per vertex")
        if entries is None:
            return []
        bulges = [
            self.r.convert(b, ptr / "bulges" / i, DOUBLE, "a number") for i, b in enumerate(entries)
        ]
        if any(b is None for b in bulges):
            return []
        if vertices is not None and len(bulges) != len(vertices):
            self.r.report.error(
                ptr / "bulges",
                f"a PolySlab needs one bulge per vertex; it has {len(vertices)} vertices and "
                f"{len(bulges)} bulges",
            )
        return [float(b) for b in bulges if b is not None]

    def _clipoperation(
        self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int
    ) -> Bounds | None:
        r = self.r
        operation = obj.get("operation")
        if "operation" not in obj:
            r.report.warning(
                ptr,
                'the ClipOperation has no "operation", which the engine reads as a union; '
                'add "operation": "union" to say so',
            )
        elif not isinstance(operation, str) or operation not in OPERATIONS:
            meant = (
                OPERATION_SYNONYMS.get(str(operation).lower())
                if isinstance(operation, str)
                else None
            )
            hint = (
                f'; did you mean "{meant}"?'
                if meant
                else (
                    keys.did_you_mean(operation, OPERATIONS) if isinstance(operation, str) else ""
                )
            )
            r.report.warning(
                ptr / "operation",
                f"operation {shown(operation)} is read as a union; use one of "
                f"{keys.one_of(OPERATIONS)}{hint}",
            )
        if not self._may_nest(ptr, walk):
            return None
        child = Walk(walk.context, walk.depth + 1, walk.sheet)
        a = self._operand(obj, "operand_a", ptr, child)
        b = self._operand(obj, "operand_b", ptr, child)
        if a is None or b is None:
            return a if operation == "difference" else None
        if operation == "intersection":
            return a.intersection(b) or a
        if operation == "difference":
            return a
        return a.union(b)

    def _operand(self, obj: dict[str, Any], key: str, ptr: Pointer, walk: Walk) -> Bounds | None:
        if key not in obj:
            self.r.report.error(ptr / key, f'"{key}" is missing; add the operand\'s geometry')
            return None
        return self.check(obj[key], ptr / key, walk)

    def _geometrygroup(
        self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int
    ) -> Bounds | None:
        entries = self.r.optional(
            obj, "geometries", ptr, ARRAY, "an array of geometries", null_ok=True
        )
        if not entries:
            self.r.report.warning(ptr, "the GeometryGroup has no geometries and contains nothing")
            return None
        if not self._may_nest(ptr, walk):
            return None
        child = Walk(walk.context, walk.depth + 1, walk.sheet)
        bounds: Bounds | None = None
        for i, entry in enumerate(entries):
            b = self.check(entry, ptr / "geometries" / i, child)
            if b is not None:
                bounds = b if bounds is None else bounds.union(b)
        return bounds

    def _transformed(
        self, obj: dict[str, Any], ptr: Pointer, walk: Walk, axis: int
    ) -> Bounds | None:
        rows = self.r.value(obj, "transform", ptr, ARRAY, "a 4×4 matrix (rows of 4 numbers)")
        if rows is None or not self._may_nest(ptr, walk):
            return None
        if len(rows) < 4:
            self.r.report.error(ptr / "transform", "the transform must have 4 rows of 4 numbers")
            return None
        matrix = []
        for i in range(4):
            row = self.r.vector(
                rows[i],
                ptr / "transform" / i,
                4,
                DOUBLE,
                "numbers",
                name=f"row {i} of the transform",
            )
            if row is None:
                return None
            matrix.append(row)
        t = np.array(matrix, dtype=float)
        if not np.isfinite(t).all() or abs(np.linalg.det(t)) < 1e-12 * max(
            1.0, float(np.abs(t).max()) ** 4
        ):
            self.r.report.error(
                ptr / "transform",
                "the transform is singular (its determinant is 0), which makes every point of "
                "the geometry not a number; use an invertible matrix",
            )
            return None
        if not np.allclose(t[3], [0, 0, 0, 1]):
            self.r.report.warning(
                ptr / "transform",
                "the last row of the transform is not [0, 0, 0, 1]: points are divided by their "
                "fourth coordinate; use an affine transform",
            )
        if "geometry" not in obj:
            self.r.report.error(
                ptr / "geometry", '"geometry" is missing; add the transformed object'
            )
            return None
        # The JSON matrix acts on column vectors; its transpose acts on row vectors.
        child = Walk(t.T @ walk.context, walk.depth + 1, walk.sheet)
        return self.check(obj["geometry"], ptr / "geometry", child)

    def _may_nest(self, ptr: Pointer, walk: Walk) -> bool:
        if walk.depth < MAX_NESTING:
            return True
        self.r.report.error(
            ptr, f"geometry is nested more than {MAX_NESTING} levels deep; flatten it"
        )
        return False


def _as_triangles(entries: list[Any]) -> NDArray[np.float64] | None:
    """The triangles as an (n, 3, 3) array when every entry is three corners of three numbers
    (the common case, read at once); None when the entries need a closer look."""
    try:
        triangles = np.asarray(entries, dtype=float)
    except (ValueError, TypeError):
        return None
    if triangles.ndim != 3 or triangles.shape[1:] != (3, 3) or not np.isfinite(triangles).all():
        return None
    # Booleans convert to numbers here, but the engine refuses them as coordinates.
    if any(v.__class__ is bool for t in entries for c in t for v in c):
        return None
    return triangles
