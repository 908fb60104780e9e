"""Draws a slice, with structure outlines, into a PNG of an exact pixel size (Agg, no window).

The plot area is laid out here rather than by matplotlib, so that its pixel box is known: it is
returned and written into the PNG's text chunks ("Plot area": left top right bottom, image
pixels; "Data limits": u0 u1 v0 v1, µm; "Colour range": lo hi)."""

from __future__ import annotations

import math
import os
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

import numpy as np

from orvane_extras.viewing.components import metal_name
from orvane_extras.viewing.outlines import Outline
from orvane_extras.viewing.slicing import Slice

if TYPE_CHECKING:
    from matplotlib.axes import Axes

COLORMAP = "viridis"
METAL_COLOUR = "#9a9a9a"  # a grey that the colormap does not hold
NO_DATA_COLOUR = "#ffffff"
OUTLINE_COLOUR = "#ffffff"
# How far the two axes' scales may differ before the picture stops filling its box: a long thin
# grid would otherwise be a line.
_MOST_STRETCH = 4.0
OUTLIER_SHARE = 0.002
OUTLIER_CELLS = 2000
_DPI = 100


@dataclass(frozen=True)
class Picture:
    path: Path
    area: tuple[int, int, int, int]  # left, top, right, bottom in image pixels
    limits: tuple[float, float, float, float]  # u0, u1, v0, v1 in µm
    colour_range: tuple[float, float]


def colour_range(s: Slice) -> tuple[float, float]:
    """The colour scale: the range of the finite values that are not −1e8, without the extreme
    `OUTLIER_SHARE` at each end when the slice has `OUTLIER_CELLS` values or more (a few cells
    beside a conformal metal edge would otherwise squeeze every medium into one colour). Values
    beyond the scale take its end colours, and the colour bar gets an arrow on that side."""
    shown = s.values[np.isfinite(s.values) & ~s.metal]
    if shown.size == 0:
        return 0.0, 1.0
    lo, hi = float(shown.min()), float(shown.max())
    if shown.size >= OUTLIER_CELLS:
        lo, hi = (float(q) for q in np.quantile(shown, [OUTLIER_SHARE, 1 - OUTLIER_SHARE]))
    if lo == hi:
        pad = 0.05 * abs(lo) if lo else 0.5
        return lo - pad, hi + pad
    return lo, hi


def plot_box(
    size: tuple[int, int], extent: tuple[float, float], scale: float
) -> tuple[float, float, float, float]:
    """The plot area (left, bottom, width, height) in pixels from the lower left corner of a
    picture of `size` showing `extent` (µm along u and v), with margins times `scale`."""
    width, height = size
    left, right, bottom, top = 80 * scale, 120 * scale, 80 * scale, 55 * scale
    box_w, box_h = max(width - left - right, 10.0), max(height - bottom - top, 10.0)
    du, dv = extent
    pu, pv = box_w / du, box_h / dv
    # equal scales, unless that leaves the shorter side under 1/_MOST_STRETCH of its room
    small, large = min(pu, pv), max(pu, pv)
    other = max(small, large / _MOST_STRETCH)
    pu, pv = (small, other) if pu <= pv else (other, small)
    w, h = pu * du, pv * dv
    return left + (box_w - w) / 2, bottom + (box_h - h) / 2, w, h


def layout_scale(size: tuple[int, int]) -> float:
    """Fonts and margins grow and shrink with the picture, within limits."""
    return min(max(min(size[0] / 800, size[1] / 600), 0.6), 2.0)


def title(s: Slice) -> str:
    where = "all subdomains" if s.subdomain is None else f"subdomain {s.subdomain}"
    return (
        f"{s.quantity} at {s.axis} = {s.coordinate:.6g} µm (index {s.index})\n"
        f"{where}, frequency index {s.frequency}"
    )


