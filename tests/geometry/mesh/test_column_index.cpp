/*
 * Checks the column index against the ray test on closed and open meshes. The index may answer
 * inside, outside or undecided; a decided answer must equal that of the rays, while undecided is
 * accepted. Because an index that never decided would pass that check, the first test also counts
 * decisions: closed meshes must settle most random points, and the others none. The second test
 * breaks the closed cube in small ways and expects the index to refuse them.
 */
#include "geometry/mesh/column_index.hpp"
#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/tolerance.hpp"
#include "support/mesh_fixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::Corners;

std::string show(const Vec3& v, double t) {
    std::ostringstream out;
    out.precision(17);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ") t " << t;
    return out.str();
}

// The first list is taken by value, so the caller's mesh stays intact for later cases.
std::vector<Corners> joined(std::vector<Corners> a, const std::vector<Corners>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Points that try every way the two tests could part: far and near the surface, on and beside
// corners, edges and faces, on the grid lines of an axis-aligned mesh, and random ones.
std::vector<Vec3> probe_points(const std::vector<Corners>& list, std::mt19937& engine) {
    Bounds3 box;
    for (const Corners& c : list)
        for (const Vec3& p : c) box.include(p);
    std::uniform_real_distribution<double> unit(0.0, 1.0), sym(-1.0, 1.0);
    auto direction = [&] {
        const Vec3 d{sym(engine), sym(engine), sym(engine)};
        return d / norm(d);
    };
    std::vector<Vec3> points;
    // These random points must come first and number 3000, since the agreement test recognises
    // them by index. Each coordinate covers the box and a quarter of its side beyond: for the unit
    // cube, -0.25 to 1.25.
    for (int k = 0; k < 3000; ++k) {
        Vec3 p;
        for (int a = 0; a < 3; ++a)
            p[a] = box.min[a] + (1.5 * unit(engine) - 0.25) * (box.max[a] - box.min[a]);
        points.push_back(p);
    }
    const double offsets[] = {0, 1e-14, 1e-10, 1e-7, 1e-6, 1e-4, 1e-2};
    // The stride keeps the sample to at most 200 triangles: 12 triangles give a stride of 1, 1000
    // give 6 and so 167 samples.
    for (std::size_t j = 0; j < list.size(); j += 1 + list.size() / 200) {
        const Corners& c = list[j];
        const Vec3 n = cross(c[1] - c[0], c[2] - c[0]);
        // A corner, the middle of an edge, the centroid, and a point three quarters along another
        // edge.
        const Vec3 on[] = {c[0], 0.5 * (c[0] + c[1]), (c[0] + c[1] + c[2]) / 3.0,
                           0.25 * c[1] + 0.75 * c[2]};
        for (const Vec3& x : on)
            for (const double h : offsets) {
                points.push_back(x + h * direction());
                // Dividing by the norm needs a triangle with area; both signs are tried, so each
                // offset lands on either side of the face.
                points.push_back(x + h * n / norm(n));
                points.push_back(x - h * n / norm(n));
            }
    }
    // Grid lines: the column ray of these runs along edges and faces of axis-aligned meshes.
    for (int i = 0; i <= 8; ++i)
        for (int k = 0; k <= 8; ++k) {
            const double s = i / 8.0, u = k / 8.0;
            const Vec3 lo{box.min[0], box.min[1], box.min[2]};
            const Vec3 size{box.max[0] - lo.x, box.max[1] - lo.y, box.max[2] - lo.z};
            // The first point varies x and y at mid height, the second x and z at a fixed y; steps
            // of an eighth include both ends of the box.
            points.push_back({lo.x + s * size.x, lo.y + u * size.y, lo.z + 0.5 * size.z});
            points.push_back({lo.x + s * size.x, lo.y + 0.3 * size.y, lo.z + u * size.z});
        }
    return points;
}

TEST(ColumnIndex, AgreesWithTheRayTestWhereverItDecides) {
    struct Case {
        const char* name;
        std::vector<Corners> list;
        bool closed;
    };
    const std::vector<Corners> cube = test::box_corners({0, 0, 0}, {1, 1, 1});
    std::vector<Corners> open = cube;
    // Two triangles make one face, so the cube is left with a hole.
    open.pop_back();
    open.pop_back();
    std::vector<Corners> doubled = cube;
    // The repeated triangle adds three edges that have no partner running the other way.
    doubled.push_back(cube.front());
    const Case cases[] = {
        {"sphere", test::icosphere(3, 0.7, {0.1, -0.2, 0.3}), true},
        {"inward sphere", test::reversed(test::icosphere(2)), true},
        {"cube", cube, true},
        {"L prism", test::l_prism(), true},
        {"frustum", test::square_frustum(2.0, 0.3), true},
        // A shell: the inner surface faces inward; and two overlapping boxes (winding 2).
        {"shell", joined(test::icosphere(2), test::reversed(test::icosphere(2, 0.5))), true},
        {"overlap", joined(cube, test::box_corners({0.5, 0.25, 0.5}, {1.5, 0.75, 1.5})), true},
        {"open cube", open, false},
        {"doubled face", doubled, false},
        {"far from the origin", test::icosphere(2, 1e-3, {1e3, -2e3, 5e2}), true},
    };
    // The fixed seed makes failures repeatable, but the engine runs on through the cases, so
    // reordering them changes their points.
    std::mt19937 engine(3);
    for (const Case& c : cases) {
        const TriangleMesh mesh(test::to_triangles(c.list), Transform::identity());
        ASSERT_EQ(mesh.columns.closed(), c.closed) << c.name;
        int decided = 0, random_decided = 0;
        const std::vector<Vec3> points = probe_points(c.list, engine);
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Vec3& q = points[k];
            // Zero leaves no margin at the surface, the second tolerance scales with the point's
            // distance from the origin, and the last two are wider bands.
            for (const double t : {0.0, coordinate_tolerance(norm(q)), 1e-9, 1e-6}) {
                const ColumnIndex::Answer fast = mesh.columns.contains(mesh.triangles, q, t);
                const bool rays = mesh.ray_contains(q, t);
                // This must hold even where the index is undecided, so it comes before the skip.
                ASSERT_EQ(mesh.mesh_contains(q, t), rays) << c.name << " " << show(q, t);
                if (fast == ColumnIndex::Answer::undecided) continue;
                ASSERT_EQ(fast == ColumnIndex::Answer::inside, rays) << c.name << " " << show(q, t);
                ++decided;
                // Only the random points at zero tolerance count, one chance each, so the
                // threshold is a share of 3000.
                if (k < 3000 && t == 0) ++random_decided;
            }
        }
        // Not a vacuous agreement: a closed mesh decides nearly all random points.
        if (c.closed)
            EXPECT_GT(random_decided, 3000 * 85 / 100) << c.name;
        else
            EXPECT_EQ(decided, 0) << c.name;
    }
}

