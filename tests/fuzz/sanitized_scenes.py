"""Runs every scene of `scenes.py` through a sanitized build of the extension module.

    python sanitized_scenes.py EXTENSION [--preload LIBS] [--jobs N]

Each scene is written into a temporary directory and run by the runner's child script in an
interpreter of its own whose LD_PRELOAD is LIBS (the sanitizer runtime and the C++ library that
an uninstrumented interpreter needs before it loads an instrumented module); the sanitizer
options come from the environment. A scene passes when its child ends with status 0 and leaves
an output with both subdomains. Prints one line per scene and a summary; exits 1 when any failed.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import h5py

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import scenes  # noqa: E402

CHILD = HERE.parents[1] / "src" / "orvane_extras" / "runner" / "child.py"


def run_scene(
    name: str, index: int, extension: str, preload: str, root: pathlib.Path
) -> tuple[str, bool, float, str]:
    simulation = scenes.scenes()[name]
    files = simulation.write(root / name)
    out = root / name / "out.h5"
    scheme = index % 3  # every scheme over the scenes
    env = dict(os.environ, LD_PRELOAD=preload, ORVANE_THREADS="2")
    start = time.monotonic()
    result = subprocess.run(
        [sys.executable, "-P", str(CHILD), str(os.getpid()), extension]
        + [str(files.spec), str(files.hdf5), str(files.frequencies), str(out), str(scheme)],
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )
    seconds = time.monotonic() - start
    ok = result.returncode == 0 and out.exists()
    if ok:
        with h5py.File(out, "r") as f:
            ok = sorted(f.keys()) == sorted(simulation.subdomain_spans())
    report = "" if ok else f"status {result.returncode}\n{result.stderr}{result.stdout}"
    return name, ok, seconds, report


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("extension")
    parser.add_argument("--preload", default="")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    names = list(scenes.scenes())
    with tempfile.TemporaryDirectory(prefix="orvane-sanitized-") as tmp:
        root = pathlib.Path(tmp)
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [
                pool.submit(run_scene, n, i, args.extension, args.preload, root)
                for i, n in enumerate(names)
            ]
            results = [f.result() for f in futures]
    failed = 0
    for name, ok, seconds, report in results:
        print(f"  {'ok  ' if ok else 'FAIL'} {name} ({seconds:.1f} s)")
        if not ok:
            failed += 1
            print(report, file=sys.stderr)
    print(f"sanitized: {len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
