"""PEC and PMC staircasing through whole runs."""

import numpy as np
import pytest

from support.scenario import RUN_ERROR, Scenario, base_spec, diagonal, read_output, slab, uniform_axis

GRID = [uniform_axis(0, 8, 8), uniform_axis(0, 3, 3), uniform_axis(0, 3, 3)]
PEC = -1e8


def run(tmp_path, structures, media, pec="Staircasing", pmc="Staircasing"):
    spec = base_spec()
    spec["simulation_bounds"] = [[0, 0, 0], [8, 3, 3]]
    spec["medium_list"] = media
    spec["struct_list"] = structures
    spec["subpixel_method"]["pec"] = {"type": pec, "edge_singularity_correction": False}
    spec["subpixel_method"]["pmc"] = {"type": pmc}
    s = Scenario(tmp_path)
    s.prepare(spec=spec, grid=GRID, subdomains={"all": [0, 8, 0, 3, 0, 3]})
    result = s.run(1)
    return result, s


def coefficients(tmp_path, *args, **kwargs):
    result, s = run(tmp_path, *args, **kwargs)
    assert result.returncode == 0, result.stderr
    eps, mu = read_output(s.out)["all"]
    return diagonal(eps[0]).real, diagonal(mu[0]).real


def test_staircased_pec_takes_edges_whose_neighbouring_h_locations_are_inside(tmp_path):
    # Below y = 1.7: the Ex edges at y = 2 are outside, but the H locations at y = 1.5 are in.
    box = slab((None, None, None), (None, 1.7, None), 0)
    eps, mu = coefficients(tmp_path, [box], [{"type": "PEC"}])
    np.testing.assert_array_equal(eps[:, 2, :, 0], PEC)
    np.testing.assert_array_equal(eps[:, 0:2, :, 0], PEC)
    np.testing.assert_array_equal(eps[:, 2, :, 1], 1.0)  # Ey at y = 2.5: its H locations are out
    np.testing.assert_array_equal(mu, 1.0)  # no PMC, no conformal metal: mu stays vacuum


def test_heuristic_staircasing_lets_a_head_on_edge_take_its_open_end(tmp_path):
    box = slab((None, None, None), (4.7, None, None), 0)
    eps, _ = coefficients(tmp_path, [box], [{"type": "PEC"}], pec="HeuristicPECStaircasing")
    # Ex of cell 4 (x = 4.5, inside) faces the x face head-on: its end at x = 5 is open.
    np.testing.assert_array_equal(eps[4, ..., 0], 1.0)
    # Ey, Ez at x = 4 lie along the face and stay in the metal.
    np.testing.assert_array_equal(eps[4, ..., 1:], PEC)
    np.testing.assert_array_equal(eps[5, ..., 1:], 1.0)
    np.testing.assert_array_equal(eps[:4], PEC)


def test_pmc_is_a_magnetic_wall(tmp_path):
    box = slab((None, None, None), (4.3, None, None), 0)
    eps, mu = coefficients(tmp_path, [box], [{"type": "PMC"}])
    np.testing.assert_array_equal(eps, 1.0)  # PMC does not touch the permittivity
    np.testing.assert_array_equal(mu[:4], PEC)
    np.testing.assert_array_equal(mu[5:], 1.0)
    # Hx at x = 4 lies in the PMC; Hy, Hz at x = 4.5 see it at a side midpoint.
    np.testing.assert_array_equal(mu[4, ..., 0], PEC)
    np.testing.assert_array_equal(mu[4, ..., 1:], PEC)


@pytest.mark.parametrize(
    "media, pec",
    [
        ([{"type": "PEC"}], "PECConformal"),
        ([{"type": "LossyMetal", "permittivity": 1, "conductivity": 5e7, "poles": [[], [], []]}], "Staircasing"),
    ],
)
def test_conformal_metal_treatment_is_refused_for_now(tmp_path, media, pec):
    box = slab((None, None, None), (4.3, None, None), 0)
    result, s = run(tmp_path, [box], media, pec=pec)
    assert result.returncode == 7
    assert result.stdout == f"RuntimeError: {RUN_ERROR}"
    assert "conformal metal treatment" in result.stderr
    assert not s.out.exists()
