// Prints the sample points of the four region samplers, and a few numbers of uniform_in, with
// every digit needed to read them back exactly:
//   <role> <point> <lambda_0> ... <lambda_d>
//   uniform <index> <value>
#include "common/random.hpp"
#include "engine/region_sampler.hpp"

#include <cstdio>
#include <random>

namespace {

void print_points(const char* role, const orvane::RegionSampler& sampler) {
    const orvane::SamplePoints& p = sampler.points();
    for (std::size_t k = 0; k < p.point_count; ++k) {
        std::printf("%s %zu", role, k);
        for (std::size_t j = 0; j < p.width(); ++j) std::printf(" %.17g", p.point(k)[j]);
        std::printf("\n");
    }
}

} // namespace

int main() {
    const orvane::SamplerSet samplers(1);
    print_points("volume", samplers.volume);
    print_points("sheet", samplers.sheet);
    print_points("segment", samplers.segment);
    print_points("face", samplers.face);

    // uniform_in(-2, 3) from an engine seeded 0.
    std::mt19937 engine(0u);
    for (int i = 0; i < 8; ++i)
        std::printf("uniform %d %.17g\n", i, orvane::uniform_in(-2.0, 3.0, engine));
    return 0;
}
