#pragma once

#include "common/json_values.hpp"
#include "geometry/geometry.hpp"
#include "geometry/transform.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

// Passed unchanged down the recursion of nested geometries.
struct GeometryParseOptions {
    double length_scale = 1.0;          // multiplies every length read
    std::uint8_t keep_fast_queries = 1; // 0: meshes built here are built without fast queries
    std::uint64_t threads = 1;          // a mesh may build its indexes on up to this many threads
};

// Builds the solid of one JSON geometry object; `placement` maps the object's coordinates to
// world coordinates. An unsupported type, geometry nested more than 1000 levels deep, or a negative
// size (a radius, span, height or thickness; a zero one is a sheet) writes its own message and
// gives an empty pointer; a malformed value throws the JSON library's error. A
// 2D material without "normal_axis", or whose normal axis the placement tilts, takes the
// internal-error exit.
std::shared_ptr<Geometry> parse_geometry(const Json& object, const Transform& placement,
                                         const GeometryParseOptions& options);

// Whether `value`, the `key` of a geometry of `type`, is not negative; otherwise writes
// "Error: a TYPE's KEY must not be negative (VALUE)." (the structure loader's line follows it).
bool not_negative(const char* type, const char* key, double value);

// The shortest decimal text that reads back as `value`.
std::string shortest_text(double value);

// The traits of a triangle mesh built with `traits`: without fast queries when `options` do not
// keep them.
SolidTraits mesh_traits(SolidTraits traits, const GeometryParseOptions& options);

// The frame of a shape extruded along world axis a: local (u, v, w) with w along a and (u, v)
// along the two other axes in increasing order. For a = 1 it is a reflection.
Transform axis_frame(int a);

// Whether `placement` maps local axis a onto a vector along world axis a alone, and the two other
// local axes onto vectors without a component along world axis a (no shear across a). a must be
// 0..2.
bool keeps_axis_aligned(const Transform& placement, int a);

} // namespace orvane
