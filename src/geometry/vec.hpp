/*
 * Three- and two-component double vectors with component-wise arithmetic, dot and cross products
 * and length. The compound assignments hold the arithmetic; the binary operators take one operand
 * by value, apply the matching assignment to that copy and return it.
 */
#pragma once

#include <cmath>

namespace orvane {

// 1 for x > 0, -1 for x < 0, 0 otherwise.
constexpr double sign(double x) {
    // NaN fails both comparisons and gives 0, as does negative zero.
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

struct Vec3 {
    double x = 0, y = 0, z = 0;

    // Nothing checks the range: an index other than 0 or 1 reaches z.
    constexpr double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vec3& operator+=(const Vec3& o) {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
    constexpr Vec3& operator-=(const Vec3& o) {
        x -= o.x, y -= o.y, z -= o.z;
        return *this;
    }
    constexpr Vec3& operator*=(double s) {
        x *= s, y *= s, z *= s;
        return *this;
    }
    // The divisor is a copy, so v /= v.x divides all three components by the old x.
    constexpr Vec3& operator/=(double s) {
        x /= s, y /= s, z /= s;
        return *this;
    }
    // Exact comparison without tolerance: 0.0 equals -0.0, and a vector holding NaN differs from
    // itself.
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

constexpr Vec3 operator+(Vec3 a, const Vec3& b) {
    return a += b;
}
constexpr Vec3 operator-(Vec3 a, const Vec3& b) {
    return a -= b;
}
constexpr Vec3 operator-(const Vec3& a) {
    return {-a.x, -a.y, -a.z};
}
constexpr Vec3 operator*(Vec3 a, double s) {
    return a *= s;
}
constexpr Vec3 operator*(double s, Vec3 a) {
    return a *= s;
}
constexpr Vec3 operator/(Vec3 a, double s) {
    return a /= s;
}

constexpr double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Right-handed: x cross y is z, as (1,0,0) and (0,1,0) give (0,0,1). Swapping the operands flips
// the sign.
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The squares are formed first, so components beyond about 1e154 overflow to infinity although the
// length itself would fit.
inline double norm(const Vec3& a) {
    return std::sqrt(dot(a, a));
}

struct Vec2 {
    double x = 0, y = 0;

    constexpr double& operator[](int i) { return i == 0 ? x : y; }
    constexpr double operator[](int i) const { return i == 0 ? x : y; }

    constexpr Vec2& operator+=(const Vec2& o) {
        x += o.x, y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(const Vec2& o) {
        x -= o.x, y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(double s) {
        x *= s, y *= s;
        return *this;
    }
    constexpr Vec2& operator/=(double s) {
        x /= s, y /= s;
        return *this;
    }
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

constexpr Vec2 operator+(Vec2 a, const Vec2& b) {
    return a += b;
}
constexpr Vec2 operator-(Vec2 a, const Vec2& b) {
    return a -= b;
}
constexpr Vec2 operator-(const Vec2& a) {
    return {-a.x, -a.y};
}
constexpr Vec2 operator*(Vec2 a, double s) {
    return a *= s;
}
constexpr Vec2 operator*(double s, Vec2 a) {
    return a *= s;
}
constexpr Vec2 operator/(Vec2 a, double s) {
    return a /= s;
}

constexpr double dot(const Vec2& a, const Vec2& b) {
    return a.x * b.x + a.y * b.y;
}
// z component of the 3D cross product: positive when b lies counter-clockwise of a.
constexpr double cross(const Vec2& a, const Vec2& b) {
    // (1,0) with (0,1) gives 1; swapped, -1.
    return a.x * b.y - a.y * b.x;
}
// a turned by +90 degrees.
constexpr Vec2 perpendicular(const Vec2& a) {
    // The result has the length of a, and cross(a, perpendicular(a)) is |a|^2, never negative.
    return {-a.y, a.x};
}
inline double norm(const Vec2& a) {
    return std::sqrt(dot(a, a));
}

} // namespace orvane
