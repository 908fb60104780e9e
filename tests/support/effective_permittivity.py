"""The static effective permittivity eps_eff,xx of a periodic unit cell as the Yee operator sees
it, from per-cell permittivity tensors, and the reference tensors of a lattice of spheres.

The potential phi lives on the primal nodes of n^3 periodic cells; E_j = -(phi(next) - phi)/h
+ E0_j on the edges, with E0 = (1, 0, 0); D = M E with

    D_j = eps_jj E_j + sum_{k != j} 1/2 [eps_jk * S_jk(E_k) + S_jk(eps_kj * E_k)],

where S_jk averages the four E_k around the E_j position and eps_jk is that of the cell of the
E_j position. The plain Yee coupling is the first term alone; it is averaged here with its
transpose (S_jk^T = S_kj), which makes M, and so the operator G^T M G of div D = 0, symmetric:
the two agree where the tensor field is smooth, and differ at first order only on the surface
of a discontinuity. The solve is by conjugate gradients, preconditioned by the inverse of the
Laplacian of the mean diagonal permittivity (by FFT). eps_eff = mean of D_x.

`python tests/support/effective_permittivity.py` prints the convergence of a sphere lattice
with the reference tensors, full and diagonal only.
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np

if __package__ in (None, ""):
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from support.exact_shares import Sphere, component_boxes, polarized_tensor  # noqa: E402


def _shift(x, axis, step):
    """x at index i + step along axis (periodic)."""
    return np.roll(x, -step, axis=axis)


def _average(x, j, k):
    """The four values of E_k around each E_j position (E_j at i + e_j/2, E_k at i + e_k/2)."""
    xj = _shift(x, j, 1)
    return 0.25 * (x + xj + _shift(x, k, -1) + _shift(xj, k, -1))


def _as_tensors(eps):
    eps = np.asarray(eps)
    if np.iscomplexobj(eps):
        if np.abs(eps.imag).max() > 0:
            raise ValueError("the static solve takes real permittivities")
        eps = eps.real
    eps = eps.astype(np.float64)
    if eps.shape[-1] == 9:
        eps = eps.reshape(*eps.shape[:-1], 3, 3)
    elif eps.shape[-1] == 3 and eps.ndim == 4:  # the three diagonal elements
        eps = eps[..., None] * np.eye(3)
    if eps.shape[-2:] != (3, 3) or eps.ndim != 5 or len(set(eps.shape[:3])) != 1:
        raise ValueError(f"expected (n, n, n, 3, 3), (n, n, n, 9) or (n, n, n, 3), got {eps.shape}")
    return eps


def _material(eps):
    """The map E -> D (three arrays (n, n, n) each) of the symmetrised Yee coupling."""
    coupled = [(j, k) for j in range(3) for k in range(3) if j != k and np.any(eps[..., j, k])]

    def apply(e):
        d = [eps[..., j, j] * e[j] for j in range(3)]
        for j, k in coupled:
            d[j] = d[j] + 0.5 * (eps[..., j, k] * _average(e[k], j, k))
            d[k] = d[k] + 0.5 * _average(eps[..., j, k] * e[j], k, j)
        return d

    return apply


def _gradient(phi):
    return [_shift(phi, j, 1) - phi for j in range(3)]


def _minus_divergence(d):
    return sum(_shift(d[j], j, -1) - d[j] for j in range(3))


def effective_permittivity(eps, rtol: float = 1e-11, maxiter: int = 5000) -> float:
    """eps_eff,xx of the periodic cell of per-cell tensors `eps` ((n, n, n, 3, 3), (n, n, n, 9)
    as in the output file, or the diagonal (n, n, n, 3)). CG stops at a residual `rtol` of the
    right-hand side, which keeps eps_eff to ~1e-9 relative (it is quadratic in the error)."""
    eps = _as_tensors(eps)
    n = eps.shape[0]
    material = _material(eps)
    e0 = [np.ones((n,) * 3), np.zeros((n,) * 3), np.zeros((n,) * 3)]

    def operator(phi):
        return _minus_divergence(material(_gradient(phi)))

    k = np.fft.fftfreq(n)
    symbol = sum(
        (4 * np.sin(np.pi * k) ** 2).reshape([-1 if a == b else 1 for b in range(3)])
        for a in range(3)
    ) * np.mean(np.trace(eps, axis1=-2, axis2=-1) / 3)
    symbol[0, 0, 0] = np.inf

    def precondition(r):
        return np.fft.ifftn(np.fft.fftn(r) / symbol).real

    b = _minus_divergence(material(e0))  # G^T M (E0 - G phi) = 0
    phi = np.zeros_like(b)
    r = b.copy()
    z = precondition(r)
    p = z.copy()
    rz = np.vdot(r, z)
    norm_b = np.linalg.norm(b)
    for _ in range(maxiter):
        if norm_b == 0 or np.linalg.norm(r) <= rtol * norm_b:
            break
        q = operator(p)
        alpha = rz / np.vdot(p, q)
        if not alpha > 0:
            raise ValueError("the coupling is not positive definite")
        phi += alpha * p
        r -= alpha * q
        z = precondition(r)
        rz_new = np.vdot(r, z)
        p = z + (rz_new / rz) * p
        rz = rz_new
    else:
        raise RuntimeError(f"CG did not reach {rtol} in {maxiter} iterations")
    grad = _gradient(phi)
    d = material([e0[j] - grad[j] for j in range(3)])
    return float(d[0].mean())


# --- the reference tensors of a sphere lattice ---------------------------------------------------


def sphere_lattice_tensors(
    n: int,
    radius: float = 0.3,
    center=(0.5, 0.5, 0.5),
    eps_in: float = 4.0,
    full: bool = True,
    box_normals: bool = False,
):
    """Per-cell tensors (n, n, n, 3, 3) of a sphere in the unit cell on n cells per axis, each
    E_j row from the exact share of its box and the nearest-surface normal at its position (the
    box-averaged normal with `box_normals`); only eps_jj unless `full`."""
    sphere = Sphere(center, radius)
    eps = np.zeros((n, n, n, 3, 3))
    h = 1.0 / n
    for j in range(3):
        lo, hi = component_boxes(j, n)
        location = 0.5 * (lo + hi)
        share = sphere.contains(location).astype(np.float64)
        distance = np.abs(np.linalg.norm(location - sphere.c, axis=-1) - radius)
        cut = distance <= 0.5 * np.sqrt(3) * h * (1 + 1e-9)
        share[cut] = sphere.share(lo[cut], hi[cut])
        normal = np.zeros(location.shape)
        if box_normals:
            from support.exact_shares import box_normal

            normal[cut] = box_normal(sphere, lo[cut], hi[cut])
        else:
            normal[cut] = sphere.normal(location[cut])
        tensor = polarized_tensor(share, normal, eps_in)
        if full:
            eps[..., j, :] = tensor[..., j, :]
        else:
            eps[..., j, j] = tensor[..., j, j]
    return eps


VARIANTS = {
    "diagonal": dict(full=False),
    "full": dict(full=True),
    "full, box-averaged normal": dict(full=True, box_normals=True),
}


def _convergence(sizes=(10, 20, 40, 80)) -> None:
    import time

    rows = {}
    for name, options in VARIANTS.items():
        for n in sizes:
            start = time.perf_counter()
            rows[name, n] = effective_permittivity(sphere_lattice_tensors(n, **options))
            took = time.perf_counter() - start
            print(f"{name:26} n={n:3d}  eps_eff={rows[name, n]:.9f}  {took:.1f} s", flush=True)
    for name in VARIANTS:
        steps = [rows[name, m] - rows[name, n] for n, m in zip(sizes, sizes[1:], strict=False)]
        orders = [np.log2(abs(a / b)) for a, b in zip(steps, steps[1:], strict=False)]
        print(
            f"{name:26} successive differences {', '.join(f'{d:.2e}' for d in steps)}; "
            f"orders {', '.join(f'{o:.2f}' for o in orders)}"
        )


if __name__ == "__main__":
    _convergence(tuple(int(s) for s in sys.argv[1:]) or (10, 20, 40, 80))
