// Times the queries of a large geometry group through its child octree against the same group
// scanning its children one by one, and prints the medians and their ratio.
//
// Usage: bench_group_queries [children] [repeats]
#include "geometry/box.hpp"
#include "geometry/geometry_group.hpp"
#include "geometry/sphere.hpp"
#include "geometry/tolerance.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// Boxes and spheres scattered through a cube, a few overlapping, about half of the cube filled.
std::vector<std::shared_ptr<Geometry>> scatter(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Each child gets 8 units of volume whatever n is, so density stays the same as the group
    // grows: 500 children give a side of about 15.9.
    const double side = 2.0 * std::cbrt(static_cast<double>(n));
    std::vector<std::shared_ptr<Geometry>> children;
    for (std::size_t k = 0; k < n; ++k) {
        // Braced initialisers run left to right, so the draws reach x, y and z in a fixed order
        // and a seed gives the same scene again.
        const Vec3 c{side * u(engine), side * u(engine), side * u(engine)};
        if (k % 2)
            children.push_back(
                std::make_shared<Sphere>(Transform::translation(c), 0.3 + 0.6 * u(engine)));
        else
            children.push_back(std::make_shared<Box>(
                Transform::translation(c),
                Vec3{0.2 + 0.5 * u(engine), 0.2 + 0.5 * u(engine), 0.2 + 0.5 * u(engine)}));
    }
    return children;
}

struct Timing {
    double contains_ns = 0; // per query
    double normal_ns = 0;
    double checksum = 0; // keeps the work from being optimised away
};

// Runs the two kinds of query in separate passes, so that each clock interval covers one kind. The
// tolerance is worked out inside the timed loops and costs both groups the same.
Timing time_queries(const Geometry& g, const std::vector<Vec3>& points) {
    Timing r;
    auto t0 = Clock::now();
    int inside = 0;
    for (const Vec3& p : points) inside += g.contains(p, true, coordinate_tolerance(norm(p)));
    auto t1 = Clock::now();
    double sum = 0;
    for (const Vec3& p : points) {
        sum += g.normal(p, false, coordinate_tolerance(norm(p))).distance;
    }
    auto t2 = Clock::now();
    // Both times are divided by the number of points, which must not be zero.
    const double n = static_cast<double>(points.size());
    r.contains_ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
    r.normal_ns = std::chrono::duration<double, std::nano>(t2 - t1).count() / n;
    r.checksum = sum + inside;
    return r;
}

// Sorts its own copy. Nine values give v[4]; four give the mean of v[1] and v[2]. The list must
// not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 9;
    const auto children = scatter(n, 1);
    const GeometryGroup indexed(children);
    GeometryGroup scanned(children);
    // Both groups are built from the same children. Dropping the index afterwards leaves the scan
    // as the one difference between them.
    scanned.index.reset();

    std::mt19937 engine(2);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Query points are drawn within the group's bounds, so none is spent far from the children.
    const Bounds3 b = indexed.bounds();
    std::vector<Vec3> points(20000);
    for (Vec3& p : points)
        for (int a = 0; a < 3; ++a) p[a] = b.min[a] + u(engine) * b.extent(a);

    std::vector<double> oc, on, sc, sn;
    double checksum = 0;
    // The two groups are timed in turn within each repeat, so a slow drift in machine speed falls
    // on both alike.
    for (int r = 0; r < repeats; ++r) {
        const Timing o = time_queries(indexed, points);
        const Timing s = time_queries(scanned, points);
        oc.push_back(o.contains_ns), on.push_back(o.normal_ns);
        sc.push_back(s.contains_ns), sn.push_back(s.normal_ns);
        checksum += o.checksum - s.checksum; // the two answer alike: this stays zero
    }
    const double moc = median(oc), mon = median(on), msc = median(sc), msn = median(sn);
    std::printf("group of %zu children, %zu query points, median of %d repeats\n", n, points.size(),
                repeats);
    std::printf("%-10s %14s %14s %8s\n", "query", "octree ns", "scan ns", "ratio");
    // The ratio is scan time over octree time: above 1 the octree is faster.
    std::printf("%-10s %14.1f %14.1f %8.1f\n", "contains", moc, msc, msc / moc);
    std::printf("%-10s %14.1f %14.1f %8.1f\n", "normal", mon, msn, msn / mon);
    std::printf("(checksum difference %g)\n", checksum);
    return 0;
}
