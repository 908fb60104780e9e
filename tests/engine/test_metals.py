"""PEC and PMC staircasing through whole runs."""

import json

import numpy as np
import pytest

from orvane_extras import inputs as oi
from support.scenario import Scenario, base_spec, diagonal, read_output, slab, sphere, uniform_axis

GRID = [uniform_axis(0, 8, 8), uniform_axis(0, 3, 3), uniform_axis(0, 3, 3)]
PEC = -1e8


def run(tmp_path, structures, media, pec="Staircasing", pmc="Staircasing", lossy="Staircasing",
        correction=False, grid=GRID, freqs=(2e14,), subdomains=None, scheme=1):
    spec = base_spec()
    spec["simulation_bounds"] = [[float(g[0]) for g in grid], [float(g[-1]) for g in grid]]
    spec["medium_list"] = media
    spec["struct_list"] = structures
    spec["subpixel_method"]["pec"] = {"type": pec, "edge_singularity_correction": correction}
    spec["subpixel_method"]["pmc"] = {"type": pmc}
    spec["subpixel_method"]["lossy_metal"] = {
        "type": lossy,
        "edge_singularity_correction": correction,
    }
    tmp_path.mkdir(parents=True, exist_ok=True)
    s = Scenario(tmp_path)
    cells = [len(g) - 1 for g in grid]
    s.prepare(
        spec=spec,
        grid=grid,
        freqs=freqs,
        subdomains=subdomains or {"all": [0, cells[0], 0, cells[1], 0, cells[2]]},
    )
    result = s.run(scheme)
    return result, s


def outputs(tmp_path, *args, **kwargs):
    result, s = run(tmp_path, *args, **kwargs)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    return read_output(s.out)


def coefficients(tmp_path, *args, **kwargs):
    eps, mu = outputs(tmp_path, *args, **kwargs)["all"]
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


def test_heuristic_staircasing_of_pmc_opens_a_head_on_magnetic_component(tmp_path):
    box = slab((None, None, None), (4.3, None, None), 0)
    _, plain = coefficients(tmp_path / "plain", [box], [{"type": "PMC"}])
    _, mu = coefficients(
        tmp_path / "heuristic", [box], [{"type": "PMC"}], pmc="HeuristicPECStaircasing"
    )
    np.testing.assert_array_equal(plain[4, ..., 0], PEC)
    np.testing.assert_array_equal(
        mu[4, ..., 0], 1.0
    )  # Hx at x = 4 faces the x face: its end at 4.5 is open
    np.testing.assert_array_equal(mu[3, ..., 1:], PEC)  # Hy, Hz at x = 3.5 lie along it
    np.testing.assert_array_equal(mu[4, ..., 1:], 1.0)  # ...and at x = 4.5 outside


# --- conformal metal ---------------------------------------------------------------------------

PEC_MEDIUM = [{"type": "PEC"}]
SURFACE_POLE = [1e13, 0.0, 2e13, 1e12]
Z0 = 0.25
LOSSY = [
    oi.LossyMetal(
        permittivity=1,
        conductivity=5e7,
        surface_poles=[oi.Pole.model_validate(SURFACE_POLE)],
        surface_z0=Z0,
    ).to_json()
]


def conformal(tmp_path, structures, media=PEC_MEDIUM, **kwargs):
    kwargs.setdefault("pec", "PECConformal")
    kwargs.setdefault("lossy", "SurfaceImpedance")
    return coefficients(tmp_path, structures, media, **kwargs)


def test_a_face_inside_conformal_pec_is_closed(tmp_path):
    eps, mu = conformal(tmp_path, [slab((None, None, None), (4.3, None, None), 0)])
    np.testing.assert_array_equal(eps[:4], PEC)
    np.testing.assert_array_equal(mu[:4], PEC)
    np.testing.assert_array_equal(mu[6:], 1.0)


@pytest.mark.parametrize("face, expected", [(4.5, 2.0), (4.25, 1 / 0.75)])
def test_a_partly_covered_edge_divides_by_its_open_share(tmp_path, face, expected):
    eps, _ = conformal(tmp_path, [slab((None, None, None), (face, None, None), 0)])
    np.testing.assert_allclose(eps[4, ..., 0], expected, rtol=1e-6)  # Ex from x = 4 to 5
    np.testing.assert_array_equal(eps[4, ..., 1:], PEC)  # Ey, Ez at x = 4 lie in the metal


