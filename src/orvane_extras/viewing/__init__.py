"""Pictures and summaries of an output.

- `show` draws one plane of one component of ε or µ into a PNG, with structure outlines when
  given the specification;
- `summary` reports per subdomain its cells, frequencies, non-vacuum and metal cells and the
  range of each diagonal component.

The lower-level pieces: `take_slice` (the `Slice` of values a picture shows), `structure_outlines`
(the `Outline`s of the structures in a plane) and `render` (a `Slice` into a PNG).
Matplotlib is imported only when a picture is drawn.
"""

from orvane_extras.viewing.components import COMPONENTS, PARTS
from orvane_extras.viewing.outlines import Outline, structure_outlines
from orvane_extras.viewing.picture import (
    COLORMAP,
    METAL_COLOUR,
    NO_DATA_COLOUR,
    Picture,
    colour_range,
    render,
)
from orvane_extras.viewing.showing import show
from orvane_extras.viewing.slicing import Slice, take_slice
from orvane_extras.viewing.summaries import SubdomainSummary, format_summary, summary

__all__ = [
    "COLORMAP",
    "COMPONENTS",
    "METAL_COLOUR",
    "NO_DATA_COLOUR",
    "PARTS",
    "Outline",
    "Picture",
    "colour_range",
    "Slice",
    "SubdomainSummary",
    "format_summary",
    "render",
    "show",
    "structure_outlines",
    "summary",
    "take_slice",
]
