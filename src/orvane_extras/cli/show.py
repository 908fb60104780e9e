"""`show OUT --grid HDF5`: a slice of the coefficients as a PNG picture."""

from __future__ import annotations

import click

from orvane_extras.cli._common import existing_file, fail
from orvane_extras.viewing.components import COMPONENTS, PARTS

SHORT = "Draw a slice of an output as a PNG picture."


def _size(text: str) -> tuple[int, int]:
    width, sep, height = text.lower().partition("x")
    if not (sep and width.isdigit() and height.isdigit() and int(width) > 0 and int(height) > 0):
        raise click.BadParameter(f"{text!r} is not WIDTHxHEIGHT in pixels, such as 800x600")
    return int(width), int(height)


@click.command(short_help=SHORT)
@click.argument("output", metavar="OUT", type=existing_file)
@click.option(
    "--grid",
    "grid",
    metavar="HDF5",
    type=existing_file,
    required=True,
    help="The run's grid and subdomain file.",
)
@click.option("--subdomain", metavar="NAME", help="Only this subdomain (default: all, stitched).")
@click.option(
    "--component",
    type=click.Choice(COMPONENTS),
    default="xx",
    show_default=True,
    help="Tensor element: its row sets its position on the Yee grid.",
)
@click.option("--mu", is_flag=True, help="The permeability µ instead of the permittivity ε.")
@click.option(
    "--freq",
    metavar="K",
    type=click.IntRange(min=0),
    default=0,
    show_default=True,
    help="Index of the frequency, in the frequency file's order.",
)
@click.option(
    "--axis",
    type=click.Choice(("x", "y", "z")),
    default="z",
    show_default=True,
    help="The axis normal to the slice.",
)
@click.option("--at", "at", metavar="COORD", type=float, help="Slice coordinate in µm.")
@click.option("--index", metavar="I", type=click.IntRange(min=0), help="Slice grid index.")
@click.option(
    "--part",
    type=click.Choice(PARTS),
    default="re",
    show_default=True,
    help="Real part, imaginary part or modulus.",
)
@click.option(
    "--spec",
    metavar="JSON",
    type=existing_file,
    help="Draw the outlines of the structures of this specification.",
)
@click.option(
    "-o",
    "--output-png",
    "png",
    metavar="PNG",
    type=click.Path(dir_okay=False, writable=True),
    help="Picture to write (default: beside OUT, named after the slice).",
)
@click.option(
    "--size",
    metavar="WxH",
    default="800x600",
    show_default=True,
    help="Picture size in pixels.",
)
def show(
    output: str,
    grid: str,
    subdomain: str | None,
    component: str,
    mu: bool,
    freq: int,
    axis: str,
    at: float | None,
    index: int | None,
    part: str,
    spec: str | None,
    png: str | None,
    size: str,
) -> None:
    """Draw a slice of the coefficients in OUT, at the real positions of the component on the
    Yee grid, all subdomains stitched by their spans; print the picture's path.

    The slice is normal to --axis, at --at (the component's nearest position) or --index
    (default: the middle of the grid). PEC (ε = −1e8) has its own colour, named in the legend.
    """
    from orvane_extras import viewing

    if at is not None and index is not None:
        raise click.UsageError("give --at or --index, not both")
    try:
        path = viewing.show(
            output,
            grid,
            subdomain=subdomain,
            component=component,
            mu=mu,
            freq=freq,
            axis=axis,
            at=at,
            index=index,
            part=part,
            spec=spec,
            out=png,
            size=_size(size),
        )
    except (ValueError, OSError) as e:
        fail(str(e))
    click.echo(str(path))
