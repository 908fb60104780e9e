"""Sphere and mixed scenes under the three subpixel schemes, and subdomain splits."""

import numpy as np
import pytest

from support.scenario import (
    DRUDE,
    VOLUMETRIC,
    cube_spec,
    diagonal,
    dielectric,
    drude_permittivity,
    run_cube,
    slab,
    sphere,
    uniform_axis,
)

N = 20
H = 4.0 / N
GRID = [uniform_axis(0, 4, N)] * 3
CENTRE = (2.05, 1.97, 2.02)
RADIUS = 1.3
METHODS = VOLUMETRIC


def spec_for(structures, media, methods=None):
    return cube_spec(structures, media, 4, methods)


def run(path, spec, scheme, subdomains=None, n=N):
    return run_cube(path, spec, scheme, n, subdomains), path / "out.h5"


# --- an independent model of the stencils, their occupancy and the normal probes ---------------


def tolerance(x):
    return np.maximum(
        2.0**-23, 2.0 * np.spacing(np.asarray(x, dtype=np.float32)).astype(np.float64)
    )


def coordinates(n):
    b = uniform_axis(0, 4, n).astype(np.float64)
    d = np.empty_like(b)
    d[0] = np.float32(b[0] - (0.5 * b[-1] - 0.5 * b[-2]))
    d[1:] = (0.5 * b[:-1] + 0.5 * b[1:]).astype(np.float32)
    return b, d


def stencils(component, n):
    """World positions (11, n, n, n, 3) of the stencil points of one E component."""
    b, d = coordinates(n)
    cell = np.arange(n)
    i, a, t = component, (component + 1) % 3, (component + 2) % 3
    along = {
        i: (d[cell + 1], b[cell], b[cell + 1]),  # location, minus, plus
        a: (b[cell], d[cell], d[cell + 1]),
        t: (b[cell], d[cell], d[cell + 1]),
    }
    moves = [
        (0, 0, 0),
        (-1, 0, 0),
        (1, 0, 0),
        (0, -1, -1),
        (0, 1, -1),
        (0, 1, 1),
        (0, -1, 1),
        (0, 0, -1),
        (0, 1, 0),
        (0, 0, 1),
        (0, -1, 0),
    ]
    points = np.empty((11, n, n, n, 3))
    for k, (di, da, dt) in enumerate(moves):
        for axis, step in ((i, di), (a, da), (t, dt)):
            values = along[axis][{0: 0, -1: 1, 1: 2}[step]]
            shape = [1, 1, 1]
            shape[axis] = n
            points[k, ..., axis] = values.reshape(shape)
    return points


def sphere_model(component, n):
    """(interface, complex, near-threshold) flags per cell of one E component."""
    p = stencils(component, n)
    r = np.linalg.norm(p - np.array(CENTRE), axis=-1)
    inside = r**2 <= (RADIUS + tolerance(np.linalg.norm(p, axis=-1))) ** 2
    interface = inside.any(axis=0) & ~inside.all(axis=0)
    normals = (p[:7] - np.array(CENTRE)) / r[:7, ..., None]
    spread = np.zeros((n, n, n))
    for x in range(7):
        for y in range(x):
            spread = np.maximum(spread, np.linalg.norm(normals[x] - normals[y], axis=-1))
    return interface, spread > 0.1, np.abs(spread - 0.1) < 1e-6


@pytest.fixture(scope="module")
def sphere_runs(tmp_path_factory):
    root = tmp_path_factory.mktemp("sphere")
    runs = {}
    for name, media, methods in (
        ("drude", [DRUDE], METHODS),
        ("dielectric", [dielectric(3.0)], None),
    ):
        spec = spec_for([sphere(CENTRE, RADIUS, 0)], media, methods)
        for scheme in (0, 1, 2):
            runs[name, scheme] = run(root / f"{name}{scheme}", spec, scheme)
    return runs


