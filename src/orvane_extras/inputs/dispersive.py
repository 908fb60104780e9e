"""Dispersive media from physical parameters: each returns a `Medium` with the equivalent poles.

Angular frequencies (omega_p, omega_0, gamma) are in rad/s, tau in seconds, conductivity in
S/µm. Losses give a positive imaginary part (time dependence e^(−iωt)).
"""

from __future__ import annotations

from collections.abc import Sequence

import numpy as np

from orvane_extras.inputs.media import Medium
from orvane_extras.inputs.poles import Pole, debye_poles, drude_poles, lorentz_poles


def Drude(  # noqa: N802 - named like the media classes
    eps_inf: float, omega_p: float, gamma: float, *, conductivity: float = 0.0
) -> Medium:
    """ε(ω) = ε∞ − ωp²/(ω² + iγω), with γ > 0."""
    return Medium(
        permittivity=eps_inf, conductivity=conductivity, poles=drude_poles(omega_p, gamma)
    )


def _oscillators(
    delta_eps: float | Sequence[float],
    omega_0: float | Sequence[float],
    gamma: float | Sequence[float],
) -> list[tuple[float, float, float]]:
    values = [[float(x) for x in np.atleast_1d(v)] for v in (delta_eps, omega_0, gamma)]
    counts = {len(v) for v in values}
    if len(counts) != 1:
        raise ValueError(
            "delta_eps, omega_0 and gamma must give the same number of oscillators, got "
            + ", ".join(str(len(v)) for v in values)
        )
    return list(zip(*values, strict=True))


def Lorentz(  # noqa: N802
    eps_inf: float,
    delta_eps: float | Sequence[float],
    omega_0: float | Sequence[float],
    gamma: float | Sequence[float],
    *,
    conductivity: float = 0.0,
) -> Medium:
    """ε(ω) = ε∞ + Σ_k Δε_k·ω0_k²/(ω0_k² − ω² − iγ_kω).

    One oscillator from numbers, several from sequences of equal length. An underdamped
    oscillator (γ < 2ω0) gives one complex pole pair, an overdamped one (γ > 2ω0) two real
    poles; a critically damped one (γ = 2ω0) is refused.
    """
    poles: list[Pole] = []
    for k, (d, w0, g) in enumerate(_oscillators(delta_eps, omega_0, gamma)):
        try:
            poles.extend(lorentz_poles(d, w0, g))
        except ValueError as e:
            raise ValueError(f"oscillator {k}: {e}") from None
    return Medium(permittivity=eps_inf, conductivity=conductivity, poles=poles)


def Debye(  # noqa: N802
    eps_inf: float, delta_eps: float, tau: float, *, conductivity: float = 0.0
) -> Medium:
    """ε(ω) = ε∞ + Δε/(1 − iωτ), with τ > 0 in seconds."""
    return Medium(
        permittivity=eps_inf, conductivity=conductivity, poles=debye_poles(delta_eps, tau)
    )
