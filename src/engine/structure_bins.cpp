/*
 * Sorts structures into coarse blocks of cells so that a cell's candidates are found without
 * scanning the whole structure list. The constructor collects one list per block and then flattens
 * the lists into members_, with start_ marking where each begins. near gives the candidates of a
 * whole block, which may include structures far from the cell; reaches narrows them by testing a
 * structure's image boxes against a given box.
 */
#include "engine/structure_bins.hpp"

#include <algorithm>

namespace orvane {

StructureBins::StructureBins(const SimulationSpec& spec, const YeeGrid& grid,
                             const std::int64_t window[6]) {
    std::size_t block_count = 1;
    for (int a = 0; a < 3; ++a) {
        // One cell more on each side: a component's box reaches half a cell past its cell.
        origin_[a] = window[2 * a] - 1;
        // A window of 0..15 gives origin -1 and (15 + 2 + 1) / 8 + 1 = 3 blocks, covering cells
        // -1..22.
        blocks_[a] = (window[2 * a + 1] + 2 - origin_[a]) / BLOCK + 1;
        block_count *= static_cast<std::size_t>(blocks_[a]);
    }
    std::vector<std::vector<std::int32_t>> lists(block_count);
    image_start_.push_back(0);
    for (std::size_t s = 0; s < spec.structures.size(); ++s) {
        for (const ImageBox& image : structure_image_boxes(spec, grid, s)) {
            images_.push_back(image);
            const IndexRange r = grid.cell_index_range(image.lo, image.hi);
            std::int64_t lo[3], hi[3];
            bool empty = false;
            for (int a = 0; a < 3; ++a) {
                // The range's cells, one more on each side for the boxes reaching into them.
                lo[a] = std::max<std::int64_t>((r.lo[a] - 2 - origin_[a]) / BLOCK, 0);
                hi[a] = std::min<std::int64_t>((r.hi[a] + 1 - origin_[a]) / BLOCK, blocks_[a] - 1);
                // Integer division rounds towards zero, so an end at -3 would land in block 0 and
                // look present. The undivided value has to be tested.
                if (r.hi[a] + 1 - origin_[a] < 0) empty = true;
                empty = empty || lo[a] > hi[a];
            }
            if (empty) continue;
            for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
                for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                    for (std::int64_t k = lo[2]; k <= hi[2]; ++k) {
                        auto& list =
                            lists[static_cast<std::size_t>((i * blocks_[1] + j) * blocks_[2] + k)];
                        // Several images of one structure can meet the same block. Structures are
                        // filed in increasing order, so checking the last entry prevents
                        // duplicates and keeps the list sorted.
                        if (list.empty() || list.back() != static_cast<std::int32_t>(s))
                            list.push_back(static_cast<std::int32_t>(s));
                    }
        }
        // Images outside the window are counted too, because reaches tests them without using the
        // blocks.
        image_start_.push_back(images_.size());
    }
    start_.reserve(block_count + 1);
    start_.push_back(0);
    for (const auto& list : lists) {
        members_.insert(members_.end(), list.begin(), list.end());
        start_.push_back(members_.size());
    }
}

// Cells beyond the covered blocks get the list of the nearest edge block. The span points into
// members_ and must not outlive this object.
std::span<const std::int32_t> StructureBins::near(const std::int64_t cell[3]) const {
    std::int64_t b[3];
    for (int a = 0; a < 3; ++a)
        b[a] = std::clamp<std::int64_t>((cell[a] - origin_[a]) / BLOCK, 0, blocks_[a] - 1);
    const std::size_t at = static_cast<std::size_t>((b[0] * blocks_[1] + b[1]) * blocks_[2] + b[2]);
    return {members_.data() + start_[at], start_[at + 1] - start_[at]};
}

bool StructureBins::reaches(std::int32_t s, const AxisBox& box) const {
    const std::size_t first = image_start_[static_cast<std::size_t>(s)];
    const std::size_t last = image_start_[static_cast<std::size_t>(s) + 1];
    for (std::size_t k = first; k < last; ++k) {
        const ImageBox& image = images_[k];
        bool meets = true;
        // Boxes that merely touch count as meeting.
        for (int a = 0; a < 3; ++a)
            meets = meets && image.lo[a] <= box.hi[a] && box.lo[a] <= image.hi[a];
        if (meets) return true;
    }
    return false;
}

} // namespace orvane
