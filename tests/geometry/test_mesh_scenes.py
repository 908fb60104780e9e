"""Triangle meshes end to end: a closed box mesh is the box, a finely tessellated sphere approaches
the sphere, and a placement turns a mesh like any other solid."""

import numpy as np
import pytest

from support import meshes
from support.scenario import (
    DRUDE,
    VOLUMETRIC,
    box,
    cube_spec,
    diagonal,
    dielectric,
    drude_shares,
    run_cube,
    sphere,
)

N = 20
LINEAR = VOLUMETRIC


def spec_for(structures, media, methods=None):
    return cube_spec(structures, media, 4, methods)


def run(path, spec, scheme, n=N):
    return run_cube(path, spec, scheme, n)["all"]


def largest_difference(a, b):
    return max(float(np.max(np.abs(a[0] - b[0]))), float(np.max(np.abs(a[1] - b[1]))))


def mesh(triangles, mat_index=0, **extra):
    s = {
        "type": "TriangleMesh",
        "vectors": np.asarray(triangles, dtype=float).tolist(),
        "mat_index": mat_index,
        "str_index": 0,
    }
    s.update(extra)
    return s


def box_triangles(lo, hi):
    """The box from lo to hi as 12 triangles facing out."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    c = np.array(
        [
            [x0, y0, z0],
            [x1, y0, z0],
            [x1, y1, z0],
            [x0, y1, z0],
            [x0, y0, z1],
            [x1, y0, z1],
            [x1, y1, z1],
            [x0, y1, z1],
        ]
    )
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    return np.array(
        [c[[a, b, d]] for q in quads for a, b, d in ((q[0], q[1], q[2]), (q[2], q[3], q[0]))]
    )


# --- a closed box mesh is the box ---------------------------------------------------------------

# As for the square slab: no stencil point at the same distance from two faces, where the box and
# the mesh would each pick a face of their own.
LO, HI = (0.63, 0.81, 1.12), (2.37, 3.05, 2.93)


def the_box(mat_index=0):
    centre = [(lo + hi) / 2 for lo, hi in zip(LO, HI, strict=False)]
    return box(centre, [hi - lo for lo, hi in zip(LO, HI, strict=False)], mat_index)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_closed_box_mesh_gives_the_coefficients_of_the_box(scheme, tmp_path):
    media = [dielectric(3.0)]
    reference = run(tmp_path / "box", spec_for([the_box()], media), scheme)
    out = run(tmp_path / "mesh", spec_for([mesh(box_triangles(LO, HI))], media), scheme)
    assert largest_difference(out, reference) <= 1e-6


def test_a_mesh_without_area_fills_nothing(tmp_path):
    media = [dielectric(3.0)]
    empty = run(tmp_path / "none", spec_for([], media), 0)
    flat = [[[0, 0, 0], [1, 1, 1], [2, 2, 2]], [[1, 1, 1], [1, 1, 1], [3, 1, 1]]]
    for name, triangles in (("empty", np.zeros((0, 3, 3))), ("flat", flat)):
        out = run(tmp_path / name, spec_for([mesh(triangles)], media), 0)
        assert largest_difference(out, empty) == 0, name


def test_an_open_mesh_gives_the_same_coefficients_in_every_run_thread_count_and_split(
    tmp_path, monkeypatch
):
    """Without one face the box has no inside: a point's answer depends on its ray directions,
    which are the query's own, so every process, thread count and subdomain split agrees."""
    spec = spec_for([mesh(box_triangles(LO, HI)[:-2])], [dielectric(3.0)])
    halves = {"low": [0, N, 0, N, 0, N // 2], "high": [0, N, 0, N, N // 2, N]}
    outputs = {}
    for name, threads, spans in (
        ("one thread", 1, None),
        ("four threads", 4, None),
        ("four threads again", 4, None),
        ("four threads, split", 4, halves),
    ):
        monkeypatch.setenv("ORVANE_THREADS", str(threads))
        out = run_cube(tmp_path / name, spec, 2, N, spans)
        if spans:
            eps, mu = (np.concatenate([out[h][k] for h in halves], axis=3) for k in (0, 1))
            outputs[name] = (eps, mu)
        else:
            outputs[name] = out["all"]
    reference = outputs["one thread"]
    vacuum = run(tmp_path / "vacuum", spec_for([], [dielectric(3.0)]), 2)
    assert largest_difference(reference, vacuum) > 1  # the open box fills some cells
    for name, (eps, mu) in outputs.items():
        np.testing.assert_array_equal(eps, reference[0], err_msg=name)
        np.testing.assert_array_equal(mu, reference[1], err_msg=name)


# --- a sphere of about 100 000 triangles ----------------------------------------------------------

CENTRE = (2.05, 1.97, 2.02)
RADIUS = 1.3


def geodesic_sphere(frequency, radius=RADIUS, centre=CENTRE):
    return meshes.geodesic_sphere(frequency, radius, centre)


@pytest.fixture(scope="module")
def fine_sphere():
    triangles = geodesic_sphere(71)
    assert len(triangles) == 100820
    return triangles


@pytest.mark.parametrize("scheme", [1, 2])
def test_a_sphere_of_100000_triangles_approaches_the_sphere(scheme, fine_sphere, tmp_path):
    media = [dielectric(3.0)]
    reference = run(tmp_path / "sphere", spec_for([sphere(CENTRE, RADIUS, 0)], media), scheme)
    out = run(tmp_path / "mesh", spec_for([mesh(fine_sphere)], media), scheme)
    eps, expected = diagonal(out[0][0]).real, diagonal(reference[0][0]).real
    difference = np.abs(eps - expected)
    # The facets lie within 4e-4 of the sphere, two thousandths of a cell.
    assert difference.mean() < 1e-3
    assert difference.max() < 0.1
    np.testing.assert_array_equal(out[1], reference[1])


def drude_share(out):
    return drude_shares(out[0][0])


def test_the_fine_sphere_mesh_fills_the_spheres_volume(fine_sphere, tmp_path):
    out = run(tmp_path, spec_for([mesh(fine_sphere)], [DRUDE], LINEAR), 1)
    share = drude_share(out)
    for j in range(3):
        assert share[..., j].sum() * (4.0 / N) ** 3 == pytest.approx(
            4 / 3 * np.pi * RADIUS**3, rel=0.01
        )


# --- placements ---------------------------------------------------------------------------------

# An L-shaped prism, not symmetric under any turn of the grid, with no face on a plane of Yee
# locations (where a stencil point on a face could fall either way).
L_CORNERS = [(0.73, 0.62), (3.31, 0.62), (3.31, 1.93), (1.87, 1.93), (1.87, 3.38), (0.73, 3.38)]


def l_prism(z0=0.93, z1=2.71):
    """The L outline extruded over z in [z0, z1]: walls as quads, caps as fans from the notch."""
    ring = [np.array(c) for c in L_CORNERS]
    out = []
    for a, b in zip(ring, ring[1:] + ring[:1], strict=False):
        out.append([[*a, z0], [*b, z0], [*b, z1]])
        out.append([[*b, z1], [*a, z1], [*a, z0]])
    hub = ring[3]
    for k in (4, 5, 0, 1):
        a, b = ring[k], ring[(k + 1) % 6]
        out.append([[*hub, z0], [*b, z0], [*a, z0]])
        out.append([[*hub, z1], [*a, z1], [*b, z1]])
    return np.array(out)


def rotation(axis, angle):
    axis = np.asarray(axis, dtype=float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def transformed(r, shift, child):
    m = np.eye(4)
    m[:3, :3], m[:3, 3] = r, shift
    return {
        "type": "Transformed",
        "transform": m.tolist(),
        "geometry": child,
        "str_index": 0,
        "mat_index": 0,
    }


def test_a_placed_mesh_is_the_mesh_with_placed_corners(tmp_path):
    media = [dielectric(2.5)]
    r, shift = rotation((1, 2, 3), 0.4), np.array([0.3, -0.2, 0.25])
    centre = np.array([2.0, 2.0, 1.8])
    # Turned about the centre of the prism, then shifted.
    placed = transformed(r, shift + centre - r @ centre, mesh(l_prism()))
    moved = mesh((l_prism() - centre) @ r.T + centre + shift)
    a = run(tmp_path / "placed", spec_for([placed], media), 1)
    b = run(tmp_path / "moved", spec_for([moved], media), 1)
    assert largest_difference(a, b) <= 1e-5


def quarter_turn(out):
    """The coefficients of the scene turned by a quarter about the z line through (2, 2): the point
    (x, y) goes to (4 - y, x), a tensor T to R T R^t. In cell (i, j) of the turned scene, Ex sits
    where the original had Ey in cell (j, N - 1 - i); Ey and Ez sit where it had Ex and Ez in cell
    (j, N - i), which for i = 0 is outside the grid (left as not a number)."""
    r = np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1]], dtype=float)
    cells = np.arange(N)
    turned = []
    for tensors in out:
        t = tensors.reshape(tensors.shape[:4] + (3, 3))
        rotated = np.einsum("ab,fxyzbc,dc->fxyzad", r, t, r)
        result = np.full_like(rotated, np.nan)
        for row in range(3):
            source_y = N - (1 if row == 0 else 0) - cells
            inside = source_y <= N - 1
            # Target cell (i, j) from source cell (j, source_y[i]).
            target, source = result[..., row, :], rotated[..., row, :]
            target[:, cells[inside]] = np.swapaxes(source[:, :, source_y[inside]], 1, 2)
        turned.append(result.reshape(tensors.shape))
    return turned


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_a_mesh_turned_by_a_quarter_gives_the_turned_coefficients(scheme, tmp_path):
    media = [dielectric(3.0)]
    prism = mesh(l_prism())
    turn = np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1]], dtype=float)
    turned = transformed(turn, [4, 0, 0], prism)
    plain = run(tmp_path / "plain", spec_for([prism], media), scheme)
    out = run(tmp_path / "turned", spec_for([turned], media), scheme)
    expected = quarter_turn(plain)
    for got, want in zip(out, expected, strict=False):
        known = ~np.isnan(want.real)
        assert known.sum() > 0.9 * known.size
        assert np.max(np.abs(got[known] - want[known])) <= 1e-5
