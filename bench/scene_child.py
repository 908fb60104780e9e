"""One engine call measured in a process of its own; started by bench/scenes.py.

    python bench/scene_child.py SPEC HDF5 FREQUENCIES OUT SCHEME FLOOR_REPEATS
        [WARM_SPEC WARM_HDF5 WARM_FREQUENCIES]

The process imports only the extension before the call, so that the peak memory it reports is
the call's own: the resident memory just before the call (VmRSS) and the peak after it. With the
three WARM_ paths it first makes a call on that (small) scene, as a process that has run the
engine before would have: the library code that any call runs is then resident, and the peak is
the measured call's data (the first call of a process also maps about 3 MB of code, which would
count in the peak of a small scene). The peak
is the high-water mark of the process's memory (VmHWM), reset to the current size just before
the call where the kernel allows it; ru_maxrss is not used, because a child's ru_maxrss starts
at the resident size of the parent that started it, which a large scene's builder inflates.

The thread count comes from ORVANE_THREADS in the environment. The engine's stage times are read
from a pipe whose write end is named by ORVANE_STAGE_TIMES_FD (the lines are absent in builds
that do not write them). After the call it measures the I/O floor (the median time h5py takes to
write datasets like the output's into a fresh file beside it) and hashes the output, then prints
one JSON object on standard output.
"""

from __future__ import annotations

import fcntl
import json
import os
import sys
import time
from typing import Any

from orvane_extras._isolated_extension import _gencoeffs

STAGE_VARIABLE = "ORVANE_STAGE_TIMES_FD"
STAGES = ("allocate", "rasterize", "conformal", "cells", "write")
PIPE_CAPACITY = 1 << 20


def status_bytes(field: str) -> int:
    """A memory figure of /proc/self/status ("VmRSS", "VmHWM") in bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def reset_peak() -> None:
    """Sets the high-water mark to the current resident size (Linux 4.0 and later)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def read_all(fd: int) -> str:
    chunks = []
    while chunk := os.read(fd, 65536):
        chunks.append(chunk)
    return b"".join(chunks).decode()


def parse_stage_times(text: str) -> dict[str, float] | None:
    """The load time and each stage's time summed over the subdomains; None without lines."""
    totals = dict.fromkeys(("load", *STAGES), 0.0)
    seen = False
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "load" and len(words) == 2:
            totals["load"] += float(words[1])
            seen = True
        elif words[0] == "subdomain" and len(words) >= 2:
            pairs = words[2:]
            for key, value in zip(pairs[::2], pairs[1::2], strict=True):
                if key in totals:
                    totals[key] += float(value)
            seen = True
        else:
            raise ValueError(f"unexpected stage-time line: {line!r}")
    return totals if seen else None


def measure(spec: str, hdf5: str, frequencies: str, out: str, scheme: int) -> dict[str, Any]:
    read_end, write_end = os.pipe()
    os.set_inheritable(write_end, True)
    try:  # room for every line, since the call is not drained while it runs
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PIPE_CAPACITY)
    except OSError:
        pass
    os.environ[STAGE_VARIABLE] = str(write_end)
    reset_peak()
    before = status_bytes("VmRSS")
    start = time.perf_counter()
    _gencoeffs(spec, hdf5, frequencies, out, scheme)
    seconds = time.perf_counter() - start
    peak = status_bytes("VmHWM")
    os.close(write_end)
    stages = parse_stage_times(read_all(read_end))
    os.close(read_end)
    return {
        "seconds": seconds,
        "rss_before": before,
        "peak_growth": peak - before,
        "stages": stages,
    }


def inspect_output(out: str, floor_repeats: int) -> dict[str, Any]:
    """The digest of the output, the bytes of its largest subdomain and the I/O floor."""
    import hashlib
    import statistics

    import h5py
    import numpy as np

    digest = hashlib.sha256()
    layout: list[tuple[str, dict[str, tuple[tuple[int, ...], str]]]] = []
    with h5py.File(out, "r") as f:
        for name in sorted(f):
            datasets = {}
            for key in ("eps", "mu"):
                ds = f[name][key]
                for k in range(ds.shape[0]):  # one frequency at a time
                    digest.update(memoryview(np.ascontiguousarray(ds[k])).cast("B"))
                datasets[key] = (tuple(ds.shape), ds.dtype.str)
            layout.append((name, datasets))
    largest = max(
        sum(int(np.prod(shape)) * np.dtype(dtype).itemsize for shape, dtype in ds.values())
        for _, ds in layout
    )
    data = {
        (name, key): np.full(shape, 1 + 1j, dtype=dtype)
        for name, ds in layout
        for key, (shape, dtype) in ds.items()
    }
    floor_path = os.path.join(os.path.dirname(os.path.abspath(out)), "io_floor.h5")
    times = []
    for _ in range(floor_repeats):
        start = time.perf_counter()
        with h5py.File(floor_path, "w") as f:
            for (name, key), array in data.items():
                f.require_group(name).create_dataset(key, data=array)
        times.append(time.perf_counter() - start)
        os.remove(floor_path)
    return {
        "digest": digest.hexdigest()[:16],
        "subdomains": len(layout),
        "largest_output_bytes": largest,
        "io_floor": statistics.median(times),
    }


def warm_up(spec: str, hdf5: str, frequencies: str, out: str) -> None:
    scratch = out + ".warm.h5"
    _gencoeffs(spec, hdf5, frequencies, scratch, 1)
    os.remove(scratch)


def main() -> int:
    spec, hdf5, frequencies, out, scheme, floor_repeats = sys.argv[1:7]
    if len(sys.argv) == 10:
        warm_up(*sys.argv[7:10], out)
    result = measure(spec, hdf5, frequencies, out, int(scheme))
    result.update(inspect_output(out, int(floor_repeats)))
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
