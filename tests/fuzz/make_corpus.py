"""Writes the seed corpus of the fuzz targets and the specification target's dictionary.

    python make_corpus.py

- corpus/spec/<scene>.json: the specification of every scene of `scenes.py`, but those of
  HELD_BACK, which go to corpus/held_back/spec/;
- corpus/hdf5/<name>.bin: input files in the HDF5 target's encoding (hdf5_encoding.hpp): the grid,
  subdomain table, frequencies and custom media of the scenes that differ there, and the custom
  medium under the other group names the encoding knows;
- spec.dict: every key and string value of the seeds, with the other names the loader and the
  parser compare against.

The replay tests require every seed to load, so run the tests after regenerating.
"""

from __future__ import annotations

import json
import pathlib
import sys
import tempfile
from collections.abc import Iterator

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import scenes  # noqa: E402

# The order of the slot and type tables of hdf5_encoding.cpp.
TOP_SLOTS = [
    "grid/x",
    "grid/y",
    "grid/z",
    "frequency/freqs",
    "subdomains/a/span_inds",
    "subdomains/b/span_inds",
    "subdomains/c",
    "custom_medium/istr_ind",
    "grid",
]
CUSTOM_GROUPS = ["custom_0000", "custom_0001", "custom_0007", "custom_12345"]
CUSTOM_NAMES = (
    ["inds_range", "eps_inf", "sigma", "subpixel", "subpixel_identifier", "dispersive"]
    + [f"pole_{p}_{c}" for c in "xyz" for p in ("ar", "ai", "cr", "ci")]
    + ["modulation_frequency"]
    + [f"{q}_modulate_{p}_{c}" for c in "xyz" for q, p in (("eps", "amp"), ("eps", "phi"),
                                                              ("sigma", "amp"), ("sigma", "phi"))]
    + ["nonlinear_spec_numiters"]
    + [f"nonlinear_spec_{k}" for k in ("freq0_set", "freq0", "n0_set", "n0", "chi3", "n2",
                                         "beta", "tau", "sigma", "e_e", "e_h", "c_e", "c_h")]
    + ["clamp_sides"]
)  # fmt: skip
SLOTS = TOP_SLOTS + [f"custom_medium/{g}/{n}" for g in CUSTOM_GROUPS for n in CUSTOM_NAMES]
TYPES = {
    np.dtype("int8"): 0,
    np.dtype("uint8"): 1,
    np.dtype("int16"): 2,
    np.dtype("uint16"): 3,
    np.dtype("int32"): 4,
    np.dtype("uint32"): 5,
    np.dtype("int64"): 6,
    np.dtype("uint64"): 7,
    np.dtype("float32"): 8,
    np.dtype("float64"): 9,
    np.dtype("bool"): 13,  # h5py's booleans are an enumeration over int8
}
MAX_ELEMENTS = 4096

# Scenes whose seeds lead the fuzzer within a bounded run to faults that are known and open (see
# regressions/README.md); tools/fuzz.sh adds them with ORVANE_FUZZ_HELD_BACK=1.
HELD_BACK: set[str] = set()

# Names the loader and the parser compare against that no seed holds.
EXTRA_WORDS = [
    "Infinity", "Sphere", "Cylinder", "TriangleMesh", "PolySlab", "ClipOperation",
    "GeometryGroup", "Transformed", "union", "intersection", "difference",
    "symmetric_difference", "top", "middle", "bottom", "x", "y", "z", "2dmaterial",
    "normal_axis", "Medium", "LossyMetal", "PEC", "PMC", "Custom", "Anisotropic",
    "FullyAnisotropic", "penetrable", "nonlinear_spec", "numiters", "freq0_set", "freq0",
    "n0_set", "n0", "chi3", "n2", "beta", "tau", "sigma", "e_e", "e_h", "c_e", "c_h",
    "Staircasing", "PolarizedAveraging", "ContourPathAveraging", "VolumetricAveraging",
    "HeuristicPECStaircasing", "PECConformal", "SurfaceImpedance",
    "staircase_normal_component", "edge_singularity_correction", "TFSF", "FixedAngleSpec",
    "+", "-", "dilation", "sidewall_angle", "reference_plane", "axis", "public_str_index",
]  # fmt: skip


