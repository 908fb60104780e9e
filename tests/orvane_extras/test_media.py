"""Dispersion models: their poles give the closed-form permittivity, in Python and in the engine."""

import numpy as np
import pytest

from orvane_extras import inputs as oi
from support.precision import engine_bound
from support.scenario import Scenario, diagonal, read_output

FREQS = (1.1e14, 2.3e14, 4.7e14)


def drude(eps_inf, omega_p, gamma):
    return lambda w: eps_inf - omega_p**2 / (w**2 + 1j * gamma * w)


def lorentz(eps_inf, delta_eps, omega_0, gamma):
    return lambda w: eps_inf + delta_eps * omega_0**2 / (omega_0**2 - w**2 - 1j * gamma * w)


def debye(eps_inf, delta_eps, tau):
    return lambda w: eps_inf + delta_eps / (1 - 1j * w * tau)


# (medium, closed form of ω) per model; ω0 = 1.5e15 rad/s lies between the second and third
# frequencies, so the Lorentz cases are evaluated on both sides of their resonance.
MODELS = {
    "drude": (oi.Drude(1.2, omega_p=1.4e16, gamma=8e13), drude(1.2, 1.4e16, 8e13)),
    "lorentz underdamped": (
        oi.Lorentz(2.0, delta_eps=1.5, omega_0=1.5e15, gamma=2e14),
        lorentz(2.0, 1.5, 1.5e15, 2e14),
    ),
    "lorentz overdamped": (
        oi.Lorentz(1.5, delta_eps=3.0, omega_0=1.5e15, gamma=7e15),
        lorentz(1.5, 3.0, 1.5e15, 7e15),
    ),
    "debye": (oi.Debye(1.8, delta_eps=6.0, tau=1.3e-15), debye(1.8, 6.0, 1.3e-15)),
}


def test_pole_counts_follow_the_damping():
    assert len(MODELS["drude"][0].poles[0]) == 2  # a = -γ and a = 0
    assert len(MODELS["lorentz underdamped"][0].poles[0]) == 1  # one complex pair
    assert len(MODELS["lorentz overdamped"][0].poles[0]) == 2  # two real poles
    assert len(MODELS["debye"][0].poles[0]) == 1


@pytest.mark.parametrize("name", MODELS)
def test_permittivity_gives_the_closed_form(name):
    medium, closed = MODELS[name]
    f = np.array(FREQS)
    got = medium.permittivity(f)
    expected = closed(2 * np.pi * f)
    np.testing.assert_allclose(got, expected, rtol=1e-6)
    assert np.all(got.imag > 0)  # losses give a positive imaginary part
    assert medium.permittivity(FREQS[0]) == pytest.approx(expected[0], rel=1e-6)


def test_several_lorentz_oscillators_add_up():
    medium = oi.Lorentz(1.0, delta_eps=[1.5, 3.0], omega_0=[1.5e15, 6e14], gamma=[2e14, 4e15])
    w = 2 * np.pi * np.array(FREQS)
    expected = lorentz(1.0, 1.5, 1.5e15, 2e14)(w) + lorentz(0.0, 3.0, 6e14, 4e15)(w)
    np.testing.assert_allclose(medium.permittivity(np.array(FREQS)), expected, rtol=1e-6)


@pytest.mark.parametrize(
    "build, fragment",
    [
        (lambda: oi.Lorentz(2.0, delta_eps=1.0, omega_0=1e15, gamma=2e15), "critically damped"),
        (lambda: oi.Drude(1.0, omega_p=1e16, gamma=0.0), "gamma must be > 0"),
        (lambda: oi.Debye(1.0, delta_eps=1.0, tau=-1e-15), "tau must be > 0"),
        (
            lambda: oi.Lorentz(1.0, delta_eps=[1, 2], omega_0=[1e15], gamma=[1e14, 1e14]),
            "same number of oscillators",
        ),
    ],
)
def test_models_the_pole_form_cannot_hold_are_refused(build, fragment):
    with pytest.raises(ValueError, match=fragment):
        build()


# One run: the four models side by side along x, three cells each, and a medium whose
# components take three of them (with a conductivity in a number while the permittivity is
# given per component). The middle cell of each block sees its own medium only.
PER_COMPONENT = oi.Medium(
    permittivity=(1.2, 2.0, 1.8),
    conductivity=2e-5,
    poles=[
        MODELS["drude"][0].poles[0],
        MODELS["lorentz underdamped"][0].poles[0],
        MODELS["debye"][0].poles[0],
    ],
)


def per_component_closed(w):
    sigma = 1j * 2e-5 / (w * oi.EPSILON_0)
    return [MODELS[n][1](w) + sigma for n in ("drude", "lorentz underdamped", "debye")]


@pytest.fixture(scope="module")
def engine_run(tmp_path_factory):
    media = [m for m, _ in MODELS.values()] + [PER_COMPONENT]
    structures = [
        oi.Structure(
            oi.Box.from_bounds(
                (3 * k - (100 if k == 0 else 0), -100, -100),
                (3 * k + 3 + (100 if k == 4 else 0), 100, 100),
            ),
            m,
        )
        for k, m in enumerate(media)
    ]
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (15, 2, 2), cells=(15, 2, 2)),
        frequencies=FREQS,
        structures=structures,
        averaging=oi.Averaging.standard(),
    )
    s = Scenario(tmp_path_factory.mktemp("models"))
    s.write_simulation(sim)
    result = s.run()
    assert result.returncode == 0, result.stderr
    return diagonal(read_output(s.out)["d0"][0])  # (frequency, x, y, z, component)


def component_inputs(medium, j):
    poles = medium.poles[j]
    eps_inf = medium.eps_inf if not isinstance(medium.eps_inf, tuple) else medium.eps_inf[j]
    return eps_inf, medium.sigma, [p.a for p in poles], [p.c for p in poles]


@pytest.mark.parametrize("k, name", list(enumerate(MODELS)) + [(4, "per component")])
def test_the_engine_gives_the_closed_form_at_its_float32_frequency(engine_run, k, name):
    w = oi.engine_angular_frequency(np.array(FREQS))
    medium = PER_COMPONENT if k == 4 else MODELS[name][0]
    for f in range(len(FREQS)):
        expected = per_component_closed(w[f]) if k == 4 else [MODELS[name][1](w[f])] * 3
        for j in range(3):
            got = engine_run[f, 3 * k + 1, :, :, j]
            bound = engine_bound(*component_inputs(medium, j), w[f])
            error = np.abs(got - expected[j])
            assert np.all(error <= bound), (name, f, j, got, expected[j], bound)
            # The worst case reaches 7e-6 for the Drude terms, whose two real poles cancel to
            # about γ/ω; the rounding actually seen stays below 1e-7.
            assert np.all(error <= 1e-6 * abs(expected[j])), (name, f, j, error)