@pytest.mark.parametrize("scheme, tolerance_share", [(1, 0.01), (0, 0.01), (2, 0.03)])
def test_averaged_shares_add_up_to_the_sphere_volume(sphere_runs, scheme, tolerance_share):
    eps = diagonal(sphere_runs["drude", scheme][0]["all"][0][0])
    share = ((eps - 1) / (drude_permittivity() - 1)).real
    volume = 4 / 3 * np.pi * RADIUS**3
    for j in range(3):
        assert share[..., j].sum() * H**3 == pytest.approx(volume, rel=tolerance_share)
    assert np.all((share > -1e-6) & (share < 1 + 1e-6))


FINE = 40  # fine enough for the probes to find many stencils smooth


@pytest.fixture(scope="module")
def fine_runs(tmp_path_factory):
    root = tmp_path_factory.mktemp("fine")
    spec = spec_for([sphere(CENTRE, RADIUS, 0)], [dielectric(3.0)])
    return {scheme: run(root / f"s{scheme}", spec, scheme, n=FINE)[0] for scheme in (0, 1, 2)}


def test_scheme_0_samples_exactly_where_its_probes_find_the_stencil_complex(fine_runs):
    eps = {s: diagonal(fine_runs[s]["all"][0][0]) for s in (0, 1, 2)}
    complex_somewhere = plain_somewhere = False
    for j in range(3):
        interface, complex_, unsure = sphere_model(j, FINE)
        sampled = interface & complex_ & ~unsure
        planar = interface & ~complex_ & ~unsure
        np.testing.assert_array_equal(eps[0][..., j][sampled], eps[2][..., j][sampled])
        np.testing.assert_array_equal(eps[0][..., j][planar], eps[1][..., j][planar])
        np.testing.assert_array_equal(eps[0][..., j][~interface], eps[1][..., j][~interface])
        # The two estimates really differ on the complex stencils.
        assert np.any(eps[1][..., j][sampled] != eps[2][..., j][sampled])
        complex_somewhere |= sampled.any()
        plain_somewhere |= planar.any()
    assert complex_somewhere and plain_somewhere


def test_runs_are_reproducible_to_the_byte(sphere_runs, tmp_path):
    spec = spec_for([sphere(CENTRE, RADIUS, 0)], [dielectric(3.0)])
    _, again = run(tmp_path / "again", spec, 0)
    assert again.read_bytes() == sphere_runs["dielectric", 0][1].read_bytes()


# --- subdomain splits ---------------------------------------------------------------------------


def splits(parts, axis):
    edges = np.linspace(0, N, parts + 1).astype(int)
    spans = {}
    for p in range(parts):
        span = [0, N, 0, N, 0, N]
        span[2 * axis], span[2 * axis + 1] = int(edges[p]), int(edges[p + 1])
        spans[f"part{p}"] = span
    return spans


def assemble(out, spans):
    eps = np.empty((1, N, N, N, 9), np.complex64)
    mu = np.empty_like(eps)
    for name, (x0, x1, y0, y1, z0, z1) in spans.items():
        eps[:, x0:x1, y0:y1, z0:z1], mu[:, x0:x1, y0:y1, z0:z1] = out[name]
    return eps, mu


def test_subdomain_splits_give_identical_coefficients(tmp_path):
    structures = [
        sphere(CENTRE, RADIUS, 0),
        slab((1.13, None, 0.71), (2.87, 3.33, 1.66), 1),
        sphere((0.9, 3.1, 2.6), 0.55, 2),
    ]
    spec = spec_for(
        structures, [dielectric(3.0), dielectric([2.0, 5.0, 7.0], [0.0, 0.0, 0.0]), DRUDE], METHODS
    )
    reference, _ = run(tmp_path / "whole", spec, 0)
    expected = reference["all"]
    for axis in range(3):
        for parts in (2, 5):
            spans = splits(parts, axis)
            out, _ = run(tmp_path / f"split{axis}_{parts}", spec, 0, spans)
            eps, mu = assemble(out, spans)
            np.testing.assert_array_equal(eps, expected[0], err_msg=f"axis {axis}, {parts} parts")
            np.testing.assert_array_equal(mu, expected[1])