TEST(ColumnIndex, MeshesThatAreNotClosedAreNeverDecided) {
    const std::vector<Corners> cube = test::box_corners({0, 0, 0}, {1, 1, 1});
    std::vector<Corners> cracked = cube;
    // One corner moved by an ulp: geometrically closed, but the edges no longer pair up.
    cracked[0][0].x = std::nextafter(0.0, -1.0);
    std::vector<Corners> flipped = cube;
    // Swapping two corners reverses one triangle, so its edges run the same way as its neighbours'
    // instead of opposite.
    std::swap(flipped[3][1], flipped[3][2]);
    std::vector<Corners> nan = cube;
    // NaN equals nothing, itself included, so the edges at this corner cannot be matched by value.
    nan[5][1].y = std::nan("");
    // The empty list has no unmatched edge, yet it must not count as closed.
    for (const auto& list : {cracked, flipped, nan, std::vector<Corners>{}}) {
        const ColumnIndex index(test::to_triangles(list));
        EXPECT_FALSE(index.closed());
        // The cube's centre is far from every face, so the refusal comes from the mesh and not
        // from a point near the surface.
        EXPECT_EQ(index.contains(test::to_triangles(list), {0.5, 0.5, 0.5}, 0),
                  ColumnIndex::Answer::undecided);
    }
}

} // namespace
} // namespace orvane
