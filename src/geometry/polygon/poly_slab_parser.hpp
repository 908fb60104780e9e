#pragma once

#include "common/json_values.hpp"
#include "geometry/geometry.hpp"
#include "geometry/parser.hpp"

#include <memory>

namespace orvane {

// The solid of one "PolySlab" object extruded along world `axis`, built with `traits`: a
// `PolySlab` without a sidewall angle, a `SlantedPolySlab` with one when `context` keeps the
// slab's `axis` aligned, and otherwise a `TriangleMesh` of the slanted slab's surface. An outline
// the slab cannot be built from writes its own message and gives an empty pointer.
std::shared_ptr<Geometry> parse_poly_slab(const Json& object, const Transform& context,
                                          const GeometryParseOptions& options, int axis,
                                          const SolidTraits& traits);

} // namespace orvane