def test_open_shares_below_the_closing_threshold_are_pec(tmp_path):
    eps, mu = conformal(tmp_path, [slab((None, None, None), (4.9999, None, None), 0)])
    np.testing.assert_array_equal(eps[4, ..., 0], PEC)
    np.testing.assert_array_equal(mu[4, ..., 1:], PEC)


def test_a_lossy_metal_filling_a_stencil_is_pec(tmp_path):
    eps, mu = conformal(tmp_path, [slab((None, None, None), (4.3, None, None), 0)], LOSSY)
    np.testing.assert_array_equal(eps[:4], PEC)
    np.testing.assert_array_equal(mu[:4, ..., 0], PEC)


def surface_pole_term(f):
    w = float(np.float32(6.283185307179586 * float(np.float32(f))))
    a, c = complex(SURFACE_POLE[0], SURFACE_POLE[1]), complex(SURFACE_POLE[2], SURFACE_POLE[3])
    return -(c / complex(a.real, a.imag + w) + np.conj(c) / complex(a.real, w - a.imag))


def test_surface_impedance_faces_carry_the_surface_term(tmp_path):
    # The faces normal to y and z of cells 4 are cut at x = 4.3: open share 0.7, and the surface
    # crosses them along their full width, one mean edge length per face area.
    out = outputs(
        tmp_path,
        [slab((None, None, None), (4.3, None, None), 0)],
        LOSSY,
        pec="PECConformal",
        lossy="SurfaceImpedance",
    )
    mu = diagonal(out["all"][1][0])
    expected = 0.7 + 1.0 * (Z0 + surface_pole_term(2e14))
    np.testing.assert_allclose(mu[4, ..., 1:], expected, rtol=1e-5)
    eps = diagonal(out["all"][0][0]).real
    np.testing.assert_allclose(eps[4, ..., 0], 1 / 0.7, rtol=1e-6)


def test_stability_limit_raises_a_small_face_and_closes_a_tiny_one(tmp_path):
    # Open share 0.4: the open edge at x = 5 is backed by 96 % open area, so the face must hold
    # at least (1 / 0.96) / 1.9 of its area open.
    _, mu = conformal(tmp_path / "raised", [slab((None, None, None), (4.6, None, None), 0)])
    np.testing.assert_allclose(mu[4, ..., 1:], (1 / 0.96) / 1.9, rtol=1e-5)
    # Open share 0.002: below a hundredth of its floor, the face closes.
    eps, mu = conformal(tmp_path / "closed", [slab((None, None, None), (4.998, None, None), 0)])
    np.testing.assert_array_equal(mu[4, ..., 1:], PEC)
    np.testing.assert_array_equal(eps[4, ..., 0], PEC)


FINE = [uniform_axis(0, 8, 8), uniform_axis(0, 4, 4), uniform_axis(0, 3, 3)]
WEDGE = slab((None, None, None), (4.0, 2.0, None), 0)  # its edge runs along z through (4, 2)
S1 = round(1024 * (1 - 2 ** (1 / 3) * (2 / 3))) / 1024  # the right-angle factor, as stored


@pytest.mark.parametrize("media", [PEC_MEDIUM, LOSSY], ids=["pec", "lossy"])
def test_a_right_angled_wedge_gets_its_singularity_factors(tmp_path, media):
    eps, mu = conformal(tmp_path, [WEDGE], media, grid=FINE, correction=True)
    # The E edges leaving the wedge's edge and the H faces along it. The node on the grid's last
    # z location has no neighbour beyond the grid, so its face (cell z = 2) carries no factor.
    np.testing.assert_allclose(eps[4, 2, :, 0], 1 - S1, rtol=1e-6)
    np.testing.assert_allclose(eps[4, 2, :, 1], 1 - S1, rtol=1e-6)
    np.testing.assert_allclose(mu[4, 2, :2, 0], 1 / (1 - S1), rtol=1e-6)
    np.testing.assert_allclose(mu[4, 2, :2, 1], 1 / (1 - S1), rtol=1e-6)
    np.testing.assert_array_equal(mu[4, 2, 2, :2], 1.0)
    np.testing.assert_array_equal(eps[4, 2, :, 2], PEC)  # along the edge itself
    # Without the correction the same cells are plain vacuum.
    eps0, mu0 = conformal(tmp_path / "off", [WEDGE], media, grid=FINE)
    np.testing.assert_array_equal(eps0[4, 2, :, :2], 1.0)
    np.testing.assert_array_equal(mu0[4, 2, :, :2], 1.0)


