#pragma once

#include "geometry/geometry.hpp"
#include "spec/simulation_spec.hpp"

#include <cstdint>

namespace orvane {

// The images of a point that wrap_periodic has placed into the domain: the point itself and,
// for each periodic axis on whose minimum plane it lies within that axis's tolerance, the same
// point on the maximum plane. A structure that ends on the maximum plane reaches such a point
// only through its image there.
struct PeriodicImages {
    Vec3 point[8];
    int count = 1;
};

PeriodicImages periodic_images(const SimulationSpec& spec, const Vec3& wrapped);

// Whether any image of the wrapped point lies in the geometry (each with the tolerance of its
// own distance from the origin).
bool contains_image(const Geometry& geometry, const SimulationSpec& spec, const Vec3& wrapped,
                    bool exact);

// The geometry's normal and signed distance at the image nearest its surface (the first on a
// tie, the point itself first).
Vec3 nearest_image_normal(const Geometry& geometry, const SimulationSpec& spec, const Vec3& wrapped,
                          double& distance, std::uint8_t& unambiguous, bool allow_sheet);

} // namespace orvane
