"""One line that names the likely cause of a failed engine process, from its exit status and
what it wrote to standard error.

The clues, in the order they are looked for:

- a signal: its name, and what usually sends it;
- a load failure (the child's status 2): the engine's own reason lines, quoted: its "Error..."
  lines and the JSON library's "[json.exception...]" lines;
- an HDF5 error trace before the internal-error message: the trace names the call that failed
  (its first frame: open a dataset, a group or a file) and the object (its last frames: "object
  'z' doesn't exist", "file signature not found"); the object is then looked up in the input
  files, where the engine expects it, to say which file lacks which path;
- the engine's own "Error..." lines before the internal-error message, quoted;
- the internal-error message alone: the engine met an inconsistent input, at the subdomain it
  was computing when that is known.
"""

from __future__ import annotations

import re
import signal
from collections.abc import Sequence
from dataclasses import dataclass

import h5py

from orvane_extras.runner import child

INTERNAL_ERROR_MESSAGE = "An internal error has occured. Please contact Brevandt support."
LOAD_FAILURE_LINE = "Error loading simulation specification JSON file."
_MEMORY_WARNING = "getting close to exhausting RAM"

_SIGNAL_CAUSES = {
    signal.SIGKILL: "likely out of memory",
    signal.SIGSEGV: "the engine crashed",
    signal.SIGBUS: "the engine crashed",
    signal.SIGABRT: "the engine aborted",
    signal.SIGFPE: "the engine crashed",
    signal.SIGTERM: "it was stopped from outside",
}


@dataclass(frozen=True, slots=True)
class Inputs:
    json_file: str
    hdf5_file: str
    frequency_file: str


@dataclass(frozen=True, slots=True)
class Failure:
    """What a failed engine process left: its status (minus the signal number for a signal),
    its output streams, the subdomain it was on when that is known, and whether it had finished
    any subdomain before."""

    returncode: int
    stderr: str
    stdout: str
    subdomain: str | None = None
    reported_any: bool = False


def failure_of(
    returncode: int, stderr: str, stdout: str, share: Sequence[str], finished: Sequence[str]
) -> Failure:
    """The failure of a process that computed the subdomains `share`, in order, and reported
    `finished` done.

    The subdomain it was on is known when it had reported an earlier one (it is then the first
    of `share` not reported), or when `share` is that one subdomain and the process got past
    the files it reads first (no load failure, no HDF5 trace).
    """
    done = set(finished)
    current = next((name for name in share if name not in done), None)
    known = bool(finished) or (
        len(share) == 1
        and returncode != child.ENGINE_ERROR
        and find_trace(stderr) is None
        and not reason_lines(stderr)
    )
    return Failure(returncode, stderr, stdout, current if known else None, bool(finished))


def diagnose(failure: Failure, inputs: Inputs) -> str:
    """The one-line message of a `GencoeffsError` for `failure`."""
    if failure.returncode < 0:
        return _signal_message(failure)
    if failure.returncode == child.ENGINE_ERROR:
        return _engine_error_message(failure, inputs)
    if failure.returncode == child.INTERNAL_ERROR and failure.stderr.endswith(
        INTERNAL_ERROR_MESSAGE
    ):
        return _internal_error_message(failure, inputs)
    last = _last_line(failure.stderr)
    if failure.returncode == child.CHILD_ERROR:
        return f"the engine process failed before the engine ran: {last or 'no reason given'}"
    return f"the engine process exited with status {failure.returncode}" + (
        f": {last}" if last else ""
    )


# --- signals -------------------------------------------------------------------------------


def _signal_message(failure: Failure) -> str:
    number = -failure.returncode
    try:
        sig = signal.Signals(number)
        name = sig.name
        cause = _SIGNAL_CAUSES.get(sig)
    except ValueError:
        name, cause = f"signal {number}", None
    if number == signal.SIGKILL and _MEMORY_WARNING in failure.stdout:
        cause = "out of memory: the engine had warned that memory was running low"
    text = f"the engine process was killed by {name}"
    if cause:
        text += f", {cause}"
    return text + _at(failure)


def _at(failure: Failure) -> str:
    if failure.subdomain is None:
        return ""
    if failure.reported_any:
        return f", while computing subdomain '{failure.subdomain}'"
    return f", while checking or computing subdomain '{failure.subdomain}'"


# --- load failures ---------------------------------------------------------------------------

_REASON = re.compile(r"^(Error\b|\[json\.exception\.)")


def reason_lines(stderr: str) -> list[str]:
    """The engine's own lines that say why it stopped ("Error: …", the JSON reader's)."""
    lines = [line.strip() for line in stderr.splitlines() if line.strip()]
    return [line for line in lines if _REASON.match(line) and line != LOAD_FAILURE_LINE]


def _engine_error_message(failure: Failure, inputs: Inputs) -> str:
    lines = [line.strip() for line in failure.stderr.splitlines() if line.strip()]
    reasons = reason_lines(failure.stderr)
    trace = find_trace(failure.stderr)
    if trace is not None and not reasons:
        reasons = [describe_trace(trace, inputs)]
    if LOAD_FAILURE_LINE in lines:
        head = f"the specification {inputs.json_file} did not load"
    else:
        head = "the engine reported an error"
    if not reasons:
        return head + " (it gave no reason)"
    return f"{head}: " + "".join(_sentence(r) for r in reasons[:-1]) + reasons[-1]


