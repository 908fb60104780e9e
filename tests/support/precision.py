"""How far the engine's float32 evaluation of the pole form may lie from the exact one."""

import numpy as np

EPSILON_0 = 8.854187812800384e-18
U32 = 2.0**-24  # unit roundoff of float32


def engine_bound(eps_inf, sigma, a, c, omega):
    """An upper bound of |engine − exact| for one component at the engine's ω (rad/s).

    The engine rounds ε∞, σ and the real and imaginary parts of every pole's a and c to float32
    (a relative change of at most u = 2^-24 each), evaluates iσ/(ωε0) in double and rounds it to
    float32, sums the pole terms c/(a + iω) and conj(c)/(conj(a) + iω) in double, and rounds the
    real and imaginary parts of the result to float32. Rounding a and c changes a term T by at
    most √2·u·(1 + |a|/|a + iω|)·|T| (first order), so the bound is
    u·(|ε∞| + 2|σ/(ωε0)| + √2·Σ (1 + |a|/|den|)·|T| + √2·|ε|).
    """
    a, c = np.atleast_1d(np.asarray(a, dtype=complex)), np.atleast_1d(np.asarray(c, dtype=complex))
    dens = [a.real + 1j * (a.imag + omega), a.real + 1j * (omega - a.imag)]
    terms = [c / dens[0], np.conj(c) / dens[1]]
    static = sigma / (omega * EPSILON_0)
    eps = eps_inf + 1j * static - sum(np.sum(t) for t in terms)
    spread = sum(
        np.sum((1 + np.abs(a) / np.abs(d)) * np.abs(t)) for d, t in zip(dens, terms, strict=True)
    )
    return U32 * (abs(eps_inf) + 2 * abs(static) + np.sqrt(2) * spread + np.sqrt(2) * abs(eps))
