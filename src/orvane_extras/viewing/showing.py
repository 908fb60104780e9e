"""`show`: one plane of one component of an output, as a PNG."""

from __future__ import annotations

import math
from pathlib import Path

from orvane_extras.viewing import files
from orvane_extras.viewing.files import PathLike
from orvane_extras.viewing.outlines import structure_outlines
from orvane_extras.viewing.picture import layout_scale, plot_box, render
from orvane_extras.viewing.slicing import Slice, take_slice


def default_path(output: PathLike, s: Slice) -> Path:
    """Beside the output, named from what it shows:
    <output>_<eps|mu>_<component>_<part>_<axis><index>[_<subdomain>]_f<freq>.png"""
    out = Path(output)
    where = f"_{s.subdomain}" if s.subdomain is not None else ""
    name = (
        f"{out.stem}_{'mu' if s.mu else 'eps'}_{s.component.name}_{s.part}_{s.axis}{s.index}"
        f"{where}_f{s.frequency}.png"
    )
    return out.with_name(name)


def show(
    output: PathLike,
    grid: PathLike,
    *,
    subdomain: str | None = None,
    component: str = "xx",
    mu: bool = False,
    freq: int = 0,
    axis: str = "z",
    at: float | None = None,
    index: int | None = None,
    part: str = "re",
    spec: PathLike | None = None,
    out: PathLike | None = None,
    size: tuple[int, int] = (800, 600),
) -> Path:
    """Writes a PNG of `size` (width, height) pixels of one plane of ε (or µ with `mu`) and
    returns its path (`out`, or a name beside the output from the component and plane).

    The plane is normal to `axis` through the Yee positions of `component` (xx … zy; row r sits
    at the position of E_r, or H_r for µ) nearest `at` µm, or at grid `index`, by default in the
    middle; over the whole grid with the subdomains placed by their spans (cells outside every
    span blank), or over `subdomain` alone. `part` is "re", "im" or "abs". Values of −1e8 (PEC;
    in µ PMC or a face in PEC) get their own colour, outside the colour scale. With `spec`, the
    outline of every structure the plane cuts is drawn over the values. Raises ValueError for a
    bad argument or a file that is not what it should be."""
    s = take_slice(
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
    )
    outlines = None
    if spec is not None:
        width, height = (int(v) for v in size)
        extent = (float(s.u_edges[-1] - s.u_edges[0]), float(s.v_edges[-1] - s.v_edges[0]))
        _, _, w, h = plot_box((width, height), extent, layout_scale((width, height)))
        boundaries = files.read_grid(grid).boundaries["xyz".index(s.axis)]
        reach = 0.5 * float(boundaries[s.index + 1] - boundaries[s.index])
        outlines = structure_outlines(
            spec,
            s.axis,
            s.coordinate,
            (float(s.u_edges[0]), float(s.u_edges[-1])),
            (float(s.v_edges[0]), float(s.v_edges[-1])),
            resolution=(max(math.ceil(w), 2), max(math.ceil(h), 2)),
            sheet_reach=reach,
        )
    path = Path(out) if out is not None else default_path(output, s)
    return render(s, path, size=size, outlines=outlines).path
