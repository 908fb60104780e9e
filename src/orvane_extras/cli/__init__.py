"""The command line, `orvane-gencoeffs`: check, run, show, summary and example.

Each command parses its arguments, calls the package, and prints; the work itself is done by
`orvane_extras.check`, `orvane_extras.run`, `orvane_extras.viewing` and `orvane_extras.example`.
"""

from __future__ import annotations

import click

from orvane_extras.cli.check import check
from orvane_extras.cli.example import example
from orvane_extras.cli.run import run
from orvane_extras.cli.show import show
from orvane_extras.cli.summary import summary


@click.group(context_settings={"help_option_names": ["-h", "--help"], "max_content_width": 100})
@click.version_option(package_name="orvane_extras", message="%(prog)s %(version)s")
def main() -> None:
    """Material coefficients of an FDTD simulation: check the three input files, compute the
    coefficients, and look at them.

    Lengths are in micrometres, frequencies in hertz. Run `orvane-gencoeffs example` to see
    every command at work on a bundled device.
    """


for command in (check, run, show, summary, example):
    main.add_command(command)

__all__ = ["main"]
