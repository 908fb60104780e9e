"""Where the structures of a specification cut a grid plane: outlines from an inside test on a
fine raster of the plane (the 0.5 contour), 2D sheets as the segments or outline they leave."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any

import numpy as np
from numpy.typing import NDArray

from orvane_extras.checker.document import load_document
from orvane_extras.checker.report import Report
from orvane_extras.inputs.structures import MODAL_PEC_FRAME_PREFIX
from orvane_extras.viewing import shapes
from orvane_extras.viewing.components import axis_index
from orvane_extras.viewing.shapes import Plane, Shape, Unsupported, in_plane_axes

Line = NDArray[np.float64]


@dataclass(frozen=True)
class Outline:
    """The lines (each (n, 2): in-plane (u, v) µm) where structure `index` of "struct_list"
    meets the plane; `name` is its "name", or "#index" without one."""

    index: int
    name: str
    lines: list[Line]


def load_structures(spec: str | os.PathLike[str]) -> list[Any]:
    report = Report(os.fspath(spec))
    document = load_document(spec, report)
    if document is None:
        raise ValueError(f"cannot read the specification: {report.problems[0]}")
    structures = document.get("struct_list", [])
    return structures if isinstance(structures, list) else []


def structure_outlines(
    spec: str | os.PathLike[str],
    axis: str,
    coordinate: float,
    u_range: tuple[float, float],
    v_range: tuple[float, float],
    *,
    resolution: tuple[int, int] = (600, 600),
    sheet_reach: float = 0.0,
) -> list[Outline]:
    """The outline of every structure that the plane `axis` = `coordinate` µm cuts within the
    rectangle u_range × v_range of its two in-plane axes (in order), sampled at `resolution`
    points along u and v (the lines are about half a sample accurate). A sheet normal to `axis`
    is drawn when it lies within `sheet_reach` µm of the plane. Structures that cannot be
    rebuilt are left out."""
    raster = _Raster(Plane(axis_index(axis), float(coordinate)), u_range, v_range, resolution)
    result = []
    for i, entry in enumerate(load_structures(spec)):
        try:
            lines = _lines(entry, raster, sheet_reach)
        except (Unsupported, ArithmeticError, ValueError, TypeError, KeyError, IndexError):
            continue
        if lines:
            result.append(Outline(i, _name(entry, i), lines))
    return result


def _name(entry: Any, index: int) -> str:
    name = entry.get("name") if isinstance(entry, dict) else None
    if not isinstance(name, str) or not name:
        return f"#{index}"
    if name.startswith(MODAL_PEC_FRAME_PREFIX):
        return f"modal PEC frame {name[len(MODAL_PEC_FRAME_PREFIX) :]}"
    return name


class _Raster:
    def __init__(
        self,
        plane: Plane,
        u_range: tuple[float, float],
        v_range: tuple[float, float],
        resolution: tuple[int, int],
    ) -> None:
        self.plane = plane
        self.iu, self.iv = in_plane_axes(plane.axis)
        nu, nv = (max(2, int(n)) for n in resolution)
        self.u = _samples(u_range, nu)
        self.v = _samples(v_range, nv)
        self.lower = np.array([u_range[0], v_range[0]])
        self.upper = np.array([u_range[1], v_range[1]])

    def points(self, coordinate: float) -> NDArray[np.float64]:
        """The raster on the plane at `coordinate` along its axis, (nu·nv, 3): sample i along u
        and j along v is row i·nv + j."""
        p = np.empty((len(self.u), len(self.v), 3))
        p[..., self.plane.axis] = coordinate
        p[..., self.iu] = self.u[:, None]
        p[..., self.iv] = self.v[None, :]
        return p.reshape(-1, 3)

    def misses(self, shape: Shape, coordinate: float) -> bool:
        b = shape.bounds()
        a, tol = self.plane.axis, shapes.TOL
        lo = np.array([b.lower[self.iu], b.lower[self.iv]])
        hi = np.array([b.upper[self.iu], b.upper[self.iv]])
        return bool(
            b.lower[a] - tol > coordinate
            or b.upper[a] + tol < coordinate
            or np.any(lo > self.upper)
            or np.any(hi < self.lower)
        )


def _samples(bounds: tuple[float, float], n: int) -> NDArray[np.float64]:
    lo, hi = float(bounds[0]), float(bounds[1])
    result: NDArray[np.float64] = lo + (np.arange(n) + 0.5) * ((hi - lo) / n)
    return result


def _lines(entry: Any, raster: _Raster, sheet_reach: float) -> list[Line]:
    shape = shapes.build(entry)
    plane = raster.plane
    if isinstance(entry, dict) and entry.get("2dmaterial") is True:
        normal = int(entry["normal_axis"])
        b = shape.bounds()
        at = 0.5 * (float(b.lower[normal]) + float(b.upper[normal]))
        if normal == plane.axis:
            if abs(at - plane.coordinate) > sheet_reach:
                return []
            return _contours(shape, raster, at)
        return _sheet_segments(shape, raster, normal, at)
    return _contours(shape, raster, plane.coordinate)


def _contours(shape: Shape, raster: _Raster, coordinate: float) -> list[Line]:
    if raster.misses(shape, coordinate):
        return []
    plane = Plane(raster.plane.axis, coordinate)
    mask = shapes.inside(shape, raster.points(coordinate), plane)
    grid = mask.reshape(len(raster.u), len(raster.v)).astype(np.float64)
    if not grid.any() or grid.all():
        return []
    import contourpy

    generator = contourpy.contour_generator(
        raster.u, raster.v, grid.T, line_type=contourpy.LineType.Separate
    )
    return [np.asarray(line, dtype=np.float64) for line in generator.lines(0.5)]


def _sheet_segments(shape: Shape, raster: _Raster, normal: int, at: float) -> list[Line]:
    """A sheet whose normal lies in the plane: the segments of the line `normal` = `at` it
    holds."""
    plane = raster.plane
    along_u = normal == raster.iv  # the line runs along u
    samples = raster.u if along_u else raster.v
    lo, hi = (raster.lower[1], raster.upper[1]) if along_u else (raster.lower[0], raster.upper[0])
    if not lo <= at <= hi or raster.misses(shape, plane.coordinate):
        return []
    points = np.empty((len(samples), 3))
    points[:, plane.axis] = plane.coordinate
    points[:, normal] = at
    points[:, raster.iu if along_u else raster.iv] = samples
    held = shapes.inside(shape, points, plane)
    step = samples[1] - samples[0]
    changes = np.flatnonzero(np.diff(np.concatenate([[0], held.astype(np.int8), [0]])))
    lines = []
    for start, stop in zip(changes[::2], changes[1::2], strict=True):
        ends = np.array([samples[start] - step / 2, samples[stop - 1] + step / 2])
        line = np.empty((2, 2))
        line[:, 0 if along_u else 1] = ends
        line[:, 1 if along_u else 0] = at
        lines.append(line)
    return lines
