"""Coefficients of whole runs for dielectric scenes, read back from the output file."""

import numpy as np
import pytest

from orvane_extras import inputs as oi
from support.scenario import (
    Scenario,
    base_spec,
    diagonal,
    dielectric,
    read_output,
    slab,
    sphere,
    uniform_axis,
    vacuum,
)

GRID = [uniform_axis(0, 8, 8), uniform_axis(0, 3, 3), uniform_axis(0, 3, 3)]


def scene_spec(structures, media, grid=GRID, methods=None, **top):
    spec = base_spec()
    spec["simulation_bounds"] = [[float(g[0]) for g in grid], [float(g[-1]) for g in grid]]
    spec["medium_list"] = media
    spec["struct_list"] = structures
    if methods:
        spec["subpixel_method"].update(methods)
    spec.update(top)
    return spec


def whole(grid):
    return {"all": [0, len(grid[0]) - 1, 0, len(grid[1]) - 1, 0, len(grid[2]) - 1]}


def run(tmp_path, spec, grid=GRID, scheme=1, freqs=(2e14,), subdomains=None, custom=None):
    s = Scenario(tmp_path)
    s.write_spec(spec)
    with s.write_input(grid, subdomains or whole(grid)) as f:
        if custom:
            custom(f)
    s.write_freqs(freqs)
    result = s.run(scheme)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return read_output(s.out)


def eps_of(out, name="all", f=0):
    return out[name][0][f]


# --- a half-space of permittivity 4 below x = 4.3 ----------------------------------------------

# The averaging region of a component is the box between its edge ends and over its transverse
# square, so a plane normal to an axis cuts it in the proportion of that axis.
HALF_SPACE = slab((None, None, None), (4.3, None, None), 0)
F_EX = 0.3  # Ex of cells 4: edge from x = 4 to 5, the medium up to 4.3
F_EY = 0.2  # Ey, Ez of cells 4 at x = 4: box from 3.5 to 4.5, vacuum beyond x = 4.3
HARMONIC = 1 / (F_EX / 4 + (1 - F_EX))
ARITHMETIC = F_EY * 1 + (1 - F_EY) * 4


@pytest.mark.parametrize("method", ["PolarizedAveraging", "ContourPathAveraging"])
def test_half_space_interface_means(method, tmp_path):
    spec = scene_spec([HALF_SPACE], [dielectric(4.0)], methods={"dielectric": {"type": method}})
    eps = eps_of(run(tmp_path, spec))
    d = diagonal(eps)
    np.testing.assert_array_equal(d[:4].real, 4.0)
    # Contour-path averaging weighs Ex, normal to the interface, by the share of its edge instead.
    ex = HARMONIC if method == "PolarizedAveraging" else 1 / (0.3 / 4 + 0.7)
    np.testing.assert_allclose(d[4, ..., 0].real, ex, rtol=2e-7)
    np.testing.assert_allclose(d[4, ..., 1:].real, ARITHMETIC, rtol=2e-7)
    assert np.all(d.imag == 0)
    assert np.all(eps[..., [1, 2, 3, 5, 6, 7]] == 0)
    np.testing.assert_array_equal(eps[5:], vacuum(eps[5:].shape[:-1]))


def test_half_space_staircasing_takes_the_medium_at_each_location(tmp_path):
    stairs = {k: {"type": "Staircasing"} for k in ("dielectric", "metal", "lossy_metal")}
    spec = scene_spec([HALF_SPACE], [dielectric(4.0)], methods=stairs)
    d = diagonal(eps_of(run(tmp_path, spec))).real
    np.testing.assert_array_equal(d[:4], 4.0)
    np.testing.assert_array_equal(d[4, ..., 0], 1.0)  # Ex at x = 4.5 is outside
    np.testing.assert_array_equal(d[4, ..., 1:], 4.0)  # Ey, Ez at x = 4 are inside
    np.testing.assert_array_equal(d[5:], 1.0)


def test_a_medium_below_one_is_not_averaged(tmp_path):
    spec = scene_spec([HALF_SPACE], [dielectric(0.5)])
    d = diagonal(eps_of(run(tmp_path, spec))).real
    np.testing.assert_array_equal(d[4, ..., 0], 1.0)
    np.testing.assert_array_equal(d[4, ..., 1:], 0.5)


