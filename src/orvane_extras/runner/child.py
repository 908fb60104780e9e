"""The engine process: ``python -P child.py PARENT EXTENSION JSON HDF5 FREQS OUT SCHEME``.

It is run as a script, not as a module of the package, so that it loads only the extension module
(from the file EXTENSION) and none of the package's Python dependencies: it starts in a few
hundredths of a second. It calls `_gencoeffs` once and tells the parent how the call ended by its
exit status:

- 0 (`SUCCEEDED`): the output file is written;
- 1 (`INTERNAL_ERROR`): the engine's own internal-error exit, after its message on standard
  error; the engine ends the process itself, so this module never returns that status;
- 2 (`ENGINE_ERROR`): `_gencoeffs` raised `RuntimeError`: the specification did not load (or the
  output could not be written); the engine's reasons are on standard error;
- 3 (`CHILD_ERROR`): this module failed around the engine (bad arguments, an import error); a
  Python traceback is on standard error.

A child whose parent dies is killed by the kernel (Linux), so no engine outlives its runner.
PARENT is the runner's process id. This module imports only the standard library, so the runner
imports it for the statuses above.
"""

from __future__ import annotations

import importlib.util
import os
import signal
import sys
import traceback
from types import ModuleType

SUCCEEDED = 0
INTERNAL_ERROR = 1
ENGINE_ERROR = 2
CHILD_ERROR = 3

_PR_SET_PDEATHSIG = 1
USAGE = "python -P child.py PARENT EXTENSION JSON HDF5 FREQS OUT SCHEME"
EXTENSION_MODULE = "orvane_extras._isolated_extension"


def _die_with_parent(parent: int) -> None:
    """Asks the kernel for SIGKILL when the parent goes; exits now if it has gone already."""
    if sys.platform.startswith("linux"):
        import ctypes

        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    if os.getppid() != parent:
        os._exit(CHILD_ERROR)


def _load_extension(path: str) -> ModuleType:
    spec = importlib.util.spec_from_file_location(EXTENSION_MODULE, path)
    if spec is None or spec.loader is None:
        raise ImportError(f"no extension module at {path!r}")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main(argv: list[str]) -> int:
    if len(argv) != 7:
        sys.stderr.write(f"usage: {USAGE}\n")
        return CHILD_ERROR
    parent, extension, json_file, hdf5_file, frequency_file, file_out, scheme = argv
    # The engine keeps the interpreter lock for the whole call, so a Python handler would never
    # run; an interrupt sent to this process ends it at once.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    _die_with_parent(int(parent))
    _gencoeffs = _load_extension(extension)._gencoeffs
    try:
        _gencoeffs(json_file, hdf5_file, frequency_file, file_out, int(scheme))
    except RuntimeError:
        return ENGINE_ERROR
    return SUCCEEDED


if __name__ == "__main__":
    try:
        status = main(sys.argv[1:])
    except BaseException:  # noqa: B036 -- whatever went wrong, the parent reads the status
        traceback.print_exc()
        status = CHILD_ERROR
    sys.stdout.flush()
    sys.exit(status)
