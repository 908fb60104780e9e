"""The averaging region of a component is the whole box around it: between its two edge ends and
over its transverse square. Fill fractions are checked against shares computed here, independently
of the engine: in closed form for half-spaces, by a fine midpoint rule for a sphere."""

import math

import numpy as np
import pytest

from support.exact_shares import box_share_below, component_boxes
from support.scenario import (
    DRUDE,
    VOLUMETRIC,
    cube_spec,
    diagonal,
    dielectric,
    drude_shares,
    run_cube,
    slab,
    sphere,
)


def run(path, structures, media, n, scheme, methods=None, subdomains=None, extent=1.0, **top):
    return run_cube(
        path, cube_spec(structures, media, extent, methods, **top), scheme, n, subdomains
    )


# --- half-spaces normal to an axis ---------------------------------------------------------------


def test_the_reported_case_takes_the_whole_box(tmp_path):
    # x < 0.137 with eps 4 on a grid of step 0.1: the cells [0.1, 0.2] straddle it.
    d = diagonal(
        run(tmp_path, [slab((None,) * 3, (0.137, None, None), 0)], [dielectric(4.0)], 10, 1)["all"][
            0
        ][0]
    )
    # Ex at x = 0.15, box [0.1, 0.2]: 0.37 of it inside, the harmonic mean.
    np.testing.assert_allclose(d[1, :, :, 0].real, 1.3841, atol=5e-5)
    # Ey and Ez at x = 0.1, box [0.05, 0.15]: 0.87 inside, the arithmetic mean.
    np.testing.assert_allclose(d[1, :, :, 1:].real, 3.61, atol=5e-5)


@pytest.mark.parametrize("axis", [0, 1, 2])
@pytest.mark.parametrize("offset", [0.137, 0.1731, 0.0622])
def test_planes_normal_to_an_axis_give_the_means_of_the_box_share(tmp_path, axis, offset):
    n = 10
    hi = [None, None, None]
    hi[axis] = offset
    d = diagonal(
        run(tmp_path, [slab((None,) * 3, hi, 0)], [dielectric(4.0)], n, 1)["all"][0][0]
    ).real
    normal = np.zeros(3)
    normal[axis] = 1.0
    for j in range(3):
        lo_b, hi_b = component_boxes(j, n)
        inside = box_share_below(lo_b, hi_b, normal, offset)
        if j == axis:
            expected = 1 / (inside / 4 + (1 - inside))
        else:
            expected = inside * 4 + (1 - inside)
        np.testing.assert_allclose(d[..., j], expected, atol=1e-5, err_msg=f"component {j}")


# --- oblique half-spaces, through the linear mean of a metal-like medium --------------------------

OBLIQUE = np.array([1.0, 2.0, 3.0]) / math.sqrt(14.0)
N_OBLIQUE = 12


def oblique_half_space(normal, offset):
    """normal . p <= offset, as one face of a very large rotated box."""
    u = np.cross(normal, [1.0, 0.0, 0.0])
    u /= np.linalg.norm(u)
    v = np.cross(normal, u)
    rotation = np.column_stack([normal, u, v])  # local x goes to the normal
    matrix = np.eye(4)
    matrix[:3, :3] = rotation
    matrix[:3, 3] = offset * normal
    child = slab((-1000.0, -1000.0, -1000.0), (0.0, 1000.0, 1000.0), 0)
    del child["str_index"], child["mat_index"]
    return {
        "type": "Transformed",
        "transform": matrix.tolist(),
        "geometry": child,
        "str_index": 0,
        "mat_index": 0,
    }


def shares(out):
    return drude_shares(out["all"][0][0])


def averaged(share):
    return (share > 1e-5) & (share < 1 - 1e-5)


@pytest.fixture(scope="module")
def oblique_runs(tmp_path_factory):
    root = tmp_path_factory.mktemp("oblique")
    runs = {}
    for offset in (0.4137, 0.5521):
        for scheme in (1, 2):
            structures = [oblique_half_space(OBLIQUE, offset)]
            runs[offset, scheme] = shares(
                run(root / f"{offset}_{scheme}", structures, [DRUDE], N_OBLIQUE, scheme, VOLUMETRIC)
            )
    return runs


