"""Typed Python objects for everything the three input files of a run hold.

A device in a few lines::

    from orvane_extras import inputs as oi

    sim = oi.Simulation(
        grid=oi.Grid.uniform((-1, -1, -1), (1, 1, 1), cells=(20, 20, 20)),
        frequencies=[1.9e14, 2.0e14, 2.1e14],
        structures=[
            oi.Structure(oi.Box(center=(0, 0, -0.75), size=(oi.inf, oi.inf, 0.5)),
                         oi.Medium(permittivity=2.25)),
            oi.Structure(oi.Sphere(center=(0, 0, 0.2), radius=0.4),
                         oi.Drude(eps_inf=1.0, omega_p=1.2e16, gamma=1e14)),
        ],
        subdomains=oi.split(nz=2),
    )
    paths = sim.write("some/dir")  # InputFiles(spec=…, hdf5=…, frequencies=…)

Units: lengths in micrometres, frequencies in hertz, angles in radians, conductivities in S/µm,
angular frequencies (omega_p, gamma, pole coefficients) in rad/s. The last structure of the list
wins where several contain a point.
"""

from orvane_extras.inputs._base import inf
from orvane_extras.inputs.composites import ClipOperation, GeometryGroup, Sheet, Transformed
from orvane_extras.inputs.custom import CustomMedium, CustomPole, Modulation
from orvane_extras.inputs.dispersive import Debye, Drude, Lorentz
from orvane_extras.inputs.geometry import Box, Cylinder, Geometry, PolySlab, Sphere, TriangleMesh
from orvane_extras.inputs.grid import Axis, Grid, Split, Subdomains, split
from orvane_extras.inputs.media import (
    PEC,
    PMC,
    Anisotropic,
    FullyAnisotropic,
    LossyMetal,
    Medium,
    MediumBase,
    NonlinearSpec,
)
from orvane_extras.inputs.methods import (
    Averaging,
    DielectricMethod,
    LossyMetalMethod,
    MetalMethod,
    PECMethod,
    PMCMethod,
    SubpixelMethods,
)
from orvane_extras.inputs.poles import (
    EPSILON_0,
    Pole,
    debye_poles,
    drude_poles,
    engine_angular_frequency,
    lorentz_poles,
)
from orvane_extras.inputs.simulation import ClipBounds, InputFiles, Simulation
from orvane_extras.inputs.structures import MODAL_PEC_FRAME_PREFIX, ModalPECFrame, Structure

__all__ = [
    "EPSILON_0",
    "MODAL_PEC_FRAME_PREFIX",
    "PEC",
    "PMC",
    "Anisotropic",
    "Averaging",
    "Axis",
    "Box",
    "ClipBounds",
    "ClipOperation",
    "CustomMedium",
    "CustomPole",
    "Cylinder",
    "Debye",
    "DielectricMethod",
    "Drude",
    "FullyAnisotropic",
    "Geometry",
    "GeometryGroup",
    "Grid",
    "InputFiles",
    "Lorentz",
    "LossyMetal",
    "LossyMetalMethod",
    "Medium",
    "MediumBase",
    "MetalMethod",
    "ModalPECFrame",
    "Modulation",
    "NonlinearSpec",
    "PECMethod",
    "PMCMethod",
    "Pole",
    "PolySlab",
    "Sheet",
    "Simulation",
    "Sphere",
    "Split",
    "Structure",
    "Subdomains",
    "SubpixelMethods",
    "Transformed",
    "TriangleMesh",
    "debye_poles",
    "drude_poles",
    "engine_angular_frequency",
    "inf",
    "lorentz_poles",
    "split",
]
