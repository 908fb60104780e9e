#pragma once

namespace orvane {

// One run: argv holds "gencoeffs", the specification JSON path, the input HDF5 path, the
// frequency HDF5 path, the output path and the scheme number as text. Returns 0 on success and
// non-zero, after a line on standard error, when the specification cannot be loaded, the output
// cannot be written or a subdomain's memory cannot be allocated; a run that fails after creating
// the output file removes it. Inconsistent input takes the internal-error exit.
int gencoeffs(const char* const* argv);

} // namespace orvane