@pytest.mark.parametrize("offset", [0.4137, 0.5521])
def test_oblique_planes_give_the_exact_box_share(oblique_runs, offset):
    share = oblique_runs[offset, 1]
    count = 0
    for j in range(3):
        lo_b, hi_b = component_boxes(j, N_OBLIQUE)
        exact = box_share_below(lo_b, hi_b, OBLIQUE, offset)
        mask = averaged(share[..., j])
        count += mask.sum()
        np.testing.assert_allclose(
            share[..., j][mask], exact[mask], atol=1e-6, err_msg=f"component {j}"
        )
    assert count > 300


# Scheme 2 samples 30 fixed points in each of the 48 tetrahedra of a box. Measured: on the two
# oblique planes the largest error of one component is 0.013 and the mean error 0.0046; on a plane
# normal to an axis every box is cut alike, so the same points err everywhere, by 0.015 for the
# component normal to the plane and 0.026 for the two others.
SAMPLED_WORST = 0.04
SAMPLED_MEAN = 0.008


@pytest.mark.parametrize("offset", [0.4137, 0.5521])
def test_sampled_shares_of_oblique_planes_are_within_the_sampling_error(oblique_runs, offset):
    share = oblique_runs[offset, 2]
    errors = []
    for j in range(3):
        lo_b, hi_b = component_boxes(j, N_OBLIQUE)
        exact = box_share_below(lo_b, hi_b, OBLIQUE, offset)
        mask = averaged(share[..., j])
        errors.append(np.abs(share[..., j][mask] - exact[mask]))
    errors = np.concatenate(errors)
    assert errors.max() < SAMPLED_WORST
    assert errors.mean() < SAMPLED_MEAN


@pytest.mark.parametrize("axis", [0, 1, 2])
def test_sampled_shares_of_axis_planes_are_within_the_sampling_error(tmp_path, axis):
    hi = [None, None, None]
    hi[axis] = 0.4137
    share = shares(run(tmp_path, [slab((None,) * 3, hi, 0)], [DRUDE], 10, 2, VOLUMETRIC))
    normal = np.zeros(3)
    normal[axis] = 1.0
    for j in range(3):
        lo_b, hi_b = component_boxes(j, 10)
        exact = box_share_below(lo_b, hi_b, normal, 0.4137)
        mask = averaged(share[..., j])
        assert mask.any()
        error = np.abs(share[..., j][mask] - exact[mask])
        assert error.max() < SAMPLED_WORST


# --- a sphere, component by component ----------------------------------------------------------

CENTRE = np.array([0.512, 0.473, 0.538])
RADIUS = 0.3


def midpoint_share(lo, hi, m=40):
    """Share of the box inside the sphere by an m^3 midpoint rule."""
    t = (np.arange(m) + 0.5) / m
    x = lo[0] + t * (hi[0] - lo[0]) - CENTRE[0]
    y = lo[1] + t * (hi[1] - lo[1]) - CENTRE[1]
    z = lo[2] + t * (hi[2] - lo[2]) - CENTRE[2]
    r2 = x[:, None, None] ** 2 + y[None, :, None] ** 2 + z[None, None, :] ** 2
    return np.mean(r2 <= RADIUS**2)


def test_sphere_shares_match_the_box_integral_component_by_component(tmp_path):
    n = 20
    share = shares(run(tmp_path, [sphere(CENTRE.tolist(), RADIUS, 0)], [DRUDE], n, 1, VOLUMETRIC))
    rng = np.random.default_rng(11)
    differences = []
    for j in range(3):
        lo_b, hi_b = component_boxes(j, n)
        cells = np.argwhere(averaged(share[..., j]))
        assert len(cells) > 300
        for i, k, m in cells[rng.choice(len(cells), 120, replace=False)]:
            exact = midpoint_share(lo_b[i, k, m], hi_b[i, k, m])
            differences.append(share[i, k, m, j] - exact)
    differences = np.abs(differences)
    assert differences.max() < 0.02
    assert differences.mean() < 0.005


# --- invariance near window edges and periodic boundaries --------------------------------------