def test_clip_bounds_extend_a_structure_beyond_the_clip_plane(tmp_path):
    # The box starts at z = 0.5, but below the clip plane z = 1 every point is asked at z = 1,
    # where the box is: all cells see the plain half-space.
    box = slab((None, None, 0.5), (4.3, None, None), 0)
    spec = scene_spec(
        [box],
        [dielectric(4.0)],
        apply_extrusion_bounds=[[False, False, True], [False, False, False]],
        extrusion_clipping_bounds=[[0, 0, 1.0], [0, 0, 0]],
    )
    d = diagonal(eps_of(run(tmp_path, spec))).real
    np.testing.assert_allclose(d[4, ..., 0], HARMONIC, rtol=2e-7)
    np.testing.assert_allclose(d[4, ..., 1:], ARITHMETIC, rtol=2e-7)
    np.testing.assert_array_equal(d[:4], 4.0)


def test_clipped_sphere_is_extruded_below_the_clip_plane(tmp_path):
    grid = [uniform_axis(0, 4, 16), uniform_axis(0, 3, 12), uniform_axis(0, 3, 12)]
    spec = scene_spec(
        [sphere((2.0, 1.5, 1.8), 1.2, 0)],
        [dielectric(3.0)],
        grid=grid,
        apply_extrusion_bounds=[[False, False, True], [False, False, False]],
        extrusion_clipping_bounds=[[0, 0, 1.0], [0, 0, 0]],
    )
    eps = eps_of(run(tmp_path, spec, grid=grid))
    # Every stencil of the cells k = 0..2 lies below z = 1: identical coefficients.
    np.testing.assert_array_equal(eps[:, :, 0], eps[:, :, 1])
    np.testing.assert_array_equal(eps[:, :, 0], eps[:, :, 2])
    assert np.any(diagonal(eps[:, :, 0]).real > 1.5)


# --- overlapping structures and sheets ---------------------------------------------------------


@pytest.mark.parametrize("order", [(0, 1), (1, 0)])
def test_the_later_structure_wins_where_both_contain_a_location(order, tmp_path):
    grid = [uniform_axis(0, 4, 16), uniform_axis(0, 1, 2), uniform_axis(0, 1, 2)]
    boxes = [
        slab((0.5, None, None), (2.5, None, None), 0),
        slab((1.5, None, None), (3.5, None, None), 1),
    ]
    spec = scene_spec([boxes[i] for i in order], [dielectric(2.0), dielectric(6.0)], grid=grid)
    d = diagonal(eps_of(run(tmp_path, spec, grid=grid))).real
    later = 6.0 if order == (0, 1) else 2.0
    np.testing.assert_array_equal(d[7:9], later)  # cells 7, 8: x in [1.75, 2.25], inside both
    np.testing.assert_array_equal(d[3:5], 2.0)  # only the first box
    np.testing.assert_array_equal(d[11:13], 6.0)  # only the second


def test_sheet_uses_the_in_plane_average(tmp_path):
    sheet = oi.Sheet(oi.Box.from_bounds((-500, -500, 2.0), (4.3, 500, 2.0)), normal_axis="z")
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (8, 3, 4), cells=(8, 3, 4)),
        frequencies=[2e14],
        structures=[oi.Structure(sheet, oi.Medium(permittivity=5.0))],
        averaging=oi.Averaging.standard(),
    )
    s = Scenario(tmp_path)
    s.write_simulation(sim)
    assert s.run().returncode == 0
    d = diagonal(eps_of(read_output(s.out), "d0")).real
    # In the sheet's plane (k = 2) the in-plane components see the sheet alone...
    np.testing.assert_array_equal(d[:4, :, 2, 0], 5.0)
    np.testing.assert_array_equal(d[:4, :, 2, 1], 5.0)
    # ...and at its edge the share of the in-plane rectangle: 0.3 for Ex, 0.8 for Ey.
    np.testing.assert_allclose(d[4, :, 2, 0], 1 / (0.3 / 5 + 0.7), rtol=2e-7)
    np.testing.assert_allclose(d[4, :, 2, 1], 0.2 + 0.8 * 5, rtol=2e-7)
    # Away from the plane nothing changes.
    np.testing.assert_array_equal(d[:, :, 0], 1.0)


# --- media -------------------------------------------------------------------------------------


