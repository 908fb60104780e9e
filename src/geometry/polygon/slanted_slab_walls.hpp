#pragma once

#include "geometry/polygon/polygon.hpp"
#include "geometry/vec.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The walls of a slanted slab's surface: each one a quad between the bottom and the top cap,
// cut into triangles that neighbouring walls and the caps share along their common sides.
namespace orvane::slab_mesh {

// How far the strip rule may cut the walls. Strips about twice as long as wide take a number of
// triangles proportional to a wall's length over its width, which summed over the walls grows as
// the square of the vertex count for a fine outline (and puts thousands of points on the cap of a
// thin slab). So a wall gets at most MAX_STRIPS_PER_WALL strips, all walls together at most
// STRIP_BUDGET, and a wall whose short side is below the coordinate tolerance none.
constexpr std::size_t MAX_STRIPS_PER_WALL = 64;
constexpr std::size_t STRIP_BUDGET = 16384;

struct StripLimits {
    std::size_t strips;   // per wall
    double shortest_side; // a shorter side is no strip's width
};

// One wall: the quad (Bo_h, Bo_i, To_i, To_h) with side j from corner j to corner j + 1 (side 0 on
// the bottom cap, 1 and 3 slanted, 2 on the top cap), and triangles over its points. Each point
// knows the sides it lies on, so that the points a neighbour puts on a shared side can be
// inserted into the triangles along it.
class Wall {
public:
    struct Point {
        Vec3 at;
        std::uint8_t sides; // bit j: the point lies on side j
    };
    std::vector<Point> points; // the four corners first
    std::vector<std::array<std::uint32_t, 3>> triangles;

    explicit Wall(const std::array<Vec3, 4>& corners) {
        for (int c = 0; c < 4; ++c)
            points.push_back({corners[c], static_cast<std::uint8_t>(bit(c) | bit(c + 3))});
        // A degenerate side's two corners are one point: on the sides of both.
        for (int c = 0; c < 4; ++c)
            if (corners[c] == corners[(c + 1) % 4]) {
                const auto both =
                    static_cast<std::uint8_t>(points[c].sides | points[(c + 1) % 4].sides);
                points[c].sides = points[(c + 1) % 4].sides = both;
            }
    }

    const Vec3& corner(int c) const { return points[static_cast<std::size_t>(c % 4)].at; }
    bool degenerate_side(int j) const { return corner(j) == corner(j + 1); }

    // Position along side j: 0 at its first corner, 1 at its second.
    double along(int j, const Vec3& p) const {
        const Vec3 e = corner(j + 1) - corner(j);
        return dot(p - corner(j), e) / dot(e, e);
    }

    // The points strictly inside side j, by increasing position.
    std::vector<Vec3> points_inside(int j) const {
        std::vector<std::pair<double, Vec3>> found;
        for (std::size_t k = 4; k < points.size(); ++k)
            if (points[k].sides & bit(j)) found.push_back({along(j, points[k].at), points[k].at});
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Vec3> out;
        for (const auto& f : found) out.push_back(f.second);
        return out;
    }

    // Points of one side closer than this, relative to the side's length, are one point: two
    // walls computing the same point on their shared side may differ in the last bits.
    static constexpr double SAME_POINT = 1e-9;

    // p lies on side j, strictly between its corners, up to rounding.
    bool lies_inside(int j, const Vec3& p) const {
        const Vec3 e = corner(j + 1) - corner(j);
        const double s = along(j, p);
        return s > SAME_POINT && s < 1 - SAME_POINT &&
               norm(p - (corner(j) + s * e)) <= SAME_POINT * norm(e);
    }

    // Makes the given points of side j corners of the triangles along it. A point the side has
    // already, within SAME_POINT, keeps its place in the triangles and takes the given
    // coordinates (so that two walls end up with one point); the others split the triangle
    // whose edge on the side spans them into a fan.
    void merge_side(int j, const std::vector<Vec3>& incoming) {
        if (incoming.empty() || degenerate_side(j)) return;
        const double close = SAME_POINT * norm(corner(j + 1) - corner(j));
        struct Placed {
            double at;
            std::uint32_t point;
        };
        const auto by_place = [](const Placed& x, const Placed& y) { return x.at < y.at; };
        std::vector<Placed> own;
        for (std::size_t k = 0; k < points.size(); ++k)
            if (points[k].sides & bit(j))
                own.push_back({along(j, points[k].at), static_cast<std::uint32_t>(k)});
        std::sort(own.begin(), own.end(), by_place);
        std::vector<Placed> fresh;
        for (const Vec3& p : incoming) {
            const double at = along(j, p);
            auto it = std::lower_bound(own.begin(), own.end(), Placed{at, 0}, by_place);
            bool known = false;
            for (auto near : {it, it == own.begin() ? it : it - 1}) {
                if (near == own.end() || norm(points[near->point].at - p) > close) continue;
                if (near->point >= 4) points[near->point].at = p; // corners stay as they are
                known = true;
                break;
            }
            if (!known) fresh.push_back({at, add(p, j)});
        }
        std::sort(fresh.begin(), fresh.end(), by_place);
        const std::size_t count = triangles.size();
        for (std::size_t t = 0; t < count; ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = triangles[t][e], b = triangles[t][(e + 1) % 3];
                if (!(points[a].sides & points[b].sides & bit(j))) continue;
                const double sa = along(j, points[a].at), sb = along(j, points[b].at);
                auto lo = std::upper_bound(fresh.begin(), fresh.end(), Placed{std::min(sa, sb), 0},
                                           by_place);
                auto hi = std::lower_bound(fresh.begin(), fresh.end(), Placed{std::max(sa, sb), 0},
                                           by_place);
                if (lo >= hi) continue;
                // The fan from the opposite corner c over a -> m1 -> ... -> b.
                std::vector<std::uint32_t> chain{a};
                if (sa < sb)
                    for (auto it = lo; it != hi; ++it) chain.push_back(it->point);
                else
                    for (auto it = hi; it != lo; --it) chain.push_back((it - 1)->point);
                chain.push_back(b);
                const std::uint32_t c = triangles[t][(e + 2) % 3];
                triangles[t] = {chain[0], chain[1], c};
                for (std::size_t k = 1; k + 1 < chain.size(); ++k)
                    triangles.push_back({chain[k], chain[k + 1], c});
                break; // a triangle has one edge on a side
            }
        }
    }

    std::uint32_t add(const Vec3& p, int side) {
        points.push_back({p, bit(side)});
        return static_cast<std::uint32_t>(points.size() - 1);
    }
    void emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) { triangles.push_back({a, b, c}); }

    static std::uint8_t bit(int j) { return static_cast<std::uint8_t>(1u << (j % 4)); }
};

// The walls between the bottom and top cap outlines (vertex i of one above vertex i of the other)
// at heights w0 and w1, each cut into triangles, with the points of both walls along every shared
// slanted side.
std::vector<Wall> slab_walls(const Polygon& bottom, const Polygon& top, double w0, double w1,
                             const StripLimits& limits);

} // namespace orvane::slab_mesh