def dims_of(n: int) -> list[int]:
    """Extents of at most 255 each whose product is n (rank at most 3)."""
    if n <= 255:
        return [n]
    for a in range(2, 256):
        if n % a == 0 and n // a <= 255:
            return [a, n // a]
    raise ValueError(f"{n} values do not fit the encoding's extents")


def record(slot: str, values: np.ndarray) -> bytes:
    values = np.asarray(values)
    flat = values.reshape(-1)
    assert flat.size <= MAX_ELEMENTS, slot
    dims = [] if values.ndim == 0 else dims_of(flat.size)
    head = bytes([SLOTS.index(slot), TYPES[values.dtype], len(dims), *dims])
    return head + flat.astype(values.dtype.newbyteorder("<")).tobytes()


def datasets(path: pathlib.Path) -> Iterator[tuple[str, np.ndarray]]:
    with h5py.File(path, "r") as f:
        found: list[tuple[str, np.ndarray]] = []
        f.visititems(
            lambda name, obj: (
                found.append((name, obj[()])) if isinstance(obj, h5py.Dataset) else None
            )
        )
    yield from found


def encoded(files: list[pathlib.Path], rename: dict[str, str] | None = None) -> bytes:
    """The encoding of the datasets of `files`, with the subdomains named "a" and "b" and the
    custom-medium groups renamed by `rename`."""
    out = b""
    subdomain_names: dict[str, str] = {}
    for path in files:
        for name, values in datasets(path):
            parts = name.split("/")
            if parts[0] == "subdomains":
                parts[1] = subdomain_names.setdefault(parts[1], "ab"[len(subdomain_names)])
            if parts[0] == "custom_medium" and len(parts) == 3 and rename:
                parts[1] = rename.get(parts[1], parts[1])
            if parts[-1] == "istr_ind" and rename:
                values = np.array([int(rename[f"custom_{k:04d}"][7:]) for k in values], np.int32)
            out += record("/".join(parts), values)
    return out


def words(value: object) -> Iterator[str]:
    if isinstance(value, dict):
        for k, v in value.items():
            yield k
            yield from words(v)
    elif isinstance(value, list):
        for v in value:
            yield from words(v)
    elif isinstance(value, str):
        yield value


def dictionary_entry(word: str) -> str:
    """The word as it stands in the JSON (quoted), written as a libFuzzer dictionary entry."""
    token = json.dumps(word).encode()
    escaped = "".join(
        "\\" + chr(b) if chr(b) in '"\\' else chr(b) if 32 <= b < 127 else f"\\x{b:02x}"
        for b in token
    )
    return f'"{escaped}"'


def main() -> None:
    spec_dir, hdf5_dir = HERE / "corpus" / "spec", HERE / "corpus" / "hdf5"
    held_back_dir = HERE / "corpus" / "held_back" / "spec"
    for d in (spec_dir, hdf5_dir, held_back_dir):
        d.mkdir(parents=True, exist_ok=True)
        for old in d.iterdir():
            old.unlink()
    all_words: set[str] = set(EXTRA_WORDS)
    with tempfile.TemporaryDirectory() as tmp:
        for name, simulation in scenes.scenes().items():
            document = simulation.spec_document()
            target = held_back_dir if name in HELD_BACK else spec_dir
            (target / f"{name}.json").write_text(json.dumps(document, allow_nan=False))
            all_words.update(words(document))
            if name in ("box", "settings", "custom_medium"):
                files = simulation.write(pathlib.Path(tmp) / name)
                both = [files.hdf5, files.frequencies]
                (hdf5_dir / f"{name}.bin").write_bytes(encoded(both))
                if name == "custom_medium":
                    for group in CUSTOM_GROUPS[1:]:
                        data = encoded(both, {"custom_0000": group})
                        (hdf5_dir / f"{name}_{group[7:]}.bin").write_bytes(data)
    lines = sorted(dictionary_entry(w) for w in all_words)
    (HERE / "spec.dict").write_text(
        "# Keys, type names and other strings of the specification, quoted as in the JSON.\n"
        + "\n".join(lines)
        + "\n"
    )


if __name__ == "__main__":
    main()