def pole_permittivity(eps_inf, sigma, poles, f):
    # The frequencies travel as float32, and so does the angular frequency.
    w = float(np.float32(6.283185307179586 * float(np.float32(f))))
    eps = eps_inf + 1j * sigma / (w * 8.854187812800384e-18)
    f32 = lambda v: float(np.float32(v))  # noqa: E731
    for ar, ai, cr, ci in poles:
        a, c = complex(f32(ar), f32(ai)), complex(f32(cr), f32(ci))
        eps -= c / complex(a.real, a.imag + w) + np.conj(c) / complex(a.real, w - a.imag)
    return eps


def test_dispersive_medium_follows_the_pole_model(tmp_path):
    drude = [[0.0, 0.0, 1.2e16, 0.0], [-3e13, 0.0, -1.2e16, 0.0]]
    lorentz = [[-1e13, 3e14, 0.0, -2e15]]
    media = [dielectric([1.5, 2.0, 1.0], [0.0, 0.0, 1e-4], [drude, lorentz, []])]
    freqs = (1e14, 2.2e14, 4e14)
    spec = scene_spec([slab((None,) * 3, (None,) * 3, 0)], media)
    out = run(tmp_path, spec, freqs=freqs)
    for f_index, f in enumerate(freqs):
        d = diagonal(eps_of(out, f=f_index))
        expected = [
            pole_permittivity(1.5, 0.0, drude, f),
            pole_permittivity(2.0, 0.0, lorentz, f),
            pole_permittivity(1.0, 1e-4, [], f),
        ]
        for j in range(3):
            np.testing.assert_allclose(d[..., j], expected[j], rtol=1e-5)


def test_fully_anisotropic_interface_and_bulk(tmp_path):
    tensor = np.array([[4, 1, 0], [1, 5, 0], [0, 0, 6]], dtype=np.complex128)
    media = [
        dielectric(2.25),
        oi.FullyAnisotropic(permittivity=tensor.real).to_json(),
    ]
    structures = [slab((None,) * 3, (None,) * 3, 0), slab((None,) * 3, (4.3, None, None), 1)]
    eps = eps_of(run(tmp_path, scene_spec(structures, media))).reshape(8, 3, 3, 3, 3)
    np.testing.assert_allclose(eps[:4], np.broadcast_to(tensor, eps[:4].shape), rtol=1e-6)
    np.testing.assert_allclose(eps[5:], np.broadcast_to(np.eye(3) * 2.25, eps[5:].shape), rtol=1e-6)
    mean = np.linalg.inv((np.linalg.inv(tensor) + np.eye(3) / 2.25) / 2)
    expected = tensor.copy()
    expected[0, 0] = mean[0, 0]  # Ex straddles: its row keeps the tensor but for the diagonal
    np.testing.assert_allclose(eps[4], np.broadcast_to(expected, eps[4].shape), rtol=1e-5)


def test_custom_medium_values_land_in_their_cells(tmp_path):
    rng = np.random.default_rng(7)
    cells = 8 * 3 * 3
    values = rng.uniform(1.5, 9.0, 3 * cells).astype(np.float32)

    def custom(f):
        g = f.create_group("custom_medium")
        g["istr_ind"] = np.array([7], np.int32)
        c = g.create_group("custom_0007")
        c["inds_range"] = np.array([0, 8, 0, 3, 0, 3], np.uint32)
        c["eps_inf"] = values
        c["sigma"] = np.zeros(3 * cells, np.float32)
        c["subpixel"] = np.array([True, True, True])
        c["subpixel_identifier"] = np.array([0], np.uint32)
        c["dispersive"] = np.array([False, False, False])

    structures = [slab((None,) * 3, (None,) * 3, 0, str_index=7)]
    out = run(tmp_path, scene_spec(structures, [{"type": "Custom"}]), custom=custom)
    d = diagonal(eps_of(out)).real
    np.testing.assert_array_equal(d, values.reshape(8, 3, 3, 3))


def test_periodic_structure_touching_the_minimum(tmp_path):
    box = slab((-1.0, None, None), (0.35, None, None), 0)
    spec = scene_spec([box], [dielectric(4.0)], periodic_boundary=[True, False, False])
    d = diagonal(eps_of(run(tmp_path, spec))).real
    # Cell 0 sees the box as usual; the wrap makes no region of the last cell wrongly shaped.
    f = 0.35
    np.testing.assert_allclose(d[0, ..., 0], 1 / (f / 4 + (1 - f)), rtol=2e-7)
    assert np.all(np.isfinite(d))


