#pragma once

namespace orvane {

// One run: argv holds "gencoeffs", the specification JSON path, the input HDF5 path, the
// frequency HDF5 path, the output path and the scheme number as text. Returns 0 on success and
// non-zero when the specification cannot be loaded or the output cannot be written; inconsistent
// input takes the internal-error exit.
int gencoeffs(const char* const* argv);

} // namespace orvane