def test_periodic_scene_gives_the_same_coefficients_for_any_split(tmp_path):
    n = 16
    structures = [
        sphere((0.05, 0.52, 0.47), 0.31, 0),  # crosses the periodic plane x = 0
        slab((0.71, 0.1, None), (1.0, 0.63, 0.44), 1),  # touches the periodic maximum
    ]
    media = [dielectric(3.0), DRUDE]
    kwargs = dict(methods=VOLUMETRIC, periodic_boundary=[True, False, False])
    for scheme in (0, 1, 2):
        whole = run(tmp_path / f"whole{scheme}", structures, media, n, scheme, **kwargs)["all"][0]
        for axis in (0, 1):
            spans = {}
            edges = [0, 5, 11, n]
            for p in range(3):
                span = [0, n, 0, n, 0, n]
                span[2 * axis], span[2 * axis + 1] = edges[p], edges[p + 1]
                spans[f"p{p}"] = span
            out = run(
                tmp_path / f"split{scheme}{axis}",
                structures,
                media,
                n,
                scheme,
                subdomains=spans,
                **kwargs,
            )
            eps = np.empty_like(whole)
            for name, (x0, x1, y0, y1, z0, z1) in spans.items():
                eps[:, x0:x1, y0:y1, z0:z1] = out[name][0]
            np.testing.assert_array_equal(eps, whole, err_msg=f"scheme {scheme}, axis {axis}")


# --- 2D sheets: the whole rectangle in the sheet's plane ----------------------------------------


def sheet_share(scheme, tmp_path, normal_axis, edge_axis, edge):
    """Shares of the in-plane E components in the plane of a sheet at coordinate 2, covering the
    plane up to `edge` along `edge_axis`, on a unit grid over [0, 4]^3."""
    lo, hi = [None] * 3, [None] * 3
    lo[normal_axis] = hi[normal_axis] = 2.0
    hi[edge_axis] = edge
    sheet = slab(lo, hi, 0)
    sheet.update({"2dmaterial": True, "normal_axis": normal_axis})
    share = shares(run(tmp_path, [sheet], [DRUDE], 4, scheme, VOLUMETRIC, extent=4.0))
    index = [slice(None)] * 3
    index[normal_axis] = 2
    return share[tuple(index)]


SHEET_CASES = [(n, a) for n in range(3) for a in range(3) if a != n]


@pytest.mark.parametrize("normal_axis, edge_axis", SHEET_CASES)
def test_a_sheet_edge_takes_a_share_linear_in_its_offset(tmp_path, normal_axis, edge_axis):
    # In the plane, component j's rectangle spans one cell along j and along the other in-plane
    # axis; a straight edge at distance d from the component's location leaves 0.5 + d of it.
    for k, d in enumerate((0.0, 0.1, 0.25, 0.4)):
        edge = 1.5 + d
        plane = sheet_share(1, tmp_path / str(k), normal_axis, edge_axis, edge)
        in_plane = [j for j in range(3) if j != normal_axis]
        # the plane's two remaining axes, in increasing order, index `plane`
        a = in_plane.index(edge_axis)
        for j in in_plane:
            location = 1.5 if j == edge_axis else 2.0  # the dual centre of cell 1, or b[2]
            cell = 1 if j == edge_axis else 2
            row = np.take(plane[..., j], cell, axis=a)
            np.testing.assert_allclose(
                row, 0.5 + edge - location, atol=1e-6, err_msg=f"d {d}, component {j}"
            )


# Measured under scheme 2: every rectangle is cut alike, so the error is the same along a row; at
# most 0.025 for these offsets, sheets and components.
SHEET_SAMPLED_WORST = 0.04


@pytest.mark.parametrize("normal_axis, edge_axis", SHEET_CASES[:2])
def test_sampled_sheet_shares_are_within_the_sampling_error(tmp_path, normal_axis, edge_axis):
    for k, d in enumerate((0.1, 0.25, 0.4)):
        edge = 1.5 + d
        plane = sheet_share(2, tmp_path / str(k), normal_axis, edge_axis, edge)
        in_plane = [j for j in range(3) if j != normal_axis]
        a = in_plane.index(edge_axis)
        for j in in_plane:
            location = 1.5 if j == edge_axis else 2.0
            row = np.take(plane[..., j], 1 if j == edge_axis else 2, axis=a)
            assert np.all(np.abs(row - (0.5 + edge - location)) < SHEET_SAMPLED_WORST), (d, j, row)
