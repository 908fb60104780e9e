"""The effective-permittivity solve on laminates, whose discrete answers are known in closed form,
and the convergence of a sphere lattice with the reference tensors."""

import numpy as np
import pytest

from support.effective_permittivity import effective_permittivity, sphere_lattice_tensors

N = 6


def laminate(axis, values):
    """Per-cell values (N, N, N, ...) varying along `axis` only, layer i taking values[i]."""
    values = np.asarray(values, dtype=np.float64)
    shape = [1, 1, 1] + list(values.shape[1:])
    shape[axis] = N
    return np.broadcast_to(values.reshape(shape), (N, N, N, *values.shape[1:])).copy()


LAYERS = np.array([1.0, 4.0, 2.5, 1.3, 7.0, 3.0])


@pytest.mark.parametrize(
    "axis, expected",
    [(0, 1 / np.mean(1 / LAYERS)), (1, np.mean(LAYERS)), (2, np.mean(LAYERS))],
)
def test_isotropic_laminates_give_the_harmonic_or_arithmetic_mean(axis, expected):
    eps = laminate(axis, LAYERS[:, None] * np.ones(3))
    assert effective_permittivity(eps) == pytest.approx(expected, rel=1e-10)


def test_an_anisotropic_laminate_couples_through_the_four_point_averages():
    # Layers across y of symmetric tensors with eps_xy != 0: phi depends on y alone, E_x = 1,
    # and D_y is uniform. With S the averages of the neighbouring layers (the four-point
    # averages along the laminate), D_y[j] = eps_yy E_y[j] + g[j] and, summing E_y to zero,
    # D_y = sum(g / eps_yy) / sum(1 / eps_yy).
    rng = np.random.default_rng(2)
    tensors = []
    for _ in range(N):
        a = rng.normal(size=(3, 3))
        tensors.append(a @ a.T + 2 * np.eye(3))
    tensors = np.array(tensors)
    xx, yy, xy = tensors[:, 0, 0], tensors[:, 1, 1], tensors[:, 0, 1]
    g = 0.5 * xy + 0.25 * (xy + np.roll(xy, -1))
    dy = np.sum(g / yy) / np.sum(1 / yy)
    ey = (dy - g) / yy
    ey_below = np.roll(ey, 1)
    dx = xx + 0.25 * xy * (ey + ey_below) + 0.25 * (xy * ey + np.roll(xy, 1) * ey_below)
    eps = laminate(1, tensors)
    assert effective_permittivity(eps) == pytest.approx(dx.mean(), rel=1e-10)
    # the same tensors flattened as in the output file
    assert effective_permittivity(eps.reshape(N, N, N, 9)) == pytest.approx(dx.mean(), rel=1e-10)


def test_a_uniform_tensor_is_its_own_xx():
    eps = np.broadcast_to(
        np.array([[3.0, 0.5, 0.2], [0.5, 2.0, 0.1], [0.2, 0.1, 1.5]]), (N, N, N, 3, 3)
    )
    assert effective_permittivity(eps.copy() + 0j) == pytest.approx(3.0, rel=1e-12)


# eps_eff of the sphere lattice (radius 0.3, eps 4) in the limit: the full tensors give 1.1798622 at
# 80 cells per unit and 1.1798593 at 160
LIMIT = 1.179859


def test_sphere_lattice_converges_at_first_order_diagonal_and_second_order_full():
    errors = {}
    for full in (False, True):
        errors[full] = [
            effective_permittivity(sphere_lattice_tensors(n, full=full)) - LIMIT for n in (8, 16)
        ]
    assert 1.4 < errors[False][0] / errors[False][1] < 2.8
    assert errors[True][0] / errors[True][1] > 3.0  # 8 here: small grids are noisy
    assert 0 < errors[True][1] < errors[False][1] / 2


def test_tensors_that_are_not_positive_are_refused():
    eps = laminate(0, np.array([1.0, -2.0, 1.0, 1.0, 1.0, 1.0])[:, None] * np.ones(3))
    with pytest.raises(ValueError, match="positive definite"):
        effective_permittivity(eps)
