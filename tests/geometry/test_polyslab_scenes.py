"""Polygon slabs end to end: equivalent descriptions give the same coefficients, and the slabs
fill the volume they describe."""


import numpy as np
import pytest

from support.scenario import (
    DRUDE,
    LOAD_ERROR,
    RUN_ERROR,
    VOLUMETRIC,
    Scenario,
    box,
    cube_spec,
    diagonal,
    dielectric,
    drude_permittivity,
    drude_shares,
    run_cube,
)

N = 20
LINEAR = VOLUMETRIC
PEC_CONFORMAL = {"pec": {"type": "PECConformal", "edge_singularity_correction": True}}


def spec_for(structures, media, methods=None):
    return cube_spec(structures, media, 4, methods)


def run(path, spec, scheme, n=N):
    return run_cube(path, spec, scheme, n)["all"]


def poly_slab(vertices, centre, size, mat_index=0, axis=None, bulges=None, **extra):
    s = {
        "type": "PolySlab",
        "z_cent": centre,
        "z_size": size,
        "vertices": [list(map(float, v)) for v in vertices],
        "bulges": bulges if bulges is not None else [0] * len(vertices),
        "mat_index": mat_index,
        "str_index": 0,
    }
    if axis:
        s["axis"] = axis
    s.update(extra)
    return s


def largest_difference(a, b):
    return max(float(np.max(np.abs(a[0] - b[0]))), float(np.max(np.abs(a[1] - b[1]))))


def filled_volume(out, n):
    """Sum of the averaged shares over the Ex locations times the cell volume."""
    return drude_shares(out[0][0])[..., 0].sum() * (4.0 / n) ** 3


# --- a square slab is a box ---------------------------------------------------------------------

# No stencil point lies at the same distance from two faces: at such a point outside an edge the
# Box's normal is the diagonal while the slab's is one face's (both flag it ambiguous), and under
# scheme 0 that may change the classification of a cell.
LO, HI = (0.63, 0.81, 1.12), (2.37, 3.05, 2.93)


def square_slab(axis, mat_index=0):
    """The box from LO to HI as a PolySlab along `axis`: its vertices are the other two axes."""
    a = "xyz".index(axis)
    u, v = [k for k in range(3) if k != a]
    corners = [(LO[u], LO[v]), (HI[u], LO[v]), (HI[u], HI[v]), (LO[u], HI[v])]
    return poly_slab(corners, (LO[a] + HI[a]) / 2, HI[a] - LO[a], mat_index, axis=axis)


def the_box(mat_index=0):
    centre = [(lo + hi) / 2 for lo, hi in zip(LO, HI, strict=False)]
    return box(centre, [hi - lo for lo, hi in zip(LO, HI, strict=False)], mat_index)


@pytest.mark.parametrize("scheme", [0, 1, 2])
@pytest.mark.parametrize("axis", ["x", "y", "z"])
def test_square_slab_gives_the_coefficients_of_the_box(axis, scheme, tmp_path):
    media = [dielectric(3.0)]
    reference = run(tmp_path / "box", spec_for([the_box()], media), scheme)
    out = run(tmp_path / "slab", spec_for([square_slab(axis)], media), scheme)
    assert largest_difference(out, reference) <= 1e-6


def test_square_pec_slab_gives_the_conformal_coefficients_of_the_box(tmp_path):
    media = [{"type": "PEC"}]
    reference = run(tmp_path / "box", spec_for([the_box()], media, PEC_CONFORMAL), 1)
    for axis in "xyz":
        out = run(tmp_path / axis, spec_for([square_slab(axis)], media, PEC_CONFORMAL), 1)
        assert largest_difference(out, reference) <= 1e-6, axis


# --- equivalent outlines ------------------------------------------------------------------------

SQUARE = np.array([(1.03, 0.97), (2.61, 0.97), (2.61, 2.77), (1.03, 2.77)])
MITERS = np.array([(-1, -1), (1, -1), (1, 1), (-1, 1)])


@pytest.mark.parametrize("sidewall", [0.0, 0.2])
def test_a_dilated_outline_is_the_grown_outline(sidewall, tmp_path):
    media = [dielectric(2.5)]
    dilated = poly_slab(SQUARE, 1.93, 1.7, dilation=0.23, sidewall_angle=sidewall)
    grown = poly_slab(SQUARE + 0.23 * MITERS, 1.93, 1.7, sidewall_angle=sidewall)
    a = run(tmp_path / "dilated", spec_for([dilated], media), 1)
    b = run(tmp_path / "grown", spec_for([grown], media), 1)
    np.testing.assert_array_equal(a[0], b[0])


# A square with a half circle bulging out of its bottom edge and a shallow inward arc on its top.
MOON = [(1.1, 1.3), (2.9, 1.3), (2.9, 3.0), (1.1, 3.0)]
MOON_BULGES = [1.0, 0.0, -0.25, 0.0]


