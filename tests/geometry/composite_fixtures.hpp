/*
 * Builds small shapes whose geometry can be checked by hand, and two unit balls that act as
 * probes. The plain helpers place a centred solid by a translation and hand it back as a shared
 * Geometry. The probe balls answer containment and normals in their own frame and record, in
 * mutable members, which questions reached them. A test reads those members directly after
 * querying, so it can tell whether a query was made as well as what it answered.
 */
#pragma once

// Small solids for the composite tests.

#include "geometry/box.hpp"
#include "geometry/sphere.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {

// Needs lo <= hi on each axis: lo (0, 0, 0) and hi (1, 2, 4) give centre (0.5, 1, 2) and half
// sizes (0.5, 1, 2).
inline std::shared_ptr<Geometry> box(const Vec3& lo, const Vec3& hi) {
    return std::make_shared<Box>(Transform::translation(0.5 * (lo + hi)), 0.5 * (hi - lo));
}

inline std::shared_ptr<Geometry> cube(const Vec3& centre, double half) {
    return std::make_shared<Box>(Transform::translation(centre), Vec3{half, half, half});
}

inline std::shared_ptr<Geometry> ball(const Vec3& centre, double radius) {
    return std::make_shared<Sphere>(Transform::translation(centre), radius);
}

// A unit ball that needs slicing along a given axis and records how it is asked.
class SlicedBall final : public Geometry {
public:
    // Mutable because the queries are const; plain counters, so query from one thread at a time.
    mutable int contains_calls = 0;
    mutable bool last_exact = false;
    mutable int prepared = 0;

    explicit SlicedBall(int slicing_axis, Vec3 centre = {})
        : Geometry(Transform::translation(centre), false, {slicing_axis, false, true}) {}
    Bounds3 compute_bounds() const override {
        return transform_bounds(to_world.matrix, Bounds3::from(-1, -1, -1, 1, 1, 1));
    }
    bool contains_local(const Vec3& q, bool exact, double t) const override {
        ++contains_calls;
        last_exact = exact;
        // The tolerance widens the ball: t = 0.1 accepts points up to 1.1 from the centre.
        return norm(q) <= 1 + t;
    }
    Surface normal_local(const Vec3& q, bool, double) const override {
        return {q, norm(q) - 1, true};
    }
    std::unique_ptr<const PlaneSection> section_local(const Vec3&) const override {
        ++prepared;
        return std::make_unique<const PlaneSection>();
    }
    bool needs_slice() const override { return true; }
};

// The unit ball about `centre`, with the bounds of its cube, that counts its containment
// queries.
class CountingBall final : public Geometry {
public:
    mutable int contains_calls = 0;

    explicit CountingBall(Vec3 centre) : Geometry(Transform::translation(centre), false) {}
    Bounds3 compute_bounds() const override {
        return transform_bounds(to_world.matrix, Bounds3::from(-1, -1, -1, 1, 1, 1));
    }
    bool contains_local(const Vec3& q, bool, double t) const override {
        ++contains_calls;
        return norm(q) <= 1 + t;
    }
    Surface normal_local(const Vec3& q, bool, double) const override {
        return {q, norm(q) - 1, true};
    }
};

// Seventeen digits tell any two different doubles apart in a failure message.
inline std::string text(const Vec3& p) {
    std::ostringstream s;
    s.precision(17);
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}

} // namespace orvane::test
