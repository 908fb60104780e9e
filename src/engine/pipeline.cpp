#include "engine/pipeline.hpp"

namespace orvane {

void allocate_output(const std::int64_t span[6], std::size_t frequency_count,
                     SubdomainOutput& output) {
    output.clear();
    output.resize(frequency_count);
    for (OutputBlock& block : output) {
        block.sx = static_cast<std::uint64_t>(span[1] - span[0]);
        block.sy = static_cast<std::uint64_t>(span[3] - span[2]);
        block.sz = static_cast<std::uint64_t>(span[5] - span[4]);
        block.cells.assign(static_cast<std::size_t>(block.sx * block.sy * block.sz),
                           CellCoefficients{});
    }
}

} // namespace orvane
