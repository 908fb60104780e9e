"""The subpixel method of each material class ("subpixel_method") and the averaging mode of
interfaces ("averaging")."""

from __future__ import annotations

from typing import Annotated, Any, Literal

from pydantic import BeforeValidator, model_validator

from orvane_extras.inputs._base import InputModel, Json


def _check_option(type_: str, option: str, value: bool, readers: tuple[str, ...]) -> None:
    if value and type_ not in readers:
        raise ValueError(
            f"{option} applies only to type {' or '.join(map(repr, readers))}, not {type_!r}"
        )


class DielectricMethod(InputModel):
    """Interfaces between dielectrics."""

    type: Literal["PolarizedAveraging", "ContourPathAveraging", "Staircasing"] = (
        "PolarizedAveraging"
    )

    def to_json(self) -> Json:
        return {"type": self.type}


class MetalMethod(InputModel):
    """Dispersive media whose permittivity has a real part below 1 (metals described by poles).
    With "VolumetricAveraging", `staircase_normal_component` staircases the component normal
    to the interface."""

    type: Literal["Staircasing", "VolumetricAveraging"] = "Staircasing"
    staircase_normal_component: bool = False

    @model_validator(mode="after")
    def _options(self) -> MetalMethod:
        _check_option(
            self.type,
            "staircase_normal_component",
            self.staircase_normal_component,
            ("VolumetricAveraging",),
        )
        return self

    def to_json(self) -> Json:
        if self.type == "VolumetricAveraging":
            return {
                "type": self.type,
                "staircase_normal_component": self.staircase_normal_component,
            }
        return {"type": self.type}


class PECMethod(InputModel):
    """PEC structures. "PECConformal" may add the `edge_singularity_correction`."""

    type: Literal["PECConformal", "Staircasing", "HeuristicPECStaircasing"] = "PECConformal"
    edge_singularity_correction: bool = False

    @model_validator(mode="after")
    def _options(self) -> PECMethod:
        _check_option(
            self.type,
            "edge_singularity_correction",
            self.edge_singularity_correction,
            ("PECConformal",),
        )
        return self

    def to_json(self) -> Json:
        if self.type == "PECConformal":
            return {
                "type": self.type,
                "edge_singularity_correction": self.edge_singularity_correction,
            }
        return {"type": self.type}


class LossyMetalMethod(InputModel):
    """Lossy metals ("LossyMetal" media that are not penetrable)."""

    type: Literal["SurfaceImpedance", "Staircasing", "VolumetricAveraging"] = "SurfaceImpedance"
    edge_singularity_correction: bool = False
    staircase_normal_component: bool = False

    @model_validator(mode="after")
    def _options(self) -> LossyMetalMethod:
        _check_option(
            self.type,
            "edge_singularity_correction",
            self.edge_singularity_correction,
            ("SurfaceImpedance",),
        )
        _check_option(
            self.type,
            "staircase_normal_component",
            self.staircase_normal_component,
            ("VolumetricAveraging",),
        )
        return self

    def to_json(self) -> Json:
        if self.type == "SurfaceImpedance":
            return {
                "type": self.type,
                "edge_singularity_correction": self.edge_singularity_correction,
            }
        if self.type == "VolumetricAveraging":
            return {
                "type": self.type,
                "staircase_normal_component": self.staircase_normal_component,
            }
        return {"type": self.type}


class PMCMethod(InputModel):
    """PMC structures."""

    type: Literal["Staircasing", "HeuristicPECStaircasing"] = "Staircasing"

    def to_json(self) -> Json:
        return {"type": self.type}


def _type_name(value: Any) -> Any:
    """A bare type name stands for the method with its default options."""
    return {"type": value} if isinstance(value, str) else value


class SubpixelMethods(InputModel):
    """One method per material class; each field also takes a bare type name, e.g.
    ``SubpixelMethods(pec="Staircasing", metal=MetalMethod(type="VolumetricAveraging"))``."""

    dielectric: Annotated[DielectricMethod, BeforeValidator(_type_name)] = DielectricMethod()
    metal: Annotated[MetalMethod, BeforeValidator(_type_name)] = MetalMethod()
    pec: Annotated[PECMethod, BeforeValidator(_type_name)] = PECMethod()
    lossy_metal: Annotated[LossyMetalMethod, BeforeValidator(_type_name)] = LossyMetalMethod()
    pmc: Annotated[PMCMethod, BeforeValidator(_type_name)] = PMCMethod()

    def to_json(self) -> Json:
        return {
            "dielectric": self.dielectric.to_json(),
            "metal": self.metal.to_json(),
            "pec": self.pec.to_json(),
            "lossy_metal": self.lossy_metal.to_json(),
            "pmc": self.pmc.to_json(),
        }


class Averaging(InputModel):
    """How interface components are averaged ("averaging").

    `geometry="exact"` measures each interface component's averaging box on the exact geometry
    (the share of each medium, the normal of the nearest surface point or, at edges and corners,
    the normal averaged over the box) and also averages the boxes a surface cuts between the
    sample points; `"standard"` is the faster sampled scheme. `tensor=True` writes the full
    tensor (off-diagonal elements) at two-medium dielectric interfaces, for a solver that uses
    the off-diagonal coefficients."""

    geometry: Literal["standard", "exact"] = "exact"
    tensor: bool = False

    @classmethod
    def standard(cls) -> Averaging:
        """The standard sampled averaging, without the full tensor."""
        return cls(geometry="standard")

    def to_json(self) -> Json:
        return {"geometry": self.geometry, "tensor": self.tensor}