def test_flat_surfaces_get_no_singularity_factor(tmp_path):
    half = [slab((None, None, None), (4.3, None, None), 0)]
    on = outputs(tmp_path / "on", half, PEC_MEDIUM, pec="PECConformal", correction=True)
    off = outputs(tmp_path / "off", half, PEC_MEDIUM, pec="PECConformal")
    np.testing.assert_array_equal(on["all"][0], off["all"][0])
    np.testing.assert_array_equal(on["all"][1], off["all"][1])


def test_modal_pec_frames_take_no_part_in_the_singularity_step(tmp_path):
    frame = dict(WEDGE, name="__orvane_modal_pec_frame_0")
    eps, mu = conformal(tmp_path, [frame], grid=FINE, correction=True)
    np.testing.assert_array_equal(eps[4, 2, :, :2], 1.0)
    np.testing.assert_array_equal(mu[4, 2, :, :2], 1.0)
    np.testing.assert_array_equal(eps[:4, :2], PEC)  # still a conductor


def test_metal_scene_splits_give_identical_coefficients(tmp_path):
    grid = [uniform_axis(0, 4, 10)] * 3
    structures = [
        slab((0.93, 1.17, None), (2.6, 2.85, 2.41), 0, name="plate"),
        sphere((2.6, 2.4, 2.2), 0.9, 1, str_index=1),
        slab((0.4, None, 2.8), (3.6, None, 3.35), 2, str_index=2),
        dict(
            slab((0.0, 0.0, 0.0), (4.0, 0.6, 4.0), 0, str_index=3),
            name="__orvane_modal_pec_frame_1",
        ),
    ]
    media = (
        PEC_MEDIUM
        + LOSSY
        + [{"type": "Medium", "permittivity": 2.5, "conductivity": 0, "poles": [[], [], []]}]
    )
    common = dict(pec="PECConformal", lossy="SurfaceImpedance", correction=True, grid=grid)
    whole = outputs(tmp_path / "whole", structures, media, **common)["all"]
    for axis in range(3):
        for parts in (2, 5):
            edges = np.linspace(0, 10, parts + 1).astype(int)
            spans = {}
            for p in range(parts):
                span = [0, 10, 0, 10, 0, 10]
                span[2 * axis], span[2 * axis + 1] = int(edges[p]), int(edges[p + 1])
                spans[f"p{p}"] = span
            out = outputs(
                tmp_path / f"s{axis}{parts}", structures, media, subdomains=spans, **common
            )
            for name, (x0, x1, y0, y1, z0, z1) in spans.items():
                for d in (0, 1):
                    np.testing.assert_array_equal(
                        out[name][d],
                        whole[d][:, x0:x1, y0:y1, z0:z1],
                        err_msg=f"axis {axis}, {parts} parts, {name}, {'eps mu'.split()[d]}",
                    )


# --- open shares with several open media -------------------------------------------------------

CUBE3 = [uniform_axis(0, 3, 3)] * 3
DIELECTRIC = {"type": "Medium", "permittivity": 2.0, "conductivity": 0, "poles": [[], [], []]}


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_a_second_open_medium_counts_as_open_whichever_comes_last(tmp_path, scheme):
    # The face of cell (1, 1) normal to z, [1, 2] x [1, 2], holds PEC below x = 1.25 and
    # y = 1.75 and a dielectric above y = 1.75. Its open share is that of the PEC alone.
    pec = slab((None, None, None), (1.25, 1.75, None), 0)
    die = slab((None, 1.75, None), (None, None, None), 1, str_index=1)
    media = PEC_MEDIUM + [DIELECTRIC]
    _, alone = conformal(tmp_path / "alone", [pec], media, grid=CUBE3, scheme=scheme)
    _, first = conformal(tmp_path / "first", [pec, die], media, grid=CUBE3, scheme=scheme)
    _, last = conformal(tmp_path / "last", [die, pec], media, grid=CUBE3, scheme=scheme)
    np.testing.assert_array_equal(first[1, 1, :, 2], last[1, 1, :, 2])
    np.testing.assert_array_equal(first[1, 1, :, 2], alone[1, 1, :, 2])
    assert np.all((first[1, 1, :, 2] > 0.8) & (first[1, 1, :, 2] < 0.85))


