"""One engine process: started on one input file, with pipes for its standard output, standard
error and progress lines, and killed and reaped on demand."""

from __future__ import annotations

import functools
import importlib.util
import os
import signal
import subprocess
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Protocol

from orvane_extras.runner import child

THREADS_VARIABLE = "ORVANE_THREADS"
PROGRESS_VARIABLE = "ORVANE_PROGRESS_FD"


@dataclass(frozen=True, slots=True)
class EngineCall:
    """The arguments of one `_gencoeffs` call, and the subdomains it computes, in its order."""

    json_file: str
    hdf5_file: str
    frequency_file: str
    file_out: str
    scheme: int
    threads: int
    subdomains: Sequence[str]


class EngineRun(Protocol):
    """What the runner reads of one engine process, whether it ran here or on a cluster worker."""

    @property
    def call(self) -> EngineCall: ...

    @property
    def returncode(self) -> int | None: ...

    @property
    def finished(self) -> Sequence[str]: ...

    @property
    def stdout_text(self) -> str: ...

    @property
    def stderr_text(self) -> str: ...


@functools.cache
def _extension_file() -> str:
    """The file of the extension module beside this package, found without loading it."""
    spec = importlib.util.find_spec(child.EXTENSION_MODULE)
    if spec is None or spec.origin is None:
        raise OSError(f"the extension module {child.EXTENSION_MODULE} is not installed")
    return spec.origin


def _child_environment(progress_fd: int, threads: int) -> dict[str, str]:
    env = dict(os.environ)
    env[THREADS_VARIABLE] = str(threads)
    env[PROGRESS_VARIABLE] = str(progress_fd)
    return env


class EngineProcess:
    """A running child; the owner reads its three pipes (`streams`) until they close."""

    def __init__(self, call: EngineCall) -> None:
        self.call = call
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.finished: list[str] = []  # the subdomains it reported, in order
        self._partial_line = b""
        progress_read, progress_write = os.pipe()
        try:
            self._popen = subprocess.Popen(
                [
                    sys.executable,
                    "-P",  # nothing is imported from the script's own directory
                    child.__file__,
                    str(os.getpid()),
                    _extension_file(),
                    call.json_file,
                    call.hdf5_file,
                    call.frequency_file,
                    call.file_out,
                    str(call.scheme),
                ],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                pass_fds=(progress_write,),
                env=_child_environment(progress_write, call.threads),
                # Out of the terminal's process group: an interrupt reaches the caller, which
                # then kills the child itself.
                process_group=0,
            )
        except BaseException:
            os.close(progress_read)
            raise
        finally:
            os.close(progress_write)
        self.progress_fd = progress_read
        assert self._popen.stdout is not None and self._popen.stderr is not None
        self.stdout_fd = self._popen.stdout.fileno()
        self.stderr_fd = self._popen.stderr.fileno()

    @property
    def pid(self) -> int:
        return self._popen.pid

    @property
    def returncode(self) -> int | None:
        """The exit status, or minus the signal number; None while it runs."""
        return self._popen.returncode

    def streams(self) -> tuple[int, int, int]:
        return (self.stdout_fd, self.stderr_fd, self.progress_fd)

    def take(self, fd: int, data: bytes) -> list[str]:
        """Keeps what arrived on one of its pipes; returns the subdomains newly reported."""
        if fd == self.stdout_fd:
            self.stdout += data
        elif fd == self.stderr_fd:
            self.stderr += data
        else:
            lines = (self._partial_line + data).split(b"\n")
            self._partial_line = lines.pop()
            names = [line.decode("utf-8", "surrogateescape") for line in lines]
            self.finished += names
            return names
        return []

    def wait(self, timeout: float | None) -> int:
        """Reaps the process; raises subprocess.TimeoutExpired when it outlives `timeout`."""
        return self._popen.wait(timeout)

    def stop(self) -> None:
        """Sends SIGKILL if the process still runs, without reaping it or closing its pipes: safe
        from another thread while the owner reads them."""
        self._popen.send_signal(signal.SIGKILL)

    def kill(self) -> None:
        """Kills the process if it still runs, reaps it and closes the pipes."""
        if self._popen.returncode is None:
            try:
                self._popen.kill()
            except ProcessLookupError:
                pass
            self._popen.wait()
        self.close()

    def close(self) -> None:
        for stream in (self._popen.stdout, self._popen.stderr):
            if stream is not None:
                stream.close()
        if self.progress_fd >= 0:
            os.close(self.progress_fd)
            self.progress_fd = -1

    @property
    def stdout_text(self) -> str:
        return self.stdout.decode("utf-8", "replace")

    @property
    def stderr_text(self) -> str:
        return self.stderr.decode("utf-8", "replace")
