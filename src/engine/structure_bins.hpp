#pragma once

#include "engine/box_cut.hpp"
#include "engine/structure_boxes.hpp"
#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Which structures can reach a cell: each structure's image boxes (those the rasteriser sweeps),
// filed under the blocks of cells of a window that they meet. Read-only after construction.
class StructureBins {
public:
    // `window` is the six-value span x0, x1, y0, y1, z0, z1 of cell indices (inclusive) whose
    // components will be asked about.
    StructureBins(const SimulationSpec& spec, const YeeGrid& grid, const std::int64_t window[6]);

    // The structures whose image boxes meet the block of the cell, in increasing index order.
    std::span<const std::int32_t> near(const std::int64_t cell[3]) const;
    // Whether an image box of structure s meets the box.
    bool reaches(std::int32_t s, const AxisBox& box) const;

private:
    static constexpr std::int64_t BLOCK = 8; // cells per block along each axis

    std::int64_t origin_[3];
    std::int64_t blocks_[3];
    std::vector<std::size_t> start_; // CSR offsets, one per block and one more
    std::vector<std::int32_t> members_;
    std::vector<std::size_t> image_start_; // per structure, into images_
    std::vector<ImageBox> images_;
};

} // namespace orvane
