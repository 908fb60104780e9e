"""Input files and child-process runs of _gencoeffs for the Python tests."""

from __future__ import annotations

import copy
import json
import pathlib
import subprocess
import sys
from dataclasses import dataclass

import h5py
import numpy as np

from orvane_extras import inputs as oi
from orvane_extras.inputs import layout

INTERNAL_ERROR = "An internal error has occured. Please contact Brevandt support."
LOAD_ERROR = "Error loading simulation specification JSON file.\n"
RUN_ERROR = "Error generating permittivity distribution."

# The default device: an empty 3 x 3 x 3 grid of unit cells from the origin at one frequency.
# The tests' expected values are those of the standard averaging, so it asks for that one
# (the builder's default is the exact geometry).
DEFAULT_GRID = oi.Grid.uniform((0, 0, 0), (3, 3, 3), cells=3)
_BASE_DOCUMENT = oi.Simulation(
    grid=DEFAULT_GRID, frequencies=[2e14], averaging=oi.Averaging.standard()
).spec_document()


def base_spec() -> dict:
    """The specification of the default device, as a dict to change."""
    return copy.deepcopy(_BASE_DOCUMENT)


def axis(*values: float) -> np.ndarray:
    return np.array(values, dtype=np.float32)


@dataclass
class Scenario:
    """The four paths of one run in a temporary directory."""

    root: pathlib.Path

    @property
    def spec(self) -> pathlib.Path:
        return self.root / "spec.json"

    @property
    def input(self) -> pathlib.Path:
        return self.root / "input.h5"

    @property
    def freqs(self) -> pathlib.Path:
        return self.root / "freqs.h5"

    @property
    def out(self) -> pathlib.Path:
        return self.root / "out.h5"

    def write_spec(self, spec: dict | str) -> None:
        self.spec.write_text(spec if isinstance(spec, str) else json.dumps(spec))

    def write_input(self, grid=None, subdomains=None) -> h5py.File:
        """Writes the grid and subdomain table as given, consistent or not; returns the file,
        still open for additions."""
        grid = grid if grid is not None else [a.boundaries for a in DEFAULT_GRID.axes]
        subdomains = subdomains if subdomains is not None else oi.split().resolve(DEFAULT_GRID)
        f = h5py.File(self.input, "w")
        layout.write_grid(f, grid)
        layout.write_subdomains(f, subdomains)
        return f

    def write_freqs(self, freqs=(2e14,)) -> None:
        layout.write_frequencies(self.freqs, freqs)

    def write_simulation(self, simulation: oi.Simulation) -> None:
        """Writes the three input files of a builder simulation (at the same paths)."""
        files = simulation.write(self.root)
        assert files == oi.InputFiles(self.spec, self.input, self.freqs)

    def prepare(self, spec=None, grid=None, subdomains=None, freqs=(2e14,)) -> None:
        self.write_spec(spec if spec is not None else base_spec())
        self.write_input(grid, subdomains).close()
        self.write_freqs(freqs)

    def run(self, scheme: int = 1) -> subprocess.CompletedProcess:
        return run_entry(str(self.spec), str(self.input), str(self.freqs), str(self.out), scheme)


def run_entry(*args) -> subprocess.CompletedProcess:
    """Calls _gencoeffs in a child process; a RuntimeError becomes exit status 7."""
    code = (
        "import sys\n"
        "from orvane_extras._isolated_extension import _gencoeffs\n"
        "try:\n"
        f"    _gencoeffs(*{args!r})\n"
        "except RuntimeError as e:\n"
        "    sys.stdout.write('RuntimeError: ' + str(e))\n"
        "    sys.exit(7)\n"
    )
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)


def write_custom_data(f: h5py.File, box_range, istr=(0,)) -> None:
    """A "custom_medium" group with uniform data (eps_inf 3) over the cell box `box_range`
    (x0, x1, y0, y1, z0, z1) for each structure index in `istr`."""
    g = f.create_group("custom_medium")
    g["istr_ind"] = np.array(istr, np.int32)
    cells = int(np.prod([box_range[2 * a + 1] - box_range[2 * a] for a in range(3)]))
    for k in sorted(set(istr)):
        c = g.create_group(f"custom_{k:04d}")
        c["inds_range"] = np.array(box_range, np.uint32)
        c["eps_inf"] = np.full(3 * cells, 3.0, np.float32)
        c["sigma"] = np.zeros(3 * cells, np.float32)
        c["subpixel"] = np.ones(3, np.uint8)
        c["subpixel_identifier"] = np.zeros(1, np.uint32)
        c["dispersive"] = np.zeros(3, np.uint8)


