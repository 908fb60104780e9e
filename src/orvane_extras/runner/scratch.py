"""The temporary files of one run, beside its output file, and the rename that publishes it.

Names start with a dot and the output's own name, then a random token:
``.out.h5.3f9c2a1b7d4e.part`` for the output being written and ``.out.h5.<random>.parts/`` for
the share inputs and outputs of several engine processes. Whatever happens, leaving the
`Scratch` context removes both; only `publish` puts a file at the output path, by an atomic
rename, so the output path holds either its old content or a complete new output.
"""

from __future__ import annotations

import os
import secrets
import shutil
import tempfile
from pathlib import Path
from types import TracebackType


class Scratch:
    def __init__(self, file_out: Path) -> None:
        self.file_out = file_out
        self._prefix = "." + file_out.name + "."
        self._output: Path | None = None
        self._directory: Path | None = None

    def __enter__(self) -> Scratch:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        self.clean()

    def output(self) -> Path:
        """The reserved temporary output: an empty file, created with the usual permissions."""
        if self._output is None:
            while True:
                path = self.file_out.with_name(self._prefix + secrets.token_hex(6) + ".part")
                try:
                    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
                except FileExistsError:
                    continue
                self._output = path
                break
        return self._output

    def directory(self) -> Path:
        """A private directory for the files of several engine processes."""
        if self._directory is None:
            self._directory = Path(
                tempfile.mkdtemp(prefix=self._prefix, suffix=".parts", dir=self.file_out.parent)
            )
        return self._directory

    def publish(self) -> None:
        """Renames the temporary output onto the output path, replacing any file there."""
        os.replace(self.output(), self.file_out)
        self._output = None

    def clean(self) -> None:
        if self._output is not None:
            self._output.unlink(missing_ok=True)
            self._output = None
        if self._directory is not None:
            shutil.rmtree(self._directory, ignore_errors=True)
            self._directory = None
