// Prints the sample points of the four samplers, and a few numbers of uniform_in, with every
// digit needed to read them back exactly:
//   <role> <point> <lambda_0> ... <lambda_d>
//   uniform <index> <value>
#include "engine/simplex_sampler.hpp"

#include <cstdio>
#include <random>

namespace {

void print_points(const char* role, const orvane::SimplexSampler& sampler) {
    const orvane::SamplePoints& p = sampler.points();
    const std::size_t width = static_cast<std::size_t>(p.dimension) + 1;
    for (std::size_t k = 0; k < p.point_count; ++k) {
        std::printf("%s %zu", role, k);
        for (std::size_t j = 0; j < width; ++j) std::printf(" %.17g", p.coordinates[k * width + j]);
        std::printf("\n");
    }
}

} // namespace

int main() {
    const orvane::VolumeSampler volume;
    const orvane::SheetSampler sheet;
    const orvane::SegmentSampler segment;
    const orvane::FaceSampler face;
    print_points("volume", volume);
    print_points("sheet", sheet);
    print_points("segment", segment);
    print_points("face", face);

    // uniform_in(-2, 3) from an engine seeded 0.
    std::mt19937 engine(0u);
    for (int i = 0; i < 8; ++i)
        std::printf("uniform %d %.17g\n", i, orvane::uniform_in(-2.0, 3.0, engine));
    return 0;
}
