/*
 * Computes where a structure's bounding box and its periodic copies lie. The box is first extended
 * at the clip sides and then widened by the tolerances, so the copies, which are plain shifts of
 * the result, inherit both. The unshifted box is returned in all cases, even if it misses the
 * grid.
 */
#include "engine/structure_boxes.hpp"

namespace orvane {

std::vector<ImageBox> structure_image_boxes(const SimulationSpec& spec, const YeeGrid& grid,
                                            std::size_t index) {
    const StructureSpec& structure = *spec.structures[index];
    const double* t = spec.axis_tolerance;
    double grid_lo[3], grid_hi[3];
    for (int a = 0; a < 3; ++a) {
        // The first dual location lies half a step below the first cell boundary, so it is the
        // lowest coordinate of the grid.
        grid_lo[a] = static_cast<double>(grid.dual[a][0]);
        grid_hi[a] = static_cast<double>(grid.bounds[a][grid.n[a]]);
    }
    const Bounds3 b = structure.geometry->bounds();
    double box_lo[3] = {b.min[0], b.min[1], b.min[2]};
    double box_hi[3] = {b.max[0], b.max[1], b.max[2]};
    spec.clip_bounds.extend_box(box_lo, box_hi, grid_lo, grid_hi);
    for (int a = 0; a < 3; ++a) {
        box_lo[a] -= t[a];
        box_hi[a] += t[a];
    }

    // Custom media carry per-cell data of their own box: no periodic copies.
    const bool custom =
        structure.medium >= 0 && structure.medium < MEDIUM_BACKGROUND &&
        spec.media[static_cast<std::size_t>(structure.medium)]->all_kinds(KIND_CUSTOM);
    bool images[3];
    for (int a = 0; a < 3; ++a) images[a] = spec.periodic[a] && !custom;

    std::vector<ImageBox> boxes;
    for (int ox = -1; ox <= 1; ++ox)
        for (int oy = -1; oy <= 1; ++oy)
            for (int oz = -1; oz <= 1; ++oz) {
                ImageBox image{{ox, oy, oz}, {}, {}};
                bool skip = false;
                for (int a = 0; a < 3 && !skip; ++a) {
                    const int o = image.offset[a];
                    // Offset 0 needs no periodicity. Two periodic axes whose boundaries the grid
                    // reaches on both sides therefore give 3 * 3 = 9 images.
                    if (o == 0) continue;
                    if (!images[a])
                        skip = true;
                    else if (o == -1 && !(grid_lo[a] <= spec.bounds_min[a] + t[a]))
                        skip = true;
                    else if (o == 1 && !(spec.bounds_max[a] - t[a] <= grid_hi[a]))
                        skip = true;
                }
                if (skip) continue;
                for (int a = 0; a < 3; ++a) {
                    // With a simulation size of 10, a box from 9.5 to 10.5 has its -1 image at
                    // -0.5 to 0.5, which covers locations at the lower boundary.
                    image.lo[a] = box_lo[a] + image.offset[a] * spec.size[a];
                    image.hi[a] = box_hi[a] + image.offset[a] * spec.size[a];
                }
                boxes.push_back(image);
            }
    return boxes;
}

} // namespace orvane
