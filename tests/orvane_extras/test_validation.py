"""Bad constructions fail at once, with a message that names the field and says what to fix."""

import math

import numpy as np
import pydantic
import pytest

from orvane_extras import inputs as oi

CUBE = oi.Grid.uniform((0, 0, 0), (3, 3, 3), cells=3)
UNIT = oi.Box((0, 0, 0), (1, 1, 1))
SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]


def simulation(**kwargs):
    return oi.Simulation(grid=CUBE, frequencies=[2e14], **kwargs)


# (case, construction, fragments the message must hold)
BAD = [
    (
        "unknown keyword",
        lambda: oi.Sphere((0, 0, 0), 1, colour="red"),
        ["Sphere takes no keyword 'colour'", "(it takes center, radius)"],
    ),
    (
        "misspelt keyword",
        lambda: oi.Medium(permitivity=2.0),
        ["no keyword 'permitivity'", 'did you mean "permittivity"?'],
    ),
    (
        "unknown operation",
        lambda: oi.ClipOperation("subtract", UNIT, UNIT),
        ["operation", "'union'", "'difference'"],
    ),
    (
        "unknown method type",
        lambda: oi.SubpixelMethods(dielectric="Polarized"),
        ["dielectric.type", "'PolarizedAveraging'"],
    ),
    (
        "unknown component type",
        lambda: oi.Anisotropic(comp_types=("Medium", "Metal", "Medium")),
        ["comp_types.1", "'PEC'"],
    ),
    ("negative radius", lambda: oi.Sphere((0, 0, 0), -1), ["radius", "radius must be ≥ 0, got -1"]),
    ("negative size", lambda: oi.Box((0, 0, 0), (1, -2, 1)), ["size", "must be ≥ 0, got -2"]),
    ("negative height", lambda: oi.Cylinder((0, 0, 0), 1, -0.5), ["height", "≥ 0"]),
    (
        "sidewall angle in degrees",
        lambda: oi.Cylinder((0, 0, 0), 1, 1, sidewall_angle=30),
        ["sidewall_angle", "radians", "math.radians(30)"],
    ),
    (
        "slab sidewall angle in degrees",
        lambda: oi.PolySlab(SQUARE, 0, 1, sidewall_angle=-45),
        ["sidewall_angle", "math.radians(-45)"],
    ),
    ("NaN centre", lambda: oi.Box((math.nan, 0, 0), (1, 1, 1)), ["center", "finite"]),
    ("infinite radius", lambda: oi.Sphere((0, 0, 0), math.inf), ["radius", "finite"]),
    ("negative infinite size", lambda: oi.Box((0, 0, 0), (1, -math.inf, 1)), ["size", "inf"]),
    (
        "too few distinct vertices",
        lambda: oi.PolySlab([(0, 0), (1, 0), (0, 0)], 0, 1),
        ["vertices", "at least three distinct points, got 2"],
    ),
    (
        "bulge count",
        lambda: oi.PolySlab(SQUARE, 0, 1, bulges=[0, 0, 0]),
        ["bulges", "one value per vertex: 4 vertices, 3 bulges"],
    ),
    (
        "dilated arcs",
        lambda: oi.PolySlab(SQUARE, 0, 1, bulges=[0.5, 0, 0, 0], dilation=0.1),
        ["dilation", "bulges"],
    ),
    (
        "slanted arcs",
        lambda: oi.PolySlab(SQUARE, 0, 1, bulges=[0.5, 0, 0, 0], sidewall_angle=0.1),
        ["bulges", "sidewall_angle=0"],
    ),
    (
        "mesh shape",
        lambda: oi.TriangleMesh(np.zeros((4, 3, 2))),
        ["triangles", "(n, 3, 3)"],
    ),
    (
        "non-increasing grid",
        lambda: oi.Axis([0, 2, 1]),
        ["boundaries", "increase strictly", "boundary 2 (1.0) follows 2.0"],
    ),
    (
        "zero-width cell after float32 rounding",
        lambda: oi.Axis([0, 1, 1 + 1e-9]),
        ["boundaries 1 and 2", "coincide after rounding to float32"],
    ),
    ("single boundary", lambda: oi.Axis([0]), ["at least two boundaries"]),
    ("NaN boundary", lambda: oi.Axis([0, math.nan, 1]), ["boundary 1", "finite"]),
    (
        "subdomain span past the grid",
        lambda: simulation(subdomains={"a": (0, 3, 0, 3, 0, 4)}),
        ["subdomain 'a'", "runs past the grid", "z1 = 4 > 3 cells"],
    ),
    (
        "crossed subdomain span",
        lambda: oi.Subdomains({"a": (0, 3, 2, 1, 0, 3)}),
        ["spans", "0 ≤ y0 ≤ y1"],
    ),
    ("subdomain name", lambda: oi.Subdomains({"a/b": (0, 1, 0, 1, 0, 1)}), ["'a/b'", "'/'"]),
    ("too many parts", lambda: simulation(subdomains=oi.split(nz=4)), ["3 cells along z", "4"]),
    ("no frequency", lambda: oi.Simulation(grid=CUBE, frequencies=[]), ["frequencies", "at least"]),
    (
        "negative frequency",
        lambda: oi.Simulation(grid=CUBE, frequencies=[2e14, -1e14]),
        ["frequencies[1]", "positive"],
    ),
    (
        "frequency beyond float32",
        lambda: oi.Simulation(grid=CUBE, frequencies=[1e39]),
        ["frequencies[0]", "float32"],
    ),
    (
        "option of another type",
        lambda: oi.PECMethod(type="Staircasing", edge_singularity_correction=True),
        ["edge_singularity_correction", "only to type 'PECConformal'"],
    ),
    (
        "clip side on a periodic axis",
        lambda: simulation(
            periodic=(True, False, False), clip=oi.ClipBounds(lower=(1, None, None))
        ),
        ["periodic axis x", "no clip side"],
    ),
    (
        "clip limit outside the bounds",
        lambda: simulation(clip=oi.ClipBounds(upper=(None, None, 3.5))),
        ["upper z limit 3.5", "above the bounds"],
    ),
    (
        "crossed clip limits",
        lambda: oi.ClipBounds(lower=(2, None, None), upper=(1, None, None)),
        ["below"],
    ),
    (
        "singular transform",
        lambda: oi.Transformed(UNIT, np.diag([1.0, 0.0, 1.0, 1.0])),
        ["transform", "singular"],
    ),
    (
        "projective transform",
        lambda: oi.Transformed(UNIT, [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [1, 0, 0, 1]]),
        ["transform", "affine", "fourth column"],
    ),
    ("sphere sheet", lambda: oi.Sheet(oi.Sphere((0, 0, 0), 1), 2), ["Sphere cannot be a sheet"]),
    (
        "mesh sheet",
        lambda: oi.Sheet(oi.TriangleMesh(np.zeros((0, 3, 3))).translated((1, 0, 0)), "z"),
        ["TriangleMesh cannot be a sheet"],
    ),
    (
        "tilted slanted slab sheet",
        lambda: oi.Structure(
            oi.Sheet(oi.PolySlab(SQUARE, 0, 0, sidewall_angle=0.2).rotated("x", 0.3), "y"),
            oi.Medium(permittivity=2),
        ),
        ["slanted PolySlab", "triangle mesh"],
    ),
    (
        "sheet tilted by its placement",
        lambda: oi.Structure(oi.Sheet(UNIT, 2).rotated("x", 0.3), oi.Medium(permittivity=2)),
        ["tilts its normal axis z"],
    ),
    (
        "cylinder sheet across its axis",
        lambda: oi.Structure(oi.Sheet(oi.Cylinder((0, 0, 0), 1, 0, axis="x"), 2), oi.PEC()),
        ["Cylinder sheet", "axis along the normal axis z"],
    ),
    (
        "sheet inside a union",
        lambda: oi.Structure(oi.Sheet(UNIT, 0) | UNIT, oi.PEC()),
        ["Sheet must be the structure's geometry"],
    ),
    (
        "frame name on a structure",
        lambda: oi.Structure(UNIT, oi.PEC(), name=oi.MODAL_PEC_FRAME_PREFIX + "3"),
        ["name", "ModalPECFrame"],
    ),
    (
        "mixed component types",
        lambda: oi.Anisotropic(comp_types=("Medium", "PEC", "Medium")),
        ["comp_types", "whole medium PEC", "PEC()"],
    ),
    (
        "singular tensor",
        lambda: oi.FullyAnisotropic(permittivity=np.ones((3, 3))),
        ["permittivity tensor is singular"],
    ),
    (
        "custom medium shapes",
        lambda: oi.CustomMedium(permittivity=np.ones((2, 2, 2, 3)), conductivity=np.ones((2, 2))),
        ["conductivity", "(2, 2, 2, 3)"],
    ),
    (
        "custom data box past the grid",
        lambda: simulation(
            structures=[
                oi.Structure(
                    UNIT, oi.CustomMedium(permittivity=np.ones((2, 2, 2)), origin=(2, 0, 0))
                )
            ]
        ),
        ["data box [2, 4, 0, 2, 0, 2]", "past the grid along x"],
    ),
    (
        "pole with three numbers",
        lambda: oi.Medium(poles=[[1.0, 2.0, 3.0]]),
        ["poles", "four numbers"],
    ),
    (
        "permittivity of two values",
        lambda: oi.Medium(permittivity=(1, 2)),
        ["permittivity", "three"],
    ),
    (
        "source with a NaN",
        lambda: simulation(sources=[{"type": "PointSource", "amplitude": math.nan}]),
        ["sources", "finite numbers"],
    ),
]


@pytest.mark.parametrize("case", BAD, ids=[c[0] for c in BAD])
def test_bad_constructions_say_what_to_fix(case):
    _, build, fragments = case
    with pytest.raises((pydantic.ValidationError, ValueError)) as info:
        build()
    message = str(info.value)
    for fragment in fragments:
        assert fragment in message, f"{fragment!r} not in:\n{message}"


def test_models_are_immutable():
    sphere = oi.Sphere((0, 0, 0), 1)
    with pytest.raises(pydantic.ValidationError, match="frozen"):
        sphere.radius = 2
    mesh = oi.TriangleMesh(np.zeros((1, 3, 3)))
    with pytest.raises(ValueError, match="read-only"):
        mesh.triangles[0, 0, 0] = 1.0
