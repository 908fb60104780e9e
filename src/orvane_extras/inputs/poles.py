"""The engine's pole form of a permittivity, and pole lists for the common dispersion models.

The engine evaluates, per component,

    ε(ω) = ε∞ + iσ/(ω·ε0)
           − Σ_p [c_p / (a_p,re + i(a_p,im + ω)) + conj(c_p) / (a_p,re + i(ω − a_p,im))]

with ω = 2πf in rad/s, σ in S/µm and ε0 in F/µm. Losses give a positive imaginary part. A pole
with a real a and a real c counts twice (its two terms are equal), so the coefficient of a real
pole is half the residue it stands for.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray
from pydantic import model_validator

from orvane_extras.inputs._base import FiniteComplex, InputModel, _as_number

EPSILON_0 = 8.854187812800384e-18
"""Vacuum permittivity in F/µm, as the engine uses it."""

ComplexArray = NDArray[np.complex128]


class Pole(InputModel):
    """One pole term of the engine's form: `a` and `c` in rad/s (complex).

    `Pole(a, c)` or, as the JSON has it, `Pole.model_validate([a_re, a_im, c_re, c_im])`.
    """

    a: FiniteComplex
    c: FiniteComplex

    def __init__(self, a: complex, c: complex, **data: Any) -> None:
        super().__init__(**{"a": a, "c": c, **data})

    @model_validator(mode="before")
    @classmethod
    def _from_four_numbers(cls, data: Any) -> Any:
        if isinstance(data, Sequence | np.ndarray) and not isinstance(data, str):
            values = list(data)
            if len(values) != 4:
                raise ValueError(
                    "a pole given as numbers needs four, [a_re, a_im, c_re, c_im], "
                    f"got {len(values)}"
                )
            ar, ai, cr, ci = (_as_number(v, "a pole number") for v in values)
            return {"a": complex(ar, ai), "c": complex(cr, ci)}
        return data

    def to_json(self) -> list[float]:
        return [self.a.real, self.a.imag, self.c.real, self.c.imag]

    def term(self, omega: NDArray[np.float64]) -> ComplexArray:
        """This pole's contribution c/(a + iω) + conj(c)/(conj(a) + iω), to be subtracted."""
        a, c = self.a, self.c
        first: ComplexArray = c / (a.real + 1j * (a.imag + omega))
        second: ComplexArray = np.conj(c) / (a.real + 1j * (omega - a.imag))
        return first + second


def angular_frequency(frequency_hz: ArrayLike) -> NDArray[np.float64]:
    """ω = 2πf in rad/s, in double precision."""
    return 2.0 * math.pi * np.asarray(frequency_hz, dtype=np.float64)


def engine_angular_frequency(frequency_hz: ArrayLike) -> NDArray[np.float64]:
    """The ω the engine computes with: f rounded to float32, then 2πf rounded to float32."""
    f32 = np.asarray(frequency_hz, dtype=np.float32).astype(np.float64)
    return (6.283185307179586 * f32).astype(np.float32).astype(np.float64)


def pole_form(
    eps_inf: float, sigma: float, poles: Sequence[Pole], omega: NDArray[np.float64]
) -> ComplexArray:
    """ε(ω) of one component in double precision; ω in rad/s (any shape, > 0)."""
    eps: ComplexArray = eps_inf + 1j * sigma / (omega * EPSILON_0)
    for pole in poles:
        eps = eps - pole.term(omega)
    return eps


# --- dispersion models -----------------------------------------------------------------------


def _require(condition: bool, message: str) -> None:
    if not condition:
        raise ValueError(message)


def drude_poles(omega_p: float, gamma: float) -> tuple[Pole, Pole]:
    """Poles of −ωp²/(ω² + iγω): a real pole at a = −γ and one at a = 0.

    With x = iω the term is ωp²/(x(x − γ)) = (ωp²/γ)/(x − γ) − (ωp²/γ)/x; each real pole counts
    twice, so c = ∓ωp²/(2γ).
    """
    _require(math.isfinite(omega_p), f"omega_p must be a finite number, got {omega_p}")
    _require(
        math.isfinite(gamma) and gamma > 0,
        f"gamma must be > 0, got {gamma:g}: a lossless Drude term has a double pole at ω = 0, "
        "which the pole form cannot hold; use a small positive gamma",
    )
    k = omega_p * omega_p / (2.0 * gamma)
    return Pole(a=complex(-gamma, 0.0), c=complex(-k, 0.0)), Pole(a=0j, c=complex(k, 0.0))


# How close to critical damping an oscillator may come: |1 − γ²/(4ω0²)| below this is refused.
# The coefficients grow as ω0/ω_d; at this limit the float32 poles of the engine keep about
# four significant digits.
CRITICAL_DAMPING_MARGIN = 1e-6


def lorentz_poles(delta_eps: float, omega_0: float, gamma: float) -> tuple[Pole, ...]:
    """Poles of Δε·ω0²/(ω0² − ω² − iγω).

    With x = iω the denominator is x² − γx + ω0², with roots x± = γ/2 ± √(γ²/4 − ω0²):
    - underdamped (γ < 2ω0): one complex pair, a = −γ/2 − iω_d and c = iΔε·ω0²/(2ω_d) with
      ω_d = √(ω0² − γ²/4);
    - overdamped (γ > 2ω0): two real poles a = −x± with c = ∓Δε·ω0²/(4β), β = √(γ²/4 − ω0²);
    - critically damped (γ = 2ω0): a double pole, which the form cannot hold: refused.
    """
    _require(math.isfinite(delta_eps), f"delta_eps must be a finite number, got {delta_eps}")
    _require(math.isfinite(omega_0) and omega_0 > 0, f"omega_0 must be > 0, got {omega_0:g}")
    _require(math.isfinite(gamma) and gamma >= 0, f"gamma must be ≥ 0, got {gamma:g}")
    discriminant = 1.0 - gamma * gamma / (4.0 * omega_0 * omega_0)  # (ω_d/ω0)², or −(β/ω0)²
    if abs(discriminant) < CRITICAL_DAMPING_MARGIN:
        raise ValueError(
            f"a Lorentz oscillator with gamma = 2·omega_0 ({gamma:g} rad/s) is critically damped: "
            "its double pole cannot be written as simple poles; move gamma away from 2·omega_0 "
            f"by at least a relative {CRITICAL_DAMPING_MARGIN / 2:g}"
        )
    strength = delta_eps * omega_0 * omega_0
    if discriminant > 0:
        omega_d = omega_0 * math.sqrt(discriminant)
        return (Pole(a=complex(-gamma / 2, -omega_d), c=complex(0.0, strength / (2 * omega_d))),)
    beta = omega_0 * math.sqrt(-discriminant)
    k = strength / (4.0 * beta)
    return (
        Pole(a=complex(-(gamma / 2 + beta), 0.0), c=complex(-k, 0.0)),
        Pole(a=complex(-(gamma / 2 - beta), 0.0), c=complex(k, 0.0)),
    )


def debye_poles(delta_eps: float, tau: float) -> tuple[Pole]:
    """Poles of Δε/(1 − iωτ): one real pole at a = −1/τ with c = Δε/(2τ)."""
    _require(math.isfinite(delta_eps), f"delta_eps must be a finite number, got {delta_eps}")
    _require(math.isfinite(tau) and tau > 0, f"tau must be > 0 (seconds), got {tau:g}")
    return (Pole(a=complex(-1.0 / tau, 0.0), c=complex(delta_eps / (2.0 * tau), 0.0)),)
