"""Geometries made of geometries: boolean operations, groups, placements and 2D sheets, and the
check of what the engine can query in a placed tree."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Annotated, Any, Literal

import numpy as np
from numpy.typing import ArrayLike
from pydantic import BeforeValidator, field_validator

from orvane_extras.inputs._base import AXES, EPS_ZERO, Json, axis_index
from orvane_extras.inputs.geometry import Box, Cylinder, Geometry, PolySlab, Sphere, TriangleMesh
from orvane_extras.inputs.transforms import Matrix, as_matrix

Operation = Literal["union", "intersection", "difference", "symmetric_difference"]


class ClipOperation(Geometry):
    """The boolean combination of `a` and `b`: "union", "intersection", "difference" (a minus b)
    or "symmetric_difference". The operators `|`, `&`, `-` and `^` build them."""

    operation: Operation
    a: Geometry
    b: Geometry

    def __init__(self, operation: Operation, a: Geometry, b: Geometry, **data: Any) -> None:
        super().__init__(**{"operation": operation, "a": a, "b": b, **data})

    def to_json(self) -> Json:
        return {
            "type": "ClipOperation",
            "operation": self.operation,
            "operand_a": self.a.to_json(),
            "operand_b": self.b.to_json(),
        }


class GeometryGroup(Geometry):
    """The union of any number of geometries (large groups are indexed by the engine)."""

    geometries: tuple[Geometry, ...]

    def __init__(self, geometries: Sequence[Geometry], **data: Any) -> None:
        super().__init__(**{"geometries": geometries, **data})

    def to_json(self) -> Json:
        return {"type": "GeometryGroup", "geometries": [g.to_json() for g in self.geometries]}


def _affine(value: Any) -> Any:
    try:
        m = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError("transform must be a 4×4 matrix of numbers") from None
    if m.shape != (4, 4):
        raise ValueError(f"transform must be a 4×4 matrix, got shape {m.shape}")
    if not np.all(np.isfinite(m)):
        raise ValueError("transform must hold finite numbers")
    if not np.array_equal(m[3], [0, 0, 0, 1]):
        raise ValueError(
            f"transform must be affine, its last row (0, 0, 0, 1), got {m[3].tolist()}: it acts "
            "on column vectors, with the translation in the fourth column"
        )
    if abs(np.linalg.det(m[:3, :3])) < 1e-12:
        raise ValueError("transform is singular: its 3×3 part has no inverse")
    return tuple(tuple(float(v) for v in row) for row in m)


class Transformed(Geometry):
    """`geometry` placed by `transform`, a 4×4 matrix acting on column vectors (x, y, z, 1) with
    the translation in the fourth column. Placing a `Transformed` again composes the matrices."""

    geometry: Geometry
    transform: Annotated[tuple[tuple[float, ...], ...], BeforeValidator(_affine)]

    def __init__(self, geometry: Geometry, transform: ArrayLike, **data: Any) -> None:
        super().__init__(**{"geometry": geometry, "transform": transform, **data})

    @property
    def matrix(self) -> Matrix:
        return as_matrix(self.transform)

    def transformed(self, matrix: ArrayLike) -> Transformed:
        return Transformed(self.geometry, as_matrix(matrix) @ self.matrix)

    def to_json(self) -> Json:
        return {
            "type": "Transformed",
            "transform": [list(row) for row in self.transform],
            "geometry": self.geometry.to_json(),
        }


def _normal_axis(value: Any) -> Any:
    if isinstance(value, str) and value in AXES:
        return AXES.index(value)
    return value


class Sheet(Geometry):
    """A 2D material: `geometry` (usually of zero thickness) treated as a sheet normal to
    `normal_axis` (0, 1, 2 or "x", "y", "z").

    The engine answers sheet queries for boxes, cylinders and straight or untilted slanted
    polygon slabs whose axis is the normal, also when placed by a `Transformed` that keeps the
    normal axis aligned; spheres, meshes and composites cannot be sheets.
    """

    geometry: Geometry
    normal_axis: Annotated[Literal[0, 1, 2], BeforeValidator(_normal_axis)]

    def __init__(self, geometry: Geometry, normal_axis: int | str, **data: Any) -> None:
        super().__init__(**{"geometry": geometry, "normal_axis": normal_axis, **data})

    @field_validator("geometry")
    @classmethod
    def _queryable(cls, geometry: Geometry) -> Geometry:
        inner = geometry
        while isinstance(inner, Transformed):
            inner = inner.geometry
        if isinstance(inner, Sphere | TriangleMesh):
            raise ValueError(
                f"a {type(inner).__name__} cannot be a sheet: the engine answers sheet queries "
                "only for boxes, cylinders and polygon slabs"
            )
        if isinstance(inner, ClipOperation | GeometryGroup | Sheet):
            raise ValueError(
                f"a {type(inner).__name__} cannot be a sheet: make one Sheet structure per part"
            )
        return geometry

    def to_json(self) -> Json:
        return {**self.geometry.to_json(), "2dmaterial": True, "normal_axis": self.normal_axis}


def _keeps_aligned(context: Matrix, a: int) -> bool:
    """Whether the placement maps axis a onto itself and nothing else onto it."""
    return all(
        abs(context[a, b]) < EPS_ZERO and abs(context[b, a]) < EPS_ZERO
        for b in ((a + 1) % 3, (a + 2) % 3)
    )


def check_placements(geometry: Geometry) -> None:
    """Raises ValueError where the engine could not query a placed tree: a sheet whose normal
    axis its placement tilts, a sheet inside a boolean operation or group, an extrusion sheet
    whose axis is not the normal, or a slanted slab sheet that its placement tilts (the engine
    makes such a slab a triangle mesh)."""
    _walk(geometry, np.eye(4), None, under_composite=False)


def _walk(g: Geometry, context: Matrix, normal: int | None, *, under_composite: bool) -> None:
    if isinstance(g, Transformed):
        _walk(g.geometry, context @ g.matrix, normal, under_composite=under_composite)
    elif isinstance(g, Sheet):
        if under_composite:
            raise ValueError(
                "a Sheet must be the structure's geometry (or sit only inside Transformed), not "
                "a part of a ClipOperation or GeometryGroup"
            )
        if not _keeps_aligned(context, g.normal_axis):
            raise ValueError(
                f"the placement of the Sheet tilts its normal axis {AXES[g.normal_axis]}: a sheet "
                "must stay normal to a grid axis"
            )
        _walk(g.geometry, context, g.normal_axis, under_composite=False)
    elif isinstance(g, ClipOperation):
        _walk(g.a, context, normal, under_composite=True)
        _walk(g.b, context, normal, under_composite=True)
    elif isinstance(g, GeometryGroup):
        for child in g.geometries:
            _walk(child, context, normal, under_composite=True)
    elif normal is not None:
        _check_sheet_solid(g, context, normal)


def _check_sheet_solid(g: Geometry, context: Matrix, normal: int) -> None:
    if isinstance(g, Box):
        if not _keeps_aligned(context, normal):
            raise ValueError(f"the placement of a Box sheet tilts its normal axis {AXES[normal]}")
        return
    if isinstance(g, Cylinder | PolySlab):
        a = axis_index(g.axis)
        if isinstance(g, PolySlab) and g.slanted and not _keeps_aligned(context, a):
            raise ValueError(
                "a slanted PolySlab whose placement tilts its axis cannot be a sheet: the engine "
                "makes it a triangle mesh"
            )
        direction = context[:3, a]
        if abs(direction[normal]) < EPS_ZERO or np.count_nonzero(np.abs(direction) >= EPS_ZERO) > 1:
            raise ValueError(
                f"a {type(g).__name__} sheet must have its axis along the normal axis "
                f"{AXES[normal]}: the engine takes the sheet normal along the extrusion axis"
            )
