"""The one exception of a failed run, and the warning about an input that runs but looks wrong."""

from __future__ import annotations

from collections.abc import Sequence

from orvane_extras.problems import Problem


class GencoeffsError(Exception):
    """A run that did not produce its output file.

    Its message is one line naming the likely cause. The attributes carry the rest:

    - `stage`: "check" (the inputs have errors; no child was started), "engine" (the engine
      process failed), "timeout", "merge" (the groups of several workers could not be merged),
      "output" (the temporary files beside the output could not be written, or the finished
      output could not be renamed onto its path), or "cluster" (a run on a cluster: the packages
      are missing, the scheduler could not be reached, or a task failed on the cluster rather
      than in its engine);
    - `returncode`: the exit status of the failed engine process, or None;
    - `signal`: the number of the signal that ended it, or None;
    - `stderr`: what the engine process wrote to standard error;
    - `stdout`: what it wrote to standard output (the engine's memory warning, for instance);
    - `problems`: the problems that `check` found (the errors, for stage "check");
    - `inputs`: the three input paths of the run;
    - `subdomain`: the subdomain being computed when the process failed, when known.
    """

    def __init__(
        self,
        message: str,
        *,
        stage: str,
        returncode: int | None = None,
        signal: int | None = None,
        stderr: str = "",
        stdout: str = "",
        problems: Sequence[Problem] = (),
        inputs: Sequence[str] = (),
        subdomain: str | None = None,
    ) -> None:
        super().__init__(message)
        self.stage = stage
        self.returncode = returncode
        self.signal = signal
        self.stderr = stderr
        self.stdout = stdout
        self.problems = list(problems)
        self.inputs = tuple(inputs)
        self.subdomain = subdomain

    @property
    def message(self) -> str:
        return str(self.args[0])


class InputWarning(UserWarning):
    """A problem that `check` found in an input which does not stop the run."""
