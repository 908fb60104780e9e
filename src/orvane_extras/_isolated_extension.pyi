"""Subprocess-only feature extension for Orvane extras."""

def _gencoeffs(
    json_file: str,
    hdf5_file: str,
    frequency_file: str,
    file_out: str,
    subpixel_scheme: int,
) -> None:
    """Run local subpixel gencoeffs."""
