"""The builder's placements, documents, grids and files mean what the engine reads."""

import json
import math

import h5py
import numpy as np
import pytest

from orvane_extras import inputs as oi
from support.scenario import Scenario, read_output

CUBE = oi.Grid.uniform((0, 0, 0), (3, 3, 3), cells=12)
GLASS = oi.Medium(permittivity=3.0)
C = (1.5, 1.5, 1.5)
D = (1.47, 1.53, 1.52)  # no face of the solids below on a plane of Yee locations

# (case, placed geometry, the same solid described directly)
EQUIVALENT = [
    (
        "translation",
        oi.Box((1.0, 1.5, 1.5), (0.9, 1.3, 0.7)).translated((0.4, 0, 0.2)),
        oi.Box((1.4, 1.5, 1.7), (0.9, 1.3, 0.7)),
    ),
    (
        # +90° about z through C takes the offset (0.53, -0.03) to (0.03, 0.53).
        "right-handed turn about a point",
        oi.Box((2.03, 1.47, 1.52), (0.46, 0.98, 0.66)).rotated("z", math.pi / 2, about=C),
        oi.Box((1.53, 2.03, 1.52), (0.98, 0.46, 0.66)),
    ),
    (
        "scaling about the origin",
        oi.Box((0.61, 0.665, 0.705), (0.26, 0.31, 0.37)).scaled(2),
        oi.Box((1.22, 1.33, 1.41), (0.52, 0.62, 0.74)),
    ),
    (
        "composed placements",
        # The turn applies after the first shift: done the other way round, the box would end
        # at x = 2.47.
        oi.Box((1.03, 1.47, 1.52), (0.46, 0.98, 0.66))
        .translated((0.5, 0, 0))
        .rotated("z", math.pi)
        .translated((3, 3, 0)),
        oi.Box((1.47, 1.53, 1.52), (0.46, 0.98, 0.66)),
    ),
    (
        "a cylinder turned onto another axis",
        oi.Cylinder(D, 0.79, 1.66).rotated("y", math.pi / 2, about=D),
        oi.Cylinder(D, 0.79, 1.66, axis="x"),
    ),
    (
        "difference takes the second operand from the first",
        oi.Box((1.5, 1.5, 1.5), (2.0, 1.3, 0.9)) - oi.Box((2.0, 1.5, 1.5), (1.0, 5, 5)),
        oi.Box((1.0, 1.5, 1.5), (1.0, 1.3, 0.9)),
    ),
    (
        # Its finite face stays where it is given, which a box reaching 1e20 could not hold.
        "a half space from its bounds",
        oi.Box.from_bounds((-oi.inf, -oi.inf, -oi.inf), (oi.inf, oi.inf, 1.37)),
        oi.Box.from_bounds((-10, -10, -10), (10, 10, 1.37)),
    ),
    (
        "a polygon slab along y is the box it outlines",
        oi.PolySlab([(0.6, 0.9), (2.1, 0.9), (2.1, 2.3), (0.6, 2.3)], 1.37, 0.7, axis="y"),
        oi.Box((1.35, 1.37, 1.6), (1.5, 0.7, 1.4)),
    ),
]


def run(path, geometry, grid=CUBE, averaging=None):
    s = Scenario(path)
    s.write_simulation(
        oi.Simulation(
            grid=grid,
            frequencies=[2e14],
            structures=[oi.Structure(geometry, GLASS)],
            averaging=averaging or oi.Averaging(),
        )
    )
    result = s.run()
    assert result.returncode == 0, result.stderr
    return read_output(s.out)["d0"]


@pytest.mark.parametrize("case", EQUIVALENT, ids=[c[0] for c in EQUIVALENT])
def test_placements_and_operators_mean_what_the_engine_reads(case, tmp_path):
    _, placed, direct = case
    # The standard averaging reads containment at points, so the two forms agree exactly; the
    # exact geometry also reads their signed distances, which two constructions of one solid
    # share only up to the cut's refinement at edges and corners.
    for averaging, atol in ((oi.Averaging.standard(), 1e-5), (oi.Averaging(), 1e-3)):
        a = run(tmp_path / f"placed-{averaging.geometry}", placed, averaging=averaging)
        b = run(tmp_path / f"direct-{averaging.geometry}", direct, averaging=averaging)
        assert np.any(a[0][..., 0].real > 1.5)  # the solid is in the grid
        for k in (0, 1):
            np.testing.assert_allclose(a[k], b[k], atol=atol, err_msg=averaging.geometry)


def test_placing_a_placed_geometry_composes_the_matrices():
    box = oi.Box((1, 0, 0), (1, 1, 1))
    twice = box.translated((1, 0, 0)).rotated("z", math.pi / 2)
    assert twice.geometry == box  # one Transformed, not two
    point = twice.matrix @ [1, 0, 0, 1]
    np.testing.assert_allclose(point, [0, 2, 0, 1], atol=1e-12)


