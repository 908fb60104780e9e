"""`example [DIR]`: the bundled device from input files to pictures."""

from __future__ import annotations

import time
from pathlib import Path

import click

from orvane_extras.cli._common import fail, run_failed, threads_option

SHORT = "Run the bundled device, from input files to pictures."


@click.command(short_help=SHORT)
@click.argument(
    "directory",
    metavar="DIR",
    type=click.Path(file_okay=False, writable=True, path_type=Path),
    default=Path("orvane-example"),
)
@threads_option(default=2)
@click.option(
    "--workers",
    type=click.IntRange(min=0),
    default=2,
    show_default=True,
    help="Engine processes (the example has two subdomains).",
)
def example(directory: Path, threads: int, workers: int) -> None:
    """Build the bundled device (a silicon ring resonator beside a bus waveguide on silica,
    with a gold pad, a PEC contact and a silicon nitride bead), write its input files into DIR
    (default: ./orvane-example), compute its coefficients, and draw slices of ε as PNG files.
    """
    from orvane_extras import example as device_example
    from orvane_extras import viewing
    from orvane_extras.errors import GencoeffsError
    from orvane_extras.runner import run as run_engine
    from orvane_extras.runner.report import RunReport

    sim = device_example.device()
    try:
        directory.mkdir(parents=True, exist_ok=True)
        files = sim.write(directory)
    except OSError as e:
        fail(f"the input files were not written into {directory}: {e.strerror or e}")
    nx, ny, nz = sim.grid.cells
    parts = len(sim.subdomain_spans())
    click.echo(f"inputs: {files.spec}, {files.hdf5}, {files.frequencies}")
    click.echo(f"computing {nx * ny * nz:,} cells ({nx} × {ny} × {nz}) in {parts} subdomains …")
    output = directory / "coefficients.h5"
    started = time.monotonic()
    try:
        run_engine(*files, output, threads=threads, workers=workers, progress=True)
    except GencoeffsError as e:
        run_failed(e)
    click.echo(RunReport.of(files.hdf5, output, time.monotonic() - started))
    click.echo("pictures:")
    for plane in device_example.SLICES:
        png = directory / f"eps_{plane.component}_{plane.axis}{plane.at:+.2f}.png"
        try:
            viewing.show(
                output,
                files.hdf5,
                component=plane.component,
                axis=plane.axis,
                at=plane.at,
                spec=files.spec,
                out=png,
            )
        except (ValueError, OSError) as e:
            fail(f"the picture {png} was not drawn: {e}")
        click.echo(
            f"  {png}: Re ε_{plane.component} at {plane.axis} = {plane.at:g} µm, {plane.what}"
        )