def render(
    s: Slice,
    out: str | os.PathLike[str],
    *,
    size: tuple[int, int] = (800, 600),
    outlines: list[Outline] | None = None,
) -> Picture:
    from matplotlib import colormaps, colors
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch

    width, height = (int(v) for v in size)
    if width < 100 or height < 100:
        raise ValueError(f"size {size} is too small: give at least 100 × 100 pixels")
    scale = layout_scale((width, height))
    fig = Figure(figsize=(width / _DPI, height / _DPI), dpi=_DPI)
    FigureCanvasAgg(fig)
    limits = (float(s.u_edges[0]), float(s.u_edges[-1]), float(s.v_edges[0]), float(s.v_edges[-1]))
    left, bottom, w, h = plot_box(
        (width, height), (limits[1] - limits[0], limits[3] - limits[2]), scale
    )
    ax = fig.add_axes((left / width, bottom / height, w / width, h / height))
    font = 10 * scale
    lo, hi = colour_range(s)
    norm = colors.Normalize(lo, hi)
    cmap = colormaps[COLORMAP].with_extremes(bad=NO_DATA_COLOUR)
    shown = np.where(s.metal, np.nan, s.values)
    mesh = ax.pcolormesh(s.u_edges, s.v_edges, shown.T, cmap=cmap, norm=norm)
    handles = []
    if s.metal.any():
        metal = np.ma.masked_where(~s.metal.T, np.ones(s.metal.T.shape))
        ax.pcolormesh(
            s.u_edges, s.v_edges, metal, cmap=colors.ListedColormap([METAL_COLOUR]), vmin=0, vmax=1
        )
        handles.append(
            Patch(facecolor=METAL_COLOUR, edgecolor="black", linewidth=0.5, label=metal_name(s.mu))
        )
    if np.isnan(s.values).any():
        handles.append(
            Patch(facecolor=NO_DATA_COLOUR, edgecolor="black", linewidth=0.5, label="no subdomain")
        )
    _draw_outlines(ax, outlines or [], font)
    ax.set_xlim(limits[0], limits[1])
    ax.set_ylim(limits[2], limits[3])
    ax.set_xlabel(f"{s.axes[0]} (µm)", fontsize=font)
    ax.set_ylabel(f"{s.axes[1]} (µm)", fontsize=font)
    ax.tick_params(labelsize=0.9 * font)
    ax.set_title(title(s), fontsize=font)
    bar_left = left + w + 15 * scale
    cax = fig.add_axes((bar_left / width, bottom / height, 15 * scale / width, h / height))
    finite = shown[np.isfinite(shown)]
    below = bool(finite.size and finite.min() < lo)
    above = bool(finite.size and finite.max() > hi)
    extend = {(False, False): "neither", (True, False): "min", (False, True): "max"}
    bar = fig.colorbar(mesh, cax=cax, extend=extend.get((below, above), "both"))
    bar.set_label(s.quantity, fontsize=font)
    bar.ax.tick_params(labelsize=0.9 * font)
    if handles:
        fig.legend(
            handles=handles,
            loc="lower left",
            bbox_to_anchor=(left / width, 0.0),
            ncols=len(handles),
            frameon=False,
            fontsize=0.9 * font,
            borderaxespad=0.3,
        )
    area = (round(left), round(height - bottom - h), round(left + w), round(height - bottom))
    crange = (lo, hi)
    path = Path(out)
    fig.savefig(
        path,
        format="png",
        dpi=_DPI,
        metadata={
            "Plot area": " ".join(str(v) for v in area),
            "Data limits": " ".join(repr(v) for v in limits),
            "Colour range": " ".join(repr(v) for v in crange),
        },
    )
    return Picture(path, area, limits, crange)


def _draw_outlines(ax: Axes, outlines: list[Outline], font: float) -> None:
    from matplotlib import patheffects

    stroke = [patheffects.withStroke(linewidth=2.2, foreground="black")]
    for outline in outlines:
        for line in outline.lines:
            ax.plot(
                line[:, 0], line[:, 1], color=OUTLINE_COLOUR, linewidth=1.0, path_effects=stroke
            )
        # the name goes above the middle of the outline's top
        points = np.concatenate(outline.lines)
        high = points[points[:, 1] >= points[:, 1].max() - 1e-9 * max(1.0, abs(points[:, 1].max()))]
        top = (0.5 * (high[:, 0].min() + high[:, 0].max()), high[0, 1])
        if math.isfinite(top[0]) and math.isfinite(top[1]):
            ax.annotate(
                outline.name,
                (float(top[0]), float(top[1])),
                xytext=(0, 3),
                textcoords="offset points",
                ha="center",
                va="bottom",
                fontsize=0.8 * font,
                color=OUTLINE_COLOUR,
                path_effects=stroke,
                annotation_clip=True,
            )