def test_only_the_rows_that_see_a_tensor_medium_take_the_tensor_rule(tmp_path):
    # D1 everywhere, D2 beyond y = 1.25 and a fully anisotropic medium beyond x = 1.75, which
    # of cell (1, 1) only Ex sees (at its edge end x = 2).
    grid = [uniform_axis(0, 3, 3)] * 3
    tensor = np.array([[3.0, 0.5, 0.0], [0.5, 3.0, 0.0], [0.0, 0.0, 3.0]])
    full = oi.FullyAnisotropic(permittivity=tensor).to_json()
    structures = [
        slab((None,) * 3, (None,) * 3, 0),
        slab((None, 1.25, None), (None, None, None), 1, str_index=1),
        slab((1.75, None, None), (None, None, None), 2, str_index=2),
    ]
    spec = scene_spec(structures, [dielectric(2.0), dielectric(6.0), full], grid=grid)
    (tmp_path / "tensor").mkdir()
    (tmp_path / "scalar").mkdir()
    eps = eps_of(run(tmp_path / "tensor", spec, grid=grid)).reshape(3, 3, 3, 3, 3)
    plain = scene_spec(structures, [dielectric(2.0), dielectric(6.0), dielectric(3.0)], grid=grid)
    scalar = eps_of(run(tmp_path / "scalar", plain, grid=grid)).reshape(3, 3, 3, 3, 3)
    cell = eps[1, 1]  # (z, row, column)
    # Ey and Ez: the scalar rule, as with the tensor medium made isotropic.
    np.testing.assert_array_equal(cell[:, 1:], scalar[1, 1, :, 1:])
    assert np.all(np.abs(cell[:, 1, 1].real - 2.0) > 0.5)  # really averaged between D1 and D2
    # Ex: the dielectric's own row with the tensor mean on the diagonal.
    mean = np.linalg.inv((np.eye(3) / 2.0 + np.linalg.inv(tensor)) / 2)
    row = np.array([mean[0, 0], 0.0, 0.0])
    np.testing.assert_allclose(cell[:, 0], np.broadcast_to(row, (3, 3)), rtol=1e-6, atol=1e-7)


def film(axis, centre, thickness=0.2):
    lo, hi = [None] * 3, [None] * 3
    lo[axis], hi[axis] = centre - thickness / 2, centre + thickness / 2
    return slab(lo, hi, 0)


def film_plane(tmp_path, axis, centre, scheme):
    grid = [uniform_axis(0, 3, 3)] * 3
    spec = scene_spec([film(axis, centre)], [dielectric(3.0)], grid=grid)
    d = diagonal(eps_of(run(tmp_path, spec, grid=grid, scheme=scheme))).real
    return np.take(d, 1, axis=axis)  # the cells whose lower boundary is the film's grid plane


# Measured under schemes 0 and 2: the film's two in-plane components come out equal here, their
# sampled share 0.183 against the exact 0.2; they must agree within the sampling error of a box.
FILM_SAMPLED = 0.04


@pytest.mark.parametrize("axis", [0, 1, 2])
def test_a_film_thinner_than_a_cell_treats_its_in_plane_components_alike(tmp_path, axis):
    # The film 0.9 < x_axis < 1.1 fills 0.2 of the boxes of the components in its middle plane;
    # its two faces' normals cancel there, and the film's axis must still be the normal.
    in_plane = [j for j in range(3) if j != axis]
    (tmp_path / "c").mkdir()
    (tmp_path / "o").mkdir()
    centred = film_plane(tmp_path / "c", axis, 1.0, 1)
    for j in in_plane:
        np.testing.assert_allclose(centred[..., j], 0.2 * 3 + 0.8, rtol=1e-6)
    moved = film_plane(tmp_path / "o", axis, 1.01, 1)
    np.testing.assert_allclose(moved[..., in_plane], centred[..., in_plane], atol=1e-3)
    for scheme in (0, 2):
        (tmp_path / f"s{scheme}").mkdir()
        sampled = film_plane(tmp_path / f"s{scheme}", axis, 1.0, scheme)
        a, b = sampled[..., in_plane[0]], sampled[..., in_plane[1]]
        # eps = 1 + 2 * share: a share error becomes twice its size
        assert np.all(np.abs(a - b) < 2 * FILM_SAMPLED), (scheme, a, b)
        assert np.all(np.abs(a - 1.4) < 2 * FILM_SAMPLED), (scheme, a)
