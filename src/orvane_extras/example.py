"""The bundled example: a silicon ring resonator beside a bus waveguide, built with the builder.

On a silica substrate (z < 0) lie, in a 220 nm silicon layer, a ring (a cylinder minus a
cylinder) and a bus waveguide with slanted walls (a polygon slab) 150 nm from it; a gold pad
(a Drude medium), a PEC contact standing on it (with the conformal treatment) and a silicon
nitride bead (a tessellated sphere, a triangle mesh) sit beside them. The grid is graded: 40 nm
cells over the ring and the bus, 80 nm at the sides, 20 nm across the silicon layer; two
subdomains split it along x; two frequencies, at 1550 nm and 1310 nm in vacuum.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np
from numpy.typing import NDArray

from orvane_extras import inputs as oi

SPEED_OF_LIGHT = 299_792_458.0
"""Metres per second."""

WAVELENGTHS = (1.55, 1.31)
"""Micrometres, in vacuum."""

FREQUENCIES = tuple(SPEED_OF_LIGHT / (w * 1e-6) for w in WAVELENGTHS)

SILICON = oi.Medium(permittivity=3.476**2)
SILICA = oi.Medium(permittivity=1.444**2)
SILICON_NITRIDE = oi.Medium(permittivity=1.996**2)
GOLD = oi.Drude(eps_inf=9.5, omega_p=1.36e16, gamma=1.05e14)
"""ε(ω) = 9.5 − ωp²/(ω² + iγω) with ωp = 1.36e16 rad/s and γ = 1.05e14 rad/s."""

LAYER = (0.0, 0.22)
"""The silicon layer, from its bottom to its top along z."""


@dataclass(frozen=True)
class Plane:
    """A plane the example pictures: the axis normal to it, its coordinate, what it shows."""

    axis: str
    at: float
    component: str
    what: str


SLICES = (
    Plane("z", 0.1, "xx", "the silicon layer: ring, bus, bead and PEC contact from above"),
    Plane("z", 0.05, "zz", "the gold pad and the PEC contact through the pad"),
    Plane("x", 0.0, "yy", "a cut through the ring and the bus, across the layers"),
)


def icosphere(
    center: tuple[float, float, float], radius: float, level: int = 2
) -> NDArray[np.float64]:
    """The triangles (n, 3, 3) of a sphere tessellated from an icosahedron, `level` times
    subdivided (20·4^level triangles), facing outward."""
    t = (1 + math.sqrt(5)) / 2
    points = [
        (-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0),
        (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
        (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1),
    ]  # fmt: skip
    faces = [
        (0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11),
        (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6), (7, 1, 8),
        (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9),
        (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1),
    ]  # fmt: skip
    vertices = [np.array(p, dtype=float) / np.linalg.norm(p) for p in points]
    midpoints: dict[tuple[int, int], int] = {}  # vertex indices are kept from level to level

    def middle(a: int, b: int) -> int:
        key = (min(a, b), max(a, b))
        if key not in midpoints:
            m = vertices[a] + vertices[b]
            vertices.append(m / np.linalg.norm(m))
            midpoints[key] = len(vertices) - 1
        return midpoints[key]

    for _ in range(level):
        finer = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            finer += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = finer
    corners = np.array(vertices)[np.array(faces)]
    return np.asarray(np.asarray(center, dtype=float) + radius * corners, dtype=np.float64)


def device() -> oi.Simulation:
    """The example device, ready to write."""
    bottom, top = LAYER
    middle, height = (bottom + top) / 2, top - bottom
    ring_centre = (0.0, 0.35, middle)
    ring = oi.Cylinder(ring_centre, radius=1.5, height=height) - oi.Cylinder(
        ring_centre, radius=1.05, height=height
    )
    # The bus runs along x below the ring: 450 nm wide at mid-height, walls 8° off vertical,
    # 150 nm from the ring's outer edge.
    bus_top = ring_centre[1] - 1.5 - 0.15
    bus = oi.PolySlab(
        [(-4.0, bus_top - 0.45), (4.0, bus_top - 0.45), (4.0, bus_top), (-4.0, bus_top)],
        center=middle,
        thickness=height,
        sidewall_angle=math.radians(8.0),
    )
    pad = oi.Box((-2.1, 2.1, 0.05), (1.0, 1.0, 0.1))
    contact = oi.Cylinder((-2.1, 2.1, 0.25), radius=0.25, height=0.5)
    bead = oi.TriangleMesh(icosphere((2.1, 2.0, 0.25), 0.3))
    return oi.Simulation(
        grid=oi.Grid(
            x=oi.Axis.graded([-3.0, -2.0, 2.0, 3.0], [0.08, 0.04, 0.04, 0.08]),
            y=oi.Axis.graded([-3.0, -2.0, 2.0, 3.0], [0.08, 0.04, 0.04, 0.08]),
            z=oi.Axis.graded([-0.6, -0.1, 0.5, 0.8], [0.1, 0.02, 0.02, 0.1]),
        ),
        frequencies=FREQUENCIES,
        structures=[
            oi.Structure(oi.Box((0, 0, -1.0), (oi.inf, oi.inf, 2.0)), SILICA, "substrate"),
            oi.Structure(ring, SILICON, "ring"),
            oi.Structure(bus, SILICON, "bus"),
            oi.Structure(pad, GOLD, "gold pad"),
            oi.Structure(contact, oi.PEC(), "contact"),
            oi.Structure(bead, SILICON_NITRIDE, "bead"),
        ],
        subdomains=oi.split(nx=2),
    )