# --- internal errors -------------------------------------------------------------------------


def _internal_error_message(failure: Failure, inputs: Inputs) -> str:
    reasons = reason_lines(failure.stderr.removesuffix(INTERNAL_ERROR_MESSAGE))
    if reasons:
        quoted = "".join(_sentence(r) for r in reasons[:-1]) + reasons[-1].removesuffix(".")
        return f"{quoted} (the engine stopped with its internal error)"
    trace = find_trace(failure.stderr)
    if trace is not None:
        return describe_trace(trace, inputs) + " (the engine stopped with its internal error)"
    return (
        "the engine stopped on an inconsistent input"
        + _at(failure)
        + "; run orvane_extras.check on the three input files to find it"
    )


# --- HDF5 error traces -----------------------------------------------------------------------

_TRACE_HEAD = "HDF5-DIAG: Error detected in HDF5"
_FRAME = re.compile(r"^\s*#\d+: .*? in (\w+)\(\): (.*)$", re.MULTILINE)
_MISSING = re.compile(r"object '([^']*)' doesn't exist")
_FILE_NAME = re.compile(r"name = '([^']*)'")
_FILE_ERROR = re.compile(r"error message = '([^']*)'")
_KINDS = {"H5Dopen2": "dataset", "H5Gopen2": "group", "H5Oopen": "object", "H5Aopen": "attribute"}


@dataclass(frozen=True, slots=True)
class Trace:
    """One HDF5 error trace: the library call that failed (its first frame) and its text."""

    call: str
    text: str


def find_trace(stderr: str) -> Trace | None:
    """The last HDF5 error trace on standard error (the one just before the engine stopped)."""
    start = stderr.rfind(_TRACE_HEAD)
    if start < 0:
        return None
    text = stderr[start:]
    if text.endswith(INTERNAL_ERROR_MESSAGE):
        text = text[: -len(INTERNAL_ERROR_MESSAGE)]
    first = _FRAME.search(text)
    return Trace(first.group(1) if first else "", text)


def describe_trace(trace: Trace, inputs: Inputs) -> str:
    missing = _MISSING.search(trace.text)
    if missing is not None:
        kind = _KINDS.get(trace.call, "object")
        return _missing_object(kind, missing.group(1), inputs)
    if trace.call.startswith("H5Fopen"):
        return _unopened_file(trace, inputs)
    frames = _FRAME.findall(trace.text)
    last = frames[-1][1].strip() if frames else "no detail"
    return f"an HDF5 call failed in the engine ({trace.call or 'unknown call'}: {last})"


def _missing_object(kind: str, name: str, inputs: Inputs) -> str:
    for file, path in _expected_places(name, inputs):
        if _is_absent(file, path):
            return f"{kind} '{path}' is missing from {file}"
    return f"the engine found no {kind} '{name}' in its input files"


def _expected_places(name: str, inputs: Inputs) -> list[tuple[str, str]]:
    """Where the engine reads an object of this name, most specific first."""
    fixed = {
        "frequency": [(inputs.frequency_file, "/frequency")],
        "freqs": [(inputs.frequency_file, "/frequency/freqs")],
        "grid": [(inputs.hdf5_file, "/grid")],
        "x": [(inputs.hdf5_file, "/grid/x")],
        "y": [(inputs.hdf5_file, "/grid/y")],
        "z": [(inputs.hdf5_file, "/grid/z")],
        "subdomains": [(inputs.hdf5_file, "/subdomains")],
    }
    if name in fixed:
        return fixed[name]
    # A member of each subdomain's group or of a custom medium's group.
    return [(inputs.hdf5_file, f"{group}/{name}") for group in _member_groups(inputs.hdf5_file)]


def _member_groups(hdf5_file: str) -> list[str]:
    try:
        with h5py.File(hdf5_file, "r") as f:
            groups: list[str] = []
            for parent in ("subdomains", "custom_medium"):
                table = f.get(parent)
                if isinstance(table, h5py.Group):
                    groups += [
                        f"/{parent}/{member}"
                        for member in sorted(table)
                        if isinstance(table.get(member), h5py.Group)
                    ]
            return groups
    except OSError:
        return []


def _is_absent(file: str, path: str) -> bool:
    try:
        with h5py.File(file, "r") as f:
            return path not in f
    except OSError:
        return False


def _unopened_file(trace: Trace, inputs: Inputs) -> str:
    named = _FILE_NAME.search(trace.text)
    reason = _FILE_ERROR.search(trace.text)
    if named is not None:
        why = reason.group(1) if reason else "unknown reason"
        return f"the engine could not open the HDF5 file {named.group(1)} ({why})"
    for file in _hdf5_inputs(inputs):
        if not _is_hdf5(file):
            return f"{file} is not an HDF5 file"
    return "the engine could not open one of its HDF5 files"


def _hdf5_inputs(inputs: Inputs) -> Sequence[str]:
    return (inputs.hdf5_file, inputs.frequency_file)


def _is_hdf5(file: str) -> bool:
    try:
        return bool(h5py.is_hdf5(file))
    except OSError:
        return False


def _sentence(line: str) -> str:
    """A quoted line followed by others: its own full stop gives way to the separator."""
    return (line[:-1] if line.endswith(".") else line) + "; "


def _last_line(text: str) -> str:
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""
