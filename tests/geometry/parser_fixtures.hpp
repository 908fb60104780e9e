#pragma once

// What the parser tests share: a parse that keeps what the parser wrote to standard error, and
// small geometry objects as the specification writes them.

#include "geometry/parser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane::test {

struct Parsed {
    std::shared_ptr<Geometry> geometry;
    std::string error_output;
};

inline Parsed parse(const nlohmann::json& object, GeometryParseOptions options = {}) {
    ::testing::internal::CaptureStderr();
    Parsed p;
    p.geometry = parse_geometry(object, Transform::identity(), options);
    p.error_output = ::testing::internal::GetCapturedStderr();
    return p;
}

inline nlohmann::json box_at(double x, double y, double z, double span = 2) {
    return {{"type", "Box"},  {"x_cent", x},    {"y_cent", y},   {"z_cent", z},
            {"x_span", span}, {"y_span", span}, {"z_span", span}};
}

} // namespace orvane::test
