"""Structures: a geometry filled with a medium.

The order of a simulation's structure list is its priority: where several structures contain a
point, the last one in the list wins.
"""

from __future__ import annotations

from typing import Any

from pydantic import field_validator

from orvane_extras.inputs._base import InputModel, Json
from orvane_extras.inputs.composites import check_placements
from orvane_extras.inputs.geometry import Geometry
from orvane_extras.inputs.media import PEC, MediumBase

MODAL_PEC_FRAME_PREFIX = "__orvane_modal_pec_frame_"


def _queryable(geometry: Geometry) -> Geometry:
    check_placements(geometry)
    return geometry


def _entry(
    geometry: Geometry, name: str | None, public_index: int | None, str_index: int, mat_index: int
) -> Json:
    """A "struct_list" entry: the geometry keys with the structure's own keys."""
    entry = geometry.to_json()
    if name is not None:
        entry["name"] = name
    entry["str_index"] = str_index
    entry["mat_index"] = mat_index
    if public_index is not None:
        entry["public_str_index"] = public_index
    return entry


class Structure(InputModel):
    """`geometry` filled with `medium`. Later structures of a simulation's list win over earlier
    ones wherever both contain a point. `public_index` is written as "public_str_index"."""

    geometry: Geometry
    medium: MediumBase
    name: str | None = None
    public_index: int | None = None

    def __init__(
        self, geometry: Geometry, medium: MediumBase, name: str | None = None, **data: Any
    ) -> None:
        super().__init__(**{"geometry": geometry, "medium": medium, "name": name, **data})

    @field_validator("geometry")
    @classmethod
    def _placed(cls, geometry: Geometry) -> Geometry:
        return _queryable(geometry)

    @field_validator("name")
    @classmethod
    def _not_a_frame(cls, name: str | None) -> str | None:
        if name is not None and name.startswith(MODAL_PEC_FRAME_PREFIX):
            raise ValueError(
                f"a name starting with {MODAL_PEC_FRAME_PREFIX!r} makes a modal PEC frame: "
                "use ModalPECFrame"
            )
        return name

    def to_json(self, *, str_index: int, mat_index: int) -> Json:
        """The "struct_list" entry: the geometry keys with the structure's own keys."""
        return _entry(self.geometry, self.name, self.public_index, str_index, mat_index)


class ModalPECFrame(InputModel):
    """A PEC structure that frames a mode: the engine rasterises it after the edge correction
    and it never changes a location that a later structure holds. Its name is the frame prefix
    followed by `label`."""

    geometry: Geometry
    label: str = "0"
    public_index: int | None = None

    def __init__(self, geometry: Geometry, label: str = "0", **data: Any) -> None:
        super().__init__(**{"geometry": geometry, "label": label, **data})

    @field_validator("geometry")
    @classmethod
    def _placed(cls, geometry: Geometry) -> Geometry:
        return _queryable(geometry)

    @property
    def name(self) -> str:
        return MODAL_PEC_FRAME_PREFIX + self.label

    @property
    def medium(self) -> MediumBase:
        return PEC()

    def to_json(self, *, str_index: int, mat_index: int) -> Json:
        return _entry(self.geometry, self.name, self.public_index, str_index, mat_index)