def moon_area():
    r = 0.9
    chord = 1.8
    theta = 4 * np.arctan(0.25)
    inward = (chord / (2 * np.sin(theta / 2))) ** 2 / 2 * (theta - np.sin(theta))
    return 1.8 * 1.7 + np.pi * r**2 / 2 - inward


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_an_arc_outline_listed_clockwise_is_the_same_slab(scheme, tmp_path):
    media = [dielectric(3.5)]
    ccw = poly_slab(MOON, 2.0, 1.4, bulges=MOON_BULGES)
    # Reversed: edge i retraces old edge n - 2 - i, bulging the other way round.
    n = len(MOON)
    bulges = [-MOON_BULGES[(2 * n - 2 - i) % n] for i in range(n)]
    cw = poly_slab(MOON[::-1], 2.0, 1.4, bulges=bulges)
    a = run(tmp_path / "ccw", spec_for([ccw], media), scheme)
    b = run(tmp_path / "cw", spec_for([cw], media), scheme)
    assert largest_difference(a, b) <= 1e-6


# Far from the origin a coordinate's single-precision spacing (1.2e-4 at 1000) is much larger than
# the tolerance of a query near the origin; the crossing count must not snap vertices by it. (The
# arc on the top edge keeps the slab on the crossing count rather than its edge index.)
def test_a_slab_far_from_its_local_origin_is_the_same_slab(tmp_path):
    media = [dielectric(3.0)]
    # The bottom edge rises by 6e-5 over its length, from the grid line y = 1. Elsewhere no stencil
    # point lies as far from two faces, where the rounding of the far coordinates could choose the
    # other of two equally near faces.
    outline = np.array([(0.53, 1.0), (2.47, 1.00006), (2.47, 2.93), (0.53, 2.93)])
    bulges = [0, 0, 0.3, 0]
    near = poly_slab(outline, 2.03, 1.57, bulges=bulges)
    far = {
        "type": "Transformed",
        "transform": [[1, 0, 0, -1000], [0, 1, 0, -1000], [0, 0, 1, 0], [0, 0, 0, 1]],
        "geometry": poly_slab(outline + 1000, 2.03, 1.57, bulges=bulges),
        "str_index": 0,
        "mat_index": 0,
    }
    a = run(tmp_path / "near", spec_for([near], media), 1)
    b = run(tmp_path / "far", spec_for([far], media), 1)
    assert largest_difference(a, b) <= 1e-5


# --- slanted slabs ------------------------------------------------------------------------------

L_OUTLINE = [(0.7, 0.6), (3.3, 0.6), (3.3, 1.9), (1.9, 1.9), (1.9, 3.4), (0.7, 3.4)]


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_slanted_slabs_run_and_stay_within_their_media(scheme, tmp_path):
    media = [dielectric(3.0), dielectric(2.0)]
    structures = [
        poly_slab(L_OUTLINE, 1.1, 1.2, 0, sidewall_angle=0.25),
        poly_slab(SQUARE, 2.9, 1.0, 1, sidewall_angle=-0.3, dilation=-0.1, axis="x"),
    ]
    eps = diagonal(run(tmp_path, spec_for(structures, media), scheme)[0][0]).real
    assert eps.min() >= 1 - 1e-6 and eps.max() <= 3 + 1e-6
    assert (eps > 2.99).sum() > 100 and (np.abs(eps - 2) < 1e-6).sum() > 20


# --- volumes ------------------------------------------------------------------------------------


def regular(n, radius, centre=(2.02, 1.97)):
    a = 2 * np.pi * np.arange(n) / n
    return np.stack([centre[0] + radius * np.cos(a), centre[1] + radius * np.sin(a)], axis=1)


TRIANGLE = np.array([(0.9, 0.8), (3.1, 1.0), (1.6, 3.2)])


def dilated_triangle_area(d):
    """A mitered offset of a triangle is the triangle scaled about its incentre."""
    edges = np.roll(TRIANGLE, -1, axis=0) - TRIANGLE
    area = 0.5 * abs(edges[0][0] * edges[1][1] - edges[0][1] * edges[1][0])
    inradius = 2 * area / np.linalg.norm(edges, axis=1).sum()
    return area * ((inradius + d) / inradius) ** 2


VOLUMES = {
    "square": (poly_slab(SQUARE, 1.93, 1.7, 0), 1.58 * 1.8 * 1.7),
    "256-gon": (
        poly_slab(regular(256, 1.3), 2.03, 1.6, 0),
        0.5 * 256 * 1.3**2 * np.sin(2 * np.pi / 256) * 1.6,
    ),
    "moon": (poly_slab(MOON, 2.0, 1.4, 0, bulges=MOON_BULGES), moon_area() * 1.4),
    "dilated triangle": (
        poly_slab(TRIANGLE, 2.0, 1.5, 0, dilation=0.15),
        dilated_triangle_area(0.15) * 1.5,
    ),
    # A frustum: side 1.8 at the middle plane, 1.8 - 2 w tan(0.2) at height w in [-0.8, 0.8].
    "slanted square": (
        poly_slab(
            [(1.1, 1.1), (2.9, 1.1), (2.9, 2.9), (1.1, 2.9)], 2.0, 1.6, 0, sidewall_angle=0.2
        ),
        1.8**2 * 1.6 + 4 * np.tan(0.2) ** 2 * 2 * 0.8**3 / 3,
    ),
}


