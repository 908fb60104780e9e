#pragma once

#include <limits>

namespace orvane {

// Axis-aligned box: min x, y, z then max x, y, z.
struct Bounds3 {
    double min[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::max()};
    double max[3] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                     -std::numeric_limits<double>::max()};

    static Bounds3 empty() { return {}; }
    static Bounds3 from(double x0, double y0, double z0, double x1, double y1, double z1) {
        Bounds3 b;
        b.min[0] = x0, b.min[1] = y0, b.min[2] = z0;
        b.max[0] = x1, b.max[1] = y1, b.max[2] = z1;
        return b;
    }
    void include(const double p[3]) {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < min[i]) min[i] = p[i];
            if (p[i] > max[i]) max[i] = p[i];
        }
    }
    void include(const Bounds3& o) {
        include(o.min);
        include(o.max);
    }
};

} // namespace orvane