def test_the_open_share_of_a_straight_cut_is_exact_beside_another_open_medium(tmp_path):
    # PEC below x = 1.25; a dielectric beyond x = 1.5 and y = 1.75 holds a corner of the face
    # [1, 2] x [1, 2]: the face is 0.75 open, planar cut or not, whichever comes last.
    pec = slab((None, None, None), (1.25, None, None), 0)
    die = slab((1.5, 1.75, None), (None, None, None), 1, str_index=1)
    for order in ([pec, die], [die, pec]):
        _, mu = conformal(
            tmp_path / str(len(order) * id(order)), order, PEC_MEDIUM + [DIELECTRIC], grid=CUBE3
        )
        np.testing.assert_allclose(mu[1, 1, :, 2], 0.75, rtol=1e-6)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_conformal_pec_left_out_of_a_dielectric_stencil_changes_nothing(tmp_path, scheme):
    # A dielectric below x = 4.75 and a conformal PEC below z = 0.75 listed after it: the Ex
    # stencils of cells (4, j, 1) reach the PEC only at their z = 0.5 points.
    die = slab((None, None, None), (4.75, None, None), 0)
    pec = slab((None, None, None), (None, None, 0.75), 1, str_index=1)
    media = [DIELECTRIC, {"type": "PEC"}]
    eps, _ = conformal(tmp_path / "both", [die, pec], media, scheme=scheme)
    alone, _ = conformal(tmp_path / "alone", [die], media, scheme=scheme)
    np.testing.assert_array_equal(eps[4, :, 1, 0], alone[4, :, 1, 0])
    assert np.all((eps[4, :, 1, 0] > 1.05) & (eps[4, :, 1, 0] < 1.95))


# --- where the edge-singularity correction finds no edge ---------------------------------------


def test_an_edge_seen_by_more_than_its_own_two_neighbours_gets_no_factor(tmp_path):
    # A plate half a cell thick: the node on one of its z edges sees the other edge across the
    # plate at its x neighbour, so the edge is not a single wedge and takes no factor.
    plate = slab((2.0, None, None), (2.5, 2.0, None), 0)
    on = outputs(
        tmp_path / "on", [plate], PEC_MEDIUM, pec="PECConformal", correction=True, grid=FINE
    )
    off = outputs(tmp_path / "off", [plate], PEC_MEDIUM, pec="PECConformal", grid=FINE)
    np.testing.assert_array_equal(on["all"][0], off["all"][0])
    np.testing.assert_array_equal(on["all"][1], off["all"][1])


def test_a_metal_that_continues_across_a_periodic_plane_has_no_edge_there(tmp_path):
    # x is periodic and a PEC strip thinner than half a cell runs across it: its ends on x = 0
    # and x = 8 are no faces, so where they meet its top face y = 2 there is no sheet edge.
    metal = slab((0.0, 1.7, None), (8.0, 2.0, None), 0)
    common = dict(pec="PECConformal", grid=FINE)
    spec_periodic = {"periodic_boundary": [True, False, False]}
    runs = {}
    for correction in (False, True):
        result, s = run(
            tmp_path / str(correction), [metal], PEC_MEDIUM, correction=correction, **common
        )
        assert result.returncode == 0
        spec = json.loads(s.spec.read_text())
        spec.update(spec_periodic)
        spec["simulation_bounds"] = [[0, 0, 0], [8, 4, 3]]
        s.write_spec(spec)
        result = s.run(1)
        assert result.returncode == 0, result.stderr
        runs[correction] = read_output(s.out)["all"]
    np.testing.assert_array_equal(runs[True][0], runs[False][0])
    np.testing.assert_array_equal(runs[True][1], runs[False][1])