def make_sparse(f: h5py.File, path: str) -> None:
    """Replaces the dataset at `path` by one of 10^9 float32 values whose chunks are never
    written: the file stays a few kilobytes while the dataset claims 4 GB."""
    if path in f:
        del f[path]
    f.create_dataset(path, shape=(10**9,), chunks=(1024,), dtype="f4")


def read_output(path: pathlib.Path) -> dict[str, tuple[np.ndarray, np.ndarray]]:
    with h5py.File(path, "r") as f:
        return {name: (f[name]["eps"][()], f[name]["mu"][()]) for name in f}


def vacuum(shape) -> np.ndarray:
    """Identity tensors of the given leading shape, as 9 complex values."""
    v = np.zeros(tuple(shape) + (9,), dtype=np.complex64)
    v[..., [0, 4, 8]] = 1
    return v


def entry(geometry: oi.Geometry, mat_index, str_index=0, **extra) -> dict:
    """The "struct_list" entry of a geometry with the given indices and further keys."""
    return {**geometry.to_json(), "mat_index": mat_index, "str_index": str_index, **extra}


def box(center, span, mat_index, str_index=0, **extra) -> dict:
    return entry(oi.Box(center, span), mat_index, str_index, **extra)


def slab(lo, hi, mat_index, str_index=0, **extra) -> dict:
    """A box from lo to hi; None on an axis means unbounded (a span of 1000 about the origin)."""
    center, span = [], []
    for a, b in zip(lo, hi, strict=False):
        a = -500.0 if a is None else a
        b = 500.0 if b is None else b
        center.append((a + b) / 2)
        span.append(b - a)
    return box(center, span, mat_index, str_index, **extra)


def sphere(center, radius, mat_index, str_index=0, **extra) -> dict:
    return entry(oi.Sphere(center, radius), mat_index, str_index, **extra)


def dielectric(eps, sigma=0.0, poles=None) -> dict:
    """A "Medium" entry; `poles` as the JSON has them, one list of [a_re, a_im, c_re, c_im]
    per component."""
    poles = poles if poles is not None else [[], [], []]
    return oi.Medium(permittivity=eps, conductivity=sigma, poles=poles).to_json()


def uniform_axis(lo, hi, cells) -> np.ndarray:
    return np.array(oi.Axis.uniform(lo, hi, cells).boundaries)


def diagonal(eps: np.ndarray) -> np.ndarray:
    """The three diagonal elements of tensors stored as 9 values."""
    return eps[..., [0, 4, 8]]


# --- scenes on a cube of uniform cells --------------------------------------------------------

FREQ = 2e14
# A metal-like medium at FREQ, which "VolumetricAveraging" mixes linearly with what surrounds it:
# eps = 1 + share * (drude_permittivity() - 1), so a run in vacuum shows every component's share.
DRUDE = dielectric(1.0, 0.0, [[[-1e13, 0, -5e16, 0]]] * 3)
VOLUMETRIC = {"metal": oi.MetalMethod(type="VolumetricAveraging").to_json()}


def drude_permittivity(f=FREQ):
    w = float(np.float32(6.283185307179586 * float(np.float32(f))))
    a, c = complex(-1e13, 0), complex(-5e16, 0)
    return 1 - (c / complex(a.real, a.imag + w) + np.conj(c) / complex(a.real, w - a.imag))


def drude_shares(eps: np.ndarray) -> np.ndarray:
    """The share of DRUDE per cell and diagonal component, from eps values of one frequency."""
    return ((diagonal(eps) - 1) / (drude_permittivity() - 1)).real


def cube_spec(structures, media, extent, methods=None, **top) -> dict:
    """A specification over the cube [0, extent]^3."""
    spec = base_spec()
    spec["simulation_bounds"] = [[0, 0, 0], [extent] * 3]
    spec["medium_list"] = media
    spec["struct_list"] = structures
    if methods:
        spec["subpixel_method"].update(methods)
    spec.update(top)
    return spec


def run_cube(path: pathlib.Path, spec: dict, scheme: int, n: int, subdomains=None, freqs=(FREQ,)):
    """Runs `spec` (over a cube from the origin) on n uniform cells per axis; returns the output."""
    path.mkdir(parents=True, exist_ok=True)
    extent = spec["simulation_bounds"][1][0]
    s = Scenario(path)
    s.prepare(
        spec=spec,
        grid=[uniform_axis(0, extent, n)] * 3,
        subdomains=subdomains or {"all": [0, n, 0, n, 0, n]},
        freqs=freqs,
    )
    result = s.run(scheme)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return read_output(s.out)
