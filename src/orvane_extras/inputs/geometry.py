"""The solids of the structures: boxes, spheres, cylinders and cones, polygon slabs and
triangle meshes. Composites (boolean operations, groups, placements, sheets) are in
`orvane_extras.inputs.composites`; the operators `|`, `&`, `-`, `^` and the placement helpers
(`translated`, `rotated`, `scaled`) of every geometry build them.

Lengths are in micrometres, angles in radians.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING, Annotated, Any, Literal

import numpy as np
from numpy.typing import ArrayLike, NDArray
from pydantic import (
    AfterValidator,
    BeforeValidator,
    ValidationInfo,
    field_validator,
    model_validator,
)

from orvane_extras.inputs._base import (
    EPS_ZERO,
    Finite,
    InputModel,
    Json,
    NonNegative,
    Vec3,
    _name,
    json_vec,
)
from orvane_extras.inputs.transforms import rotation, scaling, translation

if TYPE_CHECKING:
    from orvane_extras.inputs.composites import ClipOperation, Transformed

Axis = Literal["x", "y", "z"]


def _span(value: float, info: ValidationInfo) -> float:
    if math.isnan(value) or value == -math.inf:
        raise ValueError(f"{_name(info)} must be a number ≥ 0 or inf, got {value}")
    if value < 0:
        raise ValueError(f"{_name(info)} must be ≥ 0, got {value:g}")
    return value


Span = Annotated[float, AfterValidator(_span)]
"""A size ≥ 0, finite or `inf` (unbounded)."""


def _sidewall(value: float, info: ValidationInfo) -> float:
    if not math.isfinite(value):
        raise ValueError(f"{_name(info)} must be a finite angle in radians, got {value}")
    if abs(value) >= math.pi / 2:
        hint = ""
        if abs(value) <= 90:
            hint = f"; {value:g} most likely meant degrees: use math.radians({value:g})"
        raise ValueError(
            f"{_name(info)} must be in radians with |angle| < π/2 (1.5708), got {value:g}{hint}"
        )
    return value


SidewallAngle = Annotated[float, AfterValidator(_sidewall)]
"""A sidewall angle in radians, |α| < π/2; a positive angle narrows the shape along +axis."""


class Geometry(InputModel):
    """A solid. `to_json()` gives its geometry keys ("type", "x_cent", …)."""

    def to_json(self) -> Json:
        raise NotImplementedError

    # Boolean combinations: a | b union, a & b intersection, a - b difference, a ^ b symmetric
    # difference.
    def __or__(self, other: Geometry) -> ClipOperation:
        return _clip("union", self, other)

    def __and__(self, other: Geometry) -> ClipOperation:
        return _clip("intersection", self, other)

    def __sub__(self, other: Geometry) -> ClipOperation:
        return _clip("difference", self, other)

    def __xor__(self, other: Geometry) -> ClipOperation:
        return _clip("symmetric_difference", self, other)

    def transformed(self, matrix: ArrayLike) -> Transformed:
        """This geometry placed by a 4×4 matrix acting on column vectors."""
        from orvane_extras.inputs.composites import Transformed

        return Transformed(self, matrix)

    def translated(self, offset: Sequence[float]) -> Transformed:
        return self.transformed(translation(offset))

    def rotated(
        self, axis: str | Sequence[float], angle: float, about: Sequence[float] = (0, 0, 0)
    ) -> Transformed:
        """Turned by `angle` (radians, right-handed) about `axis` through the point `about`."""
        return self.transformed(rotation(axis, angle, about))

    def scaled(
        self, factor: float | Sequence[float], about: Sequence[float] = (0, 0, 0)
    ) -> Transformed:
        return self.transformed(scaling(factor, about))


def _clip(operation: str, a: Geometry, b: Geometry) -> ClipOperation:
    from orvane_extras.inputs.composites import ClipOperation

    return ClipOperation(operation, a, b)  # type: ignore[arg-type]


def _centre_keys(center: Sequence[float]) -> Json:
    return {"x_cent": center[0], "y_cent": center[1], "z_cent": center[2]}


# How deep `Box.from_bounds` makes a half space: far beyond any grid (a metre), yet small enough
# that a double keeps its finite face to within 1e-10 µm.
HALF_SPACE_DEPTH = 1e6


class Box(Geometry):
    """An axis-aligned box: its `center` and its `size` per axis (each ≥ 0; `inf` for an
    unbounded axis, written as "Infinity")."""

    center: Vec3
    size: tuple[Span, Span, Span]

    def __init__(self, center: Sequence[float], size: Sequence[float], **data: Any) -> None:
        super().__init__(**{"center": center, "size": size, **data})

    @classmethod
    def from_bounds(cls, lower: Sequence[float], upper: Sequence[float]) -> Box:
        """The box from the corner `lower` to the corner `upper`.

        A side may be `-inf` (lower) or `inf` (upper): an axis unbounded on both sides gets an
        infinite size; one unbounded on one side only is made `HALF_SPACE_DEPTH` µm deep, so
        that its finite face keeps its exact position (the centre and size of a box reaching
        1e20 could not hold it)."""
        center, size = [], []
        for lo, hi in zip(lower, upper, strict=True):
            if math.isinf(lo) and math.isinf(hi) and lo < 0 < hi:
                center.append(0.0)
                size.append(math.inf)
                continue
            if lo == -math.inf and math.isfinite(hi):
                lo = hi - HALF_SPACE_DEPTH
            elif hi == math.inf and math.isfinite(lo):
                hi = lo + HALF_SPACE_DEPTH
            center.append((lo + hi) / 2)
            size.append(hi - lo)
        return cls(center, size)

    def to_json(self) -> Json:
        x, y, z = json_vec(self.size)
        return {"type": "Box", **_centre_keys(self.center), "x_span": x, "y_span": y, "z_span": z}


class Sphere(Geometry):
    """A ball of `radius` (≥ 0) about `center`."""

    center: Vec3
    radius: NonNegative

    def __init__(self, center: Sequence[float], radius: float, **data: Any) -> None:
        super().__init__(**{"center": center, "radius": radius, **data})

    def to_json(self) -> Json:
        return {"type": "Sphere", **_centre_keys(self.center), "radius": self.radius}


class Cylinder(Geometry):
    """A cylinder along `axis` of `radius` and `height` centred on `center`; with a
    `sidewall_angle` a cone whose radius is `radius` at its `reference_plane` and shrinks by
    tan(angle) per unit length along +axis."""

    center: Vec3
    radius: NonNegative
    height: NonNegative
    axis: Axis = "z"
    sidewall_angle: SidewallAngle = 0.0
    reference_plane: Literal["bottom", "middle", "top"] = "bottom"

    def __init__(self, center: Sequence[float], radius: float, height: float, **data: Any) -> None:
        super().__init__(**{"center": center, "radius": radius, "height": height, **data})

    @property
    def slanted(self) -> bool:
        return abs(self.sidewall_angle) > EPS_ZERO

    def to_json(self) -> Json:
        return {
            "type": "Cylinder",
            "axis": self.axis,
            **_centre_keys(self.center),
            "radius": self.radius,
            "height": self.height,
            "sidewall_angle": self.sidewall_angle,
            "reference_plane": self.reference_plane,
        }


def _vertices(value: Any) -> Any:
    array = np.asarray(value, dtype=np.float64)
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(
            f"vertices must be pairs (an array of shape (n, 2)), got shape {array.shape}"
        )
    if not np.all(np.isfinite(array)):
        raise ValueError("vertices must be finite numbers")
    return tuple((float(u), float(v)) for u, v in array)


class PolySlab(Geometry):
    """A polygon extruded along `axis` over `thickness`, centred at `center` along the axis.

    `vertices` are (u, v) pairs in the plane normal to the axis, the two other axes in
    increasing order (for axis "x": (y, z)), in either orientation. `bulges` (one per vertex,
    default 0) turn the edge from vertex i to vertex i + 1 into a circular arc; `dilation`
    grows (or, negative, shrinks) the outline; `sidewall_angle` tilts the walls so that the
    outline shrinks along +axis (the outline at `center` is the one given).
    """

    vertices: Annotated[tuple[tuple[float, float], ...], BeforeValidator(_vertices)]
    center: Finite
    thickness: NonNegative
    axis: Axis = "z"
    bulges: tuple[Finite, ...] | None = None
    dilation: Finite = 0.0
    sidewall_angle: SidewallAngle = 0.0

    def __init__(self, vertices: ArrayLike, center: float, thickness: float, **data: Any) -> None:
        super().__init__(**{"vertices": vertices, "center": center, "thickness": thickness, **data})

    @field_validator("vertices")
    @classmethod
    def _three_distinct(
        cls, value: tuple[tuple[float, float], ...]
    ) -> tuple[tuple[float, float], ...]:
        distinct = len(set(value))
        if distinct < 3:
            raise ValueError(f"vertices must hold at least three distinct points, got {distinct}")
        return value

    @model_validator(mode="after")
    def _bulges(self) -> PolySlab:
        if self.bulges is None:
            return self
        if len(self.bulges) != len(self.vertices):
            raise ValueError(
                f"bulges must have one value per vertex: {len(self.vertices)} vertices, "
                f"{len(self.bulges)} bulges"
            )
        arcs = any(abs(b) >= EPS_ZERO for b in self.bulges)
        if arcs and abs(self.dilation) >= EPS_ZERO:
            raise ValueError(
                "dilation cannot be combined with non-zero bulges: offset the arcs yourself or "
                "set dilation=0"
            )
        if arcs and self.slanted:
            raise ValueError(
                "bulges are ignored with a sidewall angle: a slanted PolySlab has straight edges; "
                "remove the bulges or set sidewall_angle=0"
            )
        return self

    @property
    def slanted(self) -> bool:
        return abs(self.sidewall_angle) > EPS_ZERO

    def to_json(self) -> Json:
        bulges = self.bulges if self.bulges is not None else (0.0,) * len(self.vertices)
        return {
            "type": "PolySlab",
            "axis": self.axis,
            "z_cent": self.center,
            "z_size": self.thickness,
            "vertices": [list(v) for v in self.vertices],
            "bulges": list(bulges),
            "sidewall_angle": self.sidewall_angle,
            "dilation": self.dilation,
        }


def _triangles(value: Any) -> NDArray[np.float64]:
    array = np.asarray(value, dtype=np.float64)
    if array.size == 0:
        array = array.reshape(0, 3, 3)
    if array.ndim != 3 or array.shape[1:] != (3, 3):
        raise ValueError(
            "triangles must have the shape (n, 3, 3): n triangles of three corners (x, y, z), "
            f"got {array.shape}"
        )
    if not np.all(np.isfinite(array)):
        raise ValueError("triangles must hold finite coordinates")
    view = array.view()
    view.flags.writeable = False
    return view


class TriangleMesh(Geometry):
    """A closed surface of triangles, an array (n, 3, 3): triangle, corner, coordinate. Each
    triangle faces outward by the right-hand rule (corners counter-clockwise seen from
    outside)."""

    triangles: Annotated[NDArray[np.float64], BeforeValidator(_triangles)]

    def __init__(self, triangles: ArrayLike, **data: Any) -> None:
        super().__init__(**{"triangles": triangles, **data})

    def to_json(self) -> Json:
        return {"type": "TriangleMesh", "vectors": self.triangles.tolist()}