FINE = 40  # ten cells per unit


@pytest.mark.parametrize("name", sorted(VOLUMES))
def test_averaged_shares_add_up_to_the_slab_volume(name, tmp_path):
    structure, volume = VOLUMES[name]
    out = run(tmp_path, spec_for([structure], [DRUDE], LINEAR), 1, n=FINE)
    assert filled_volume(out, FINE) == pytest.approx(volume, rel=2e-3)


# --- outlines that cannot make a slab -----------------------------------------------------------

THIN = [(1, 1), (3, 1), (3, 1.1), (1, 1.1)]
FAILURES = {
    "bulge count": (
        poly_slab(SQUARE, 2, 1, bulges=[0, 0, 0]),
        "Error: a PolySlab needs one bulge per vertex; it has 4 vertices and 3 bulges.\n",
    ),
    "dilation": (
        poly_slab(THIN, 2, 1, dilation=-0.06),
        "Error: PolySlab dilation turns edge 1 of its outline round (an offset of -0.06); "
        "the outline is too small for it.\n",
    ),
    "sidewall angle": (
        poly_slab(L_OUTLINE, 2, 3, sidewall_angle=0.6),
        "Error: PolySlab sidewall angle at the top turns edge",
    ),
    "tilted, collapsing": (
        {
            "type": "Transformed",
            "transform": [[0, -1, 0, 4], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
            "geometry": poly_slab(
                [(1, 1), (2, 1), (2, 1.9), (1.9, 2), (1, 2)],
                2,
                2,
                axis="x",
                sidewall_angle=np.arctan(0.2),
            ),
            "str_index": 0,
            "mat_index": 0,
        },
        "Error: a PolySlab with a sidewall angle, tilted by its transform, has no surface: the top "
        "cap's outline turns edge 2 round (the edge shrinks past zero length).\n",
    ),
}


@pytest.mark.parametrize("case", sorted(FAILURES))
def test_outlines_that_cannot_make_a_slab_fail_to_load(case, tmp_path):
    structure, message = FAILURES[case]
    structure = dict(structure, name="wall")
    s = Scenario(tmp_path)
    s.prepare(spec=spec_for([structure], [dielectric(2.0)]))
    result = s.run()
    assert result.returncode == 7, result.stderr
    assert result.stdout == f"RuntimeError: {RUN_ERROR}"
    assert result.stderr.startswith(message)
    assert result.stderr.endswith(
        f"Error loading structure index 0 (name='wall', type='{structure['type']}'): "
        "unsupported or malformed geometry; rejecting simulation.\n" + LOAD_ERROR
    )


# --- a many-sided polygon approaches the cylinder -----------------------------------------------


def equal_area_polygon(n, radius, centre):
    """The regular n-gon with the area of the circle of `radius`."""
    circumradius = radius * np.sqrt(2 * np.pi / (n * np.sin(2 * np.pi / n)))
    return regular(n, circumradius, centre)


def cylinder(centre, radius, height, mat_index=0):
    return {
        "type": "Cylinder",
        "x_cent": centre[0],
        "y_cent": centre[1],
        "z_cent": centre[2],
        "radius": radius,
        "height": height,
        "reference_plane": "bottom",
        "mat_index": mat_index,
        "str_index": 0,
    }


CENTRE = (2.02, 1.97, 2.03)


# Largest share difference per cell. Scheme 0 chooses between the planar cut and sampling by how
# much the normals around a cell spread, which the facets change at a few cells (at most 0.11 of
# a share there).
CLOSEST_SHARE = {0: 0.15, 1: 0.02, 2: 0.02}


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_a_256_gon_approaches_the_equal_area_cylinder(scheme, tmp_path):
    polygon = poly_slab(equal_area_polygon(256, 1.3, CENTRE[:2]), CENTRE[2], 1.6, 0)
    media = [DRUDE]
    a = run(tmp_path / "polygon", spec_for([polygon], media, LINEAR), scheme)
    b = run(tmp_path / "cylinder", spec_for([cylinder(CENTRE, 1.3, 1.6)], media, LINEAR), scheme)
    assert filled_volume(a, N) == pytest.approx(filled_volume(b, N), rel=2e-4)
    contrast = abs(drude_permittivity() - 1)
    assert largest_difference(a, b) <= CLOSEST_SHARE[scheme] * contrast
