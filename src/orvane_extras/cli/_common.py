"""What the commands share: their path arguments and how a failure is printed."""

from __future__ import annotations

import sys
from collections.abc import Callable
from typing import Any, NoReturn, TypeVar

import click

from orvane_extras.errors import GencoeffsError

F = TypeVar("F", bound=Callable[..., Any])

STDERR_LINES = 12
"""The last lines of the engine's standard error that a failed run shows."""

existing_file = click.Path(exists=True, dir_okay=False, readable=True)
"""An input file: it must exist (click says so before anything runs)."""


def threads_option(default: int) -> Callable[[F], F]:
    """The `--threads` option of the commands that run the engine."""
    return click.option(
        "--threads",
        type=click.IntRange(0, 1024),
        default=default,
        show_default=True,
        help="Threads of each engine process (0: one per core).",
    )


def fail(message: str, details: list[str] | None = None) -> NoReturn:
    """Ends the command with exit status 1 after `error: message` and its indented details."""
    click.echo(f"error: {message}", err=True)
    for line in details or []:
        click.echo(f"  {line}", err=True)
    sys.exit(1)


def run_failed(error: GencoeffsError) -> NoReturn:
    """Ends the command after a failed run: its cause, then what the error carries."""
    details = [f"stage: {error.stage}"]
    if error.subdomain is not None:
        details.append(f"subdomain: {error.subdomain}")
    if error.returncode is not None:
        details.append(f"exit status: {error.returncode}")
    if error.signal is not None:
        details.append(f"signal: {error.signal}")
    found = [problem for problem in error.problems if problem.is_error]
    if len(found) > 1:  # the message quotes the first one
        details += [str(problem) for problem in found]
    lines = error.stderr.strip().splitlines()
    if lines:
        shown = lines[-STDERR_LINES:]
        skipped = f" (last {len(shown)} of {len(lines)} lines)" if len(shown) < len(lines) else ""
        details.append(f"engine's standard error{skipped}:")
        details += [f"  {line}" for line in shown]
    fail(error.message, details)
