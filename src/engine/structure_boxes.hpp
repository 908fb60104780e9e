#pragma once

#include "engine/yee_grid.hpp"
#include "spec/simulation_spec.hpp"

#include <vector>

namespace orvane {

// One periodic image of a structure's bounding box, widened by the axis tolerances and
// extended to the grid's edge where it reaches an applied clip side.
struct ImageBox {
    int offset[3]; // the image, -1, 0 or 1 simulation sizes per axis
    double lo[3], hi[3];
};

// The images of structure `index` that can hold grid locations: the box itself and, on each
// periodic axis whose grid reaches the periodic boundary, its copies one simulation size away
// on that side (none for a custom medium, whose data belong to its own box). In the order
// x offset outermost, then y, then z, each from -1 to 1.
std::vector<ImageBox> structure_image_boxes(const SimulationSpec& spec, const YeeGrid& grid,
                                            std::size_t index);

} // namespace orvane
