"""A custom medium written by the builder reaches the engine cell by cell."""

import numpy as np
import pytest

from orvane_extras import inputs as oi
from support.precision import engine_bound
from support.scenario import INTERNAL_ERROR, Scenario, diagonal, read_output

FREQS = (1.5e14, 3.1e14)
SHAPE = (3, 3, 2)  # the data box: cells x 1..3, all of y and z
RNG = np.random.default_rng(5)
EPS = RNG.uniform(1.5, 6.0, (*SHAPE, 3))
SIGMA = RNG.uniform(0.0, 2e-5, (*SHAPE, 3))
POLE = oi.CustomPole(
    a=-RNG.uniform(1e13, 5e13, SHAPE) - 1j * RNG.uniform(1e14, 9e14, SHAPE),
    c=1j * RNG.uniform(1e14, 8e14, SHAPE),
)


def medium(clamp, **extra):
    return oi.CustomMedium(
        permittivity=EPS,
        conductivity=SIGMA,
        poles=[[POLE], [], []],
        origin=(1, 0, 0),
        clamp_sides=(True, False, False, False, False, False) if clamp else None,
        **extra,
    )


def run(path, clamp):
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (4, 3, 2), cells=(4, 3, 2)),
        frequencies=FREQS,
        structures=[oi.Structure(oi.Box((2, 1.5, 1), (oi.inf,) * 3), medium(clamp))],
        averaging=oi.Averaging.standard(),
    )
    s = Scenario(path)
    s.write_simulation(sim)
    return s, s.run()


def test_every_cell_takes_its_own_values_and_the_clamp_fills_the_rest(tmp_path):
    s, result = run(tmp_path, clamp=True)
    assert result.returncode == 0, result.stderr
    eps = diagonal(read_output(s.out)["d0"][0])  # (frequency, x, y, z, component)
    w = oi.engine_angular_frequency(np.array(FREQS))
    expected = medium(True).permittivity(w / (2 * np.pi))  # (frequency, nx, ny, nz, component)
    for f in range(len(FREQS)):
        for a, b, c in np.ndindex(SHAPE):
            for j in range(3):
                poles = ([POLE.a[a, b, c]], [POLE.c[a, b, c]]) if j == 0 else ([], [])
                bound = engine_bound(EPS[a, b, c, j], SIGMA[a, b, c, j], *poles, w[f])
                got = eps[f, 1 + a, b, c, j]
                assert abs(got - expected[f, a, b, c, j]) <= bound, (f, a, b, c, j)
    # Cell 0 lies before the box: the clamped x minimum gives it the values of cell 1.
    np.testing.assert_array_equal(eps[:, 0], eps[:, 1])
    assert len(np.unique(eps[0, 1:, ..., 0])) == 18  # really per cell


def test_without_the_clamp_a_cell_outside_the_box_stops_the_engine(tmp_path):
    _, result = run(tmp_path, clamp=False)
    assert result.returncode == 1
    assert result.stderr.endswith(INTERNAL_ERROR)


@pytest.mark.parametrize("shape", [(1, 1, 1), (2, 3, 4)])
def test_data_order_is_z_fastest_with_the_components_of_a_cell_together(shape):
    eps = np.arange(np.prod(shape) * 3, dtype=np.float32).reshape(*shape, 3)
    data = oi.CustomMedium(permittivity=eps, poles=[[], [oi.CustomPole(a=eps[..., 0], c=0)], []])
    written = data.datasets()
    nx, ny, nz = shape
    for q, (a, b, c) in enumerate(np.ndindex(shape)):
        assert q == (a * ny + b) * nz + c
        np.testing.assert_array_equal(written["eps_inf"][3 * q : 3 * q + 3], eps[a, b, c])
        assert written["pole_ar_y"][q] == eps[a, b, c, 0]
    assert written["inds_range"].tolist() == [0, nx, 0, ny, 0, nz]


def test_modulation_and_nonlinear_data_load_and_leave_the_coefficients(tmp_path):
    def sim(extras):
        nonlinear = oi.NonlinearSpec(numiters=3, chi3=1e-4, n0_set=True, n0=1.5) if extras else None
        modulation = None
        if extras:
            ramp = np.linspace(0, 1, np.prod(SHAPE)).reshape(SHAPE)
            modulation = (
                oi.Modulation(frequency=1e12, eps_amplitude=0.1 * ramp, eps_phase=ramp),
                oi.Modulation(frequency=2e12, sigma_amplitude=1e-6, sigma_phase=0.5),
                None,
            )
        custom = medium(True, modulation=modulation, nonlinear=nonlinear)
        return oi.Simulation(
            grid=oi.Grid.uniform((0, 0, 0), (4, 3, 2), cells=(4, 3, 2)),
            frequencies=FREQS,
            structures=[
                oi.Structure(oi.Box((2, 1.5, 1), (oi.inf,) * 3), custom),
                oi.Structure(
                    oi.Sphere((2.1, 1.4, 1), 0.9), oi.Medium(permittivity=2, nonlinear=nonlinear)
                ),
            ],
            averaging=oi.Averaging.standard(),
        )

    outputs = []
    for extras in (False, True):
        s = Scenario(tmp_path / str(extras))
        s.write_simulation(sim(extras))
        result = s.run()
        assert result.returncode == 0, result.stderr
        assert result.stderr == ""  # every dataset the engine asked for was there
        outputs.append(read_output(s.out)["d0"])
    for k in (0, 1):
        np.testing.assert_array_equal(outputs[1][k], outputs[0][k])
