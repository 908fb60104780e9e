"""Periodic axes: tolerances of their own, structures ending on the periodic planes, and modal
PEC frames that keep list priority."""

import numpy as np
import pytest

from support.scenario import (
    Scenario,
    base_spec,
    diagonal,
    dielectric,
    read_output,
    slab,
    uniform_axis,
)

PEC = -1e8


def run(path, structures, media, grid, bounds, periodic, scheme=1, methods=None):
    path.mkdir(parents=True, exist_ok=True)
    spec = base_spec()
    spec["simulation_bounds"] = bounds
    spec["periodic_boundary"] = periodic
    spec["medium_list"] = media
    spec["struct_list"] = structures
    if methods:
        spec["subpixel_method"].update(methods)
    s = Scenario(path)
    cells = [len(g) - 1 for g in grid]
    s.prepare(spec=spec, grid=grid, subdomains={"all": [0, cells[0], 0, cells[1], 0, cells[2]]})
    result = s.run(scheme)
    assert result.returncode == 0, result.stderr
    return read_output(s.out)["all"]


# --- one tolerance per axis --------------------------------------------------------------------

CUBE = [uniform_axis(0, 3, 6)] * 3
BOX = slab((1.1, None, None), (1.9, None, None), 0)


@pytest.mark.parametrize("periodic_x", [True, False])
def test_an_infinite_bound_on_one_axis_leaves_the_others_alone(tmp_path, periodic_x):
    periodic = [periodic_x, False, False]
    finite = run(
        tmp_path / "finite", [BOX], [dielectric(4.0)], CUBE, [[0, 0, 0], [3, 3, 3]], periodic
    )
    # JSON numbers cannot be infinite: "Infinity" stands for 1e20 wherever a number is read.
    infinite = run(
        tmp_path / "infinite",
        [BOX],
        [dielectric(4.0)],
        CUBE,
        [[0, 0, 0], [3, 3, "Infinity"]],
        periodic,
    )
    np.testing.assert_array_equal(infinite[0], finite[0])
    np.testing.assert_array_equal(infinite[1], finite[1])
    exx = diagonal(finite[0][0]).real[:, 0, 0, 0]
    np.testing.assert_allclose(exx, [1, 1, 2.5, 2.5, 1, 1], rtol=1e-6)  # 0.8 of each box


def test_a_two_dimensional_periodic_grating_keeps_its_structures(tmp_path):
    # One cell along z, whose bounds are open; x is periodic and a ridge crosses x = 0.
    grid = [uniform_axis(0, 2, 8), uniform_axis(0, 2, 8), np.array([-1, 1], np.float32)]
    ridges = [
        slab((1.55, None, None), (2.0, None, None), 0),
        slab((0.0, None, None), (0.3, None, None), 0),
    ]
    bounds = [[0, 0, -1e20], [2, 2, "Infinity"]]
    eps = diagonal(
        run(tmp_path, ridges, [dielectric(4.0)], grid, bounds, [True, False, False])[0][0]
    ).real
    assert np.all(eps[0, :, 0, 1] == 4.0) and np.all(eps[7, :, 0, 1] == 4.0)
    assert np.all(eps[3:5, :, 0] == 1.0)


# --- structures that end on a periodic plane -----------------------------------------------------

SLAB_GRID = [uniform_axis(0, 2, 8), uniform_axis(0, 1, 4), uniform_axis(0, 3, 6)]
SLAB_BOUNDS = [[0, 0, 0], [2, 1, 3]]


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_a_slab_on_the_periodic_maximum_mirrors_its_twin_on_the_minimum(tmp_path, scheme):
    high = slab((1.5, None, None), (2.0, None, 1.53), 0)
    low = slab((0.0, None, None), (0.5, None, 1.53), 0)
    media = [dielectric(4.0)]
    periodic = [True, False, False]
    at_max = run(tmp_path / "max", [high], media, SLAB_GRID, SLAB_BOUNDS, periodic, scheme)[0][0]
    at_min = run(tmp_path / "min", [low], media, SLAB_GRID, SLAB_BOUNDS, periodic, scheme)[0][0]
    plain = run(tmp_path / "plain", [high], media, SLAB_GRID, SLAB_BOUNDS, [False] * 3, scheme)[0][
        0
    ]
    # Mirrored about x = 1, the Ex of cell i becomes that of cell 7 - i; Ey and Ez of cell i sit
    # on x = b[i], which the mirror takes to b[8 - i], the periodic copy of cell (8 - i) mod 8.
    d_max, d_min = diagonal(at_max).real, diagonal(at_min).real
    np.testing.assert_array_equal(d_max[::-1, ..., 0], d_min[..., 0])
    mirrored = np.roll(d_min[::-1, ..., 1:], 1, axis=0)
    np.testing.assert_array_equal(d_max[..., 1:], mirrored)
    # Away from the plane x = 0 the periodic run is the plain one; on it the slab's face is
    # exactly as without the wrap.
    d_plain = diagonal(plain).real
    np.testing.assert_array_equal(d_max[1:, ..., :], d_plain[1:, ..., :])
    np.testing.assert_array_equal(d_max[0, ..., 0], d_plain[0, ..., 0])


# --- modal PEC frames under the edge correction ---------------------------------------------------

FRAME = dict(slab((0.5, 0.5, 0.5), (2.5, 2.5, 2.5), 0), name="__orvane_modal_pec_frame_0")
INNER = slab((1.0, 1.0, 1.0), (2.0, 2.0, 2.0), 1, str_index=1)


@pytest.mark.parametrize("frame_first", [True, False])
def test_the_edge_correction_changes_factors_but_never_the_medium_of_a_cell(tmp_path, frame_first):
    media = [{"type": "PEC"}, dielectric(4.0)]
    structures = [FRAME, INNER] if frame_first else [INNER, FRAME]
    runs = {}
    for correction in (False, True):
        methods = {"pec": {"type": "PECConformal", "edge_singularity_correction": correction}}
        runs[correction] = run(
            tmp_path / str(correction),
            structures,
            media,
            CUBE,
            [[0, 0, 0], [3, 3, 3]],
            [False] * 3,
            methods=methods,
        )
    off, on = (diagonal(runs[c][0][0]).real for c in (False, True))
    exx = off[:, 3, 3, 0]
    if frame_first:
        np.testing.assert_array_equal(exx, [1, PEC, 4, 4, PEC, 1])
    else:
        assert np.all(exx[1:5] == PEC)
    # The same cells are conductors, and the same hold the dielectric, with or without it.
    np.testing.assert_array_equal(on == PEC, off == PEC)
    np.testing.assert_array_equal(np.isclose(on, 4.0), np.isclose(off, 4.0))
    np.testing.assert_array_equal(
        diagonal(runs[True][1][0]).real == PEC, diagonal(runs[False][1][0]).real == PEC
    )
