"""One small scene per geometry type and per metal or custom medium, built with the input builder.

`sanitized_scenes.py` runs each through a sanitized build of the extension, and
`make_corpus.py` turns them into the fuzz targets' seeds.
"""

from __future__ import annotations

import numpy as np

from orvane_extras import inputs as oi

# A 2 µm cube of 6 cells per axis around the centre C, split in two subdomains.
C = (1.0, 1.0, 1.0)
GRID = oi.Grid.uniform((0, 0, 0), (2, 2, 2), cells=6)
GLASS = oi.Medium(permittivity=2.25)
SQUARE = [(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]
L_SHAPE = [(0.4, 0.4), (1.6, 0.4), (1.6, 0.9), (0.9, 0.9), (0.9, 1.6), (0.4, 1.6)]


def _octahedron(centre: tuple[float, float, float], r: float) -> np.ndarray:
    """The closed surface of an octahedron, outward triangles."""
    c = np.array(centre)
    px, py, pz, nx, ny, nz = (c + r * s * np.eye(3)[i] for s in (1, -1) for i in range(3))
    faces = [
        (px, py, pz), (py, nx, pz), (nx, ny, pz), (ny, px, pz),
        (py, px, nz), (nx, py, nz), (ny, nx, nz), (px, ny, nz),
    ]  # fmt: skip
    return np.array(faces, dtype=np.float64)


def _scene(*structures: oi.Structure, subpixel: oi.SubpixelMethods | None = None) -> oi.Simulation:
    return oi.Simulation(
        grid=GRID,
        frequencies=[1.9e14, 2.1e14],
        structures=structures,
        subdomains=oi.split(nz=2),
        subpixel=subpixel or oi.SubpixelMethods(),
    )


def scenes() -> dict[str, oi.Simulation]:
    """Name → simulation; every one loads and runs."""
    slab = oi.PolySlab(L_SHAPE, 1.0, 0.9, sidewall_angle=0.2)
    return {
        "box": _scene(oi.Structure(oi.Box(C, (1.0, 0.8, 1.2)), GLASS)),
        "sphere": _scene(oi.Structure(oi.Sphere(C, 0.6), oi.Drude(1.0, 1.2e16, 1e14))),
        "cylinder": _scene(oi.Structure(oi.Cylinder(C, 0.5, 1.2, axis="x"), GLASS)),
        "cone": _scene(
            oi.Structure(
                oi.Cylinder(C, 0.6, 1.2, sidewall_angle=0.3, reference_plane="middle"), GLASS
            )
        ),
        "polyslab_arcs": _scene(
            oi.Structure(oi.PolySlab(SQUARE, 1.0, 0.8, bulges=[0.4, 0, -0.3, 0]), GLASS)
        ),
        "polyslab_y": _scene(
            oi.Structure(oi.PolySlab(L_SHAPE, 1.0, 1.2, axis="y", dilation=0.05), GLASS)
        ),
        "slanted_polyslab": _scene(oi.Structure(slab, GLASS)),
        "tilted_slanted_polyslab": _scene(oi.Structure(slab.rotated("x", 0.35, about=C), GLASS)),
        "triangle_mesh": _scene(oi.Structure(oi.TriangleMesh(_octahedron(C, 0.7)), GLASS)),
        "clip_operation": _scene(
            oi.Structure(oi.Box(C, (1.2, 1.2, 1.2)) - oi.Sphere(C, 0.5), GLASS),
            oi.Structure(oi.Sphere(C, 0.45) & oi.Box((1.2, 1, 1), (1, 1, 1)), GLASS),
        ),
        "geometry_group": _scene(
            oi.Structure(
                oi.GeometryGroup(
                    [
                        oi.Sphere((0.6, 0.6, 1.0), 0.3),
                        oi.Box((1.4, 1.4, 1.0), (0.5, 0.5, 1.5)),
                        oi.Cylinder((1.4, 0.6, 1.0), 0.25, 1.0),
                    ]
                ),
                GLASS,
            )
        ),
        "transformed": _scene(
            oi.Structure(
                oi.Box(C, (1.0, 0.6, 0.8)).rotated("z", 0.4, about=C).scaled(0.9, about=C),
                GLASS,
            )
        ),
        "sheet": _scene(
            oi.Structure(oi.Box(C, (1.0, 0.6, 0.8)), GLASS),
            oi.Structure(oi.Sheet(oi.Box(C, (1.4, 1.4, 0)), "z"), oi.Medium(permittivity=4.0)),
        ),
        "pec": _scene(
            oi.Structure(oi.Box(C, (1.0, 1.0, 0.6)), oi.PEC()),
            oi.Structure(oi.Cylinder((1.0, 1.0, 0.5), 0.3, 0.6), oi.PEC()),
            subpixel=oi.SubpixelMethods(pec=oi.PECMethod(edge_singularity_correction=True)),
        ),
        "lossy_metal": _scene(
            oi.Structure(
                oi.Sphere(C, 0.6),
                oi.LossyMetal(
                    conductivity=40.0,
                    surface_z0=0.5,
                    surface_poles=[oi.Pole(a=-1e13 + 2e14j, c=1e12j)],
                ),
            )
        ),
        "metals_staircased": _scene(
            oi.Structure(oi.Box(C, (1.2, 1.2, 1.2)), oi.PMC()),
            oi.Structure(oi.Sphere(C, 0.5), oi.LossyMetal(conductivity=10.0)),
            subpixel=oi.SubpixelMethods(
                metal=oi.MetalMethod(type="VolumetricAveraging", staircase_normal_component=True),
                pec="HeuristicPECStaircasing",
                lossy_metal=oi.LossyMetalMethod(type="VolumetricAveraging"),
                pmc="HeuristicPECStaircasing",
            ),
        ),
        "anisotropic": _scene(
            oi.Structure(
                oi.Box(C, (1.2, 1.2, 0.6)),
                oi.Anisotropic(permittivity=(2.0, 3.0, 4.0), comp_types=("Medium",) * 3),
            ),
            oi.Structure(
                oi.Sphere(C, 0.4),
                oi.FullyAnisotropic(permittivity=[[3, 0.5, 0], [0.5, 3, 0], [0, 0, 2]]),
            ),
        ),
        "custom_medium": _scene(
            oi.Structure(
                oi.Box(C, (1.2, 1.2, 1.2)),
                oi.CustomMedium(
                    permittivity=np.linspace(1.5, 3.0, 6**3).reshape(6, 6, 6),
                    poles=[[], [oi.CustomPole(a=-1e13 + 3e14j, c=-2e15j)], []],
                    subpixel_identifier=3,
                ),
            ),
            oi.Structure(oi.Sphere(C, 0.3), GLASS),
        ),
        "settings": oi.Simulation(
            grid=GRID,
            frequencies=[2e14],
            structures=[
                oi.Structure(oi.Box(C, (oi.inf, 1.0, 0.6)), GLASS, public_index=3),
                oi.ModalPECFrame(oi.Box((1.0, 1.0, 1.6), (0.8, 0.8, 0.2))),
                oi.Structure(
                    oi.Sphere(C, 0.3).translated((0.2, 0, 0)).rotated("y", 0.2, about=C), GLASS
                ),
            ],
            subdomains=oi.split(ny=2),
            periodic=(True, False, False),
            clip=oi.ClipBounds(lower=(None, None, 0.3), upper=(None, 1.8, None)),
            relax_courant=True,
            normalize_index=None,
            sources=[
                {
                    "type": "TFSF",
                    "injection_axis": 2,
                    "direction": "+",
                    "angular_spec": {"type": "FixedAngleSpec"},
                },
                {"type": "PointDipole"},
            ],
            source_time_list=[{"freq0": 2e14}, {"freq0": 1e14}],
            monitor_list=[
                {
                    "name": "field",
                    "type": "FieldMonitor",
                    "colocate": True,
                    "size": [1, 1, 0],
                    "fields": ["Ex", "Hy"],
                    "freqs": [2e14],
                    "apodization": {"start": 0, "end": 1e-13, "width": 1e-14},
                },
                {"name": "time", "type": "FieldTimeMonitor", "size": [0, 0, 0], "stop": None},
            ],
            internal_absorbers=[{"size": [1, 1, 0], "direction": "-"}],
        ),
    }
