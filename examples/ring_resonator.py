"""The bundled ring resonator through the Python interface: build, check, run, look.

`orvane-gencoeffs example DIR` does the same from the command line.
"""

import argparse
import pathlib
import sys

import orvane_extras
from orvane_extras import viewing
from orvane_extras.example import device


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("directory", type=pathlib.Path, nargs="?", default=pathlib.Path("out"))
    args = parser.parse_args()

    files = device().write(args.directory)  # spec.json, input.h5, freqs.h5
    for problem in orvane_extras.check(*files):
        print(problem)
    output = args.directory / "coefficients.h5"
    try:
        orvane_extras.run(*files, output, workers=2, progress=True)
    except orvane_extras.GencoeffsError as e:  # the engine ran in child processes: we are fine
        print(f"the run failed: {e}", file=sys.stderr)
        return 1
    print(viewing.format_summary(viewing.summary(output, files.hdf5)))
    picture = viewing.show(output, files.hdf5, axis="z", at=0.1, spec=files.spec)
    print(f"a slice through the silicon layer: {picture}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