def test_equal_media_share_an_entry_and_the_list_order_is_the_priority():
    frame = oi.ModalPECFrame(oi.Box(C, (3, 3, 3)), label="7")
    sim = oi.Simulation(
        grid=CUBE,
        frequencies=[2e14],
        structures=[
            oi.Structure(oi.Sphere(C, 1), oi.Medium(permittivity=2.0), "first"),
            oi.Structure(oi.Sphere(C, 0.5), oi.PEC()),
            oi.Structure(oi.Sphere(C, 0.2), oi.Medium(permittivity=2.0)),  # equal, not the same
            oi.Structure(oi.Sphere(C, 0.1), oi.Medium(permittivity=(2.0, 2.0, 2.0))),
            frame,
        ],
    )
    doc = sim.spec_document()
    assert [s["str_index"] for s in doc["struct_list"]] == [0, 1, 2, 3, 4]
    assert [s["mat_index"] for s in doc["struct_list"]] == [0, 1, 0, 2, 1]
    assert [m["type"] for m in doc["medium_list"]] == ["Medium", "PEC", "Medium"]
    assert doc["struct_list"][0]["name"] == "first" and "name" not in doc["struct_list"][1]
    assert doc["struct_list"][4]["name"] == "__orvane_modal_pec_frame_7"


def test_write_creates_the_directory_and_writes_no_bare_infinity(tmp_path):
    sim = oi.Simulation(
        grid=CUBE,
        frequencies=[2e14, 3e14],
        structures=[oi.Structure(oi.Box(C, (oi.inf, 1, oi.inf)), GLASS)],
        bounds=((0, 0, -oi.inf), (3, 3, oi.inf)),
    )
    files = sim.write(tmp_path / "a" / "b")
    assert files == oi.InputFiles(
        tmp_path / "a/b/spec.json", tmp_path / "a/b/input.h5", tmp_path / "a/b/freqs.h5"
    )

    def refuse(token):
        raise AssertionError(f"bare {token} in the document")

    doc = json.loads(files.spec.read_text(), parse_constant=refuse)
    assert doc["simulation_bounds"] == [[0, 0, -1e20], [3, 3, "Infinity"]]
    assert doc["struct_list"][0]["x_span"] == "Infinity"
    with h5py.File(files.frequencies) as f:
        assert f["frequency/freqs"].dtype == np.float32
        np.testing.assert_array_equal(f["frequency/freqs"][()], np.float32([2e14, 3e14]))
    with h5py.File(files.hdf5) as f:
        assert sorted(f) == ["grid", "subdomains"]  # no custom media, no group for them
        assert f["subdomains/d0/span_inds"].dtype == np.int32
    # The engine reads it: infinite bounds on z leave the coefficients as with finite ones.
    s = Scenario(files.spec.parent)
    assert s.run().returncode == 0


def test_split_names_sort_in_table_order_and_tile_the_grid():
    grid = oi.Grid.uniform((0, 0, 0), (1, 1, 1), cells=(23, 7, 5))
    spans = oi.split(nx=3, ny=2, nz=2).resolve(grid)
    assert list(spans) == sorted(spans) == [f"d{k:02d}" for k in range(12)]
    cover = np.zeros(grid.cells, int)
    for x0, x1, y0, y1, z0, z1 in spans.values():
        assert x1 > x0 and y1 > y0 and z1 > z0
        cover[x0:x1, y0:y1, z0:z1] += 1
    assert np.all(cover == 1)
    # Table order: x outermost, z innermost.
    assert spans["d01"][:4] == spans["d00"][:4] and spans["d01"][4] == spans["d00"][5]


def test_a_graded_axis_meets_its_positions_and_steps_smoothly():
    axis = oi.Axis.graded([-2.0, -0.2, 0.2, 2.0], [0.1, 0.01, 0.01, 0.1], max_ratio=1.2)
    b = axis.boundaries.astype(np.float64)
    assert b[0] == -2.0 and b[-1] == 2.0
    for p in (-0.2, 0.2):
        assert np.min(np.abs(b - p)) < 1e-6  # every position is a boundary
    h = np.diff(b)
    assert h[0] == pytest.approx(0.1, rel=0.1) and h[-1] == pytest.approx(0.1, rel=0.1)
    middle = h[(b[:-1] >= -0.2 - 1e-6) & (b[1:] <= 0.2 + 1e-6)]
    np.testing.assert_allclose(middle, 0.01, rtol=1e-4)
    assert np.max(np.maximum(h[1:] / h[:-1], h[:-1] / h[1:])) < 1.2
    with pytest.raises(ValueError, match="max_ratio"):
        oi.Axis.graded([0, 0.1, 1], [0.001, 0.001, 0.5], max_ratio=1.2)
