#include "driver/hdf5_io.hpp"
#include "driver/run_writer.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A slab of `planes` x planes of a 3 x 2 subdomain section at one frequency, every float of cell
// c holding `seed + c` in eps and its negative in mu.
SubdomainOutput numbered_slab(std::uint64_t planes, float seed) {
    SubdomainOutput slab(1);
    slab[0].reserve(planes, 3, 2);
    for (std::size_t c = 0; c < slab[0].cell_count(); ++c) {
        CellCoefficients cell;
        for (std::size_t k = 0; k < 9; ++k) {
            const float v = seed + static_cast<float>(c);
            cell.values[k] = Complex32(v, v);
            cell.values[9 + k] = Complex32(-v, -v);
        }
        slab[0].store(c, cell);
    }
    return slab;
}

Subdomain subdomain(const char* name, std::int32_t planes) {
    return {name, {0, planes, 0, 3, 0, 2}, {1e14f}};
}

// The first float of every cell of a subdomain's eps, or nothing when it is missing.
std::vector<float> first_floats(hid_t file, const std::string& name) {
    const hid_t dataset = H5Dopen2(file, (name + "/eps").c_str(), H5P_DEFAULT);
    if (dataset < 0) return {};
    const hid_t space = H5Dget_space(dataset);
    const std::size_t values = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    H5Sclose(space);
    std::vector<float> all(2 * values);
    H5Dread(dataset, complex_float_type(), H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data());
    H5Dclose(dataset);
    std::vector<float> first;
    for (std::size_t at = 0; at < all.size(); at += OutputBlock::FLOATS_PER_CELL)
        first.push_back(all[at]);
    return first;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    std::string drain() {
        ::close(fds[1]);
        fds[1] = -1;
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
};

// Subdomains of several slabs handed over faster than they are written, with one buffer and with
// several: every slab lands where it belongs, the computation gets back storage of the writer's,
// and each subdomain is reported once its group is closed, in order.
TEST(RunWriter, WritesEverySubdomainInOrder) {
    for (const std::size_t buffers : {1u, 3u}) {
        test::TempDir dir;
        const std::string path = dir.path("out.h5");
        const std::vector<Subdomain> subdomains = {subdomain("a", 5), subdomain("b", 2),
                                                   subdomain("c", 4)};
        Pipe progress;
        {
            const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
            ASSERT_GE(file, 0);
            {
                RunWriter writer(file, buffers, progress.fds[1]);
                float seed = 0.0f;
                for (const Subdomain& s : subdomains) {
                    writer.open(s);
                    for (std::int64_t x0 = 0; x0 < s.span[1]; x0 += 2) {
                        const std::int64_t x1 = std::min<std::int64_t>(s.span[1], x0 + 2);
                        SubdomainOutput slab =
                            numbered_slab(static_cast<std::uint64_t>(x1 - x0), seed);
                        const float* handed = slab[0].eps();
                        writer.take(x0, x1, slab);
                        EXPECT_TRUE(slab.empty() || slab[0].eps() != handed);
                        seed += 1000.0f;
                    }
                    writer.close();
                }
                EXPECT_EQ(writer.finish(), nullptr);
            }
            EXPECT_GE(H5Fclose(file), 0);
        }
        EXPECT_EQ(progress.drain(), "a\nb\nc\n") << buffers << " buffers";

        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        float seed = 0.0f;
        for (const Subdomain& s : subdomains) {
            std::vector<float> expected;
            for (std::int64_t x0 = 0; x0 < s.span[1]; x0 += 2, seed += 1000.0f) {
                const std::int64_t cells = (std::min<std::int64_t>(s.span[1], x0 + 2) - x0) * 6;
                for (std::int64_t c = 0; c < cells; ++c)
                    expected.push_back(seed + static_cast<float>(c));
            }
            EXPECT_EQ(first_floats(file, s.name), expected) << s.name << ", " << buffers;
        }
        H5Fclose(file);
    }
}

// A subdomain that cannot be written (its group exists already; the library prints its error
// stack) is the one named; what follows it is dropped, and only the subdomains written before it
// are reported.
TEST(RunWriter, AFailureNamesItsSubdomainAndDropsTheRest) {
    test::TempDir dir;
    const std::string path = dir.path("out.h5");
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    ASSERT_GE(H5Gclose(H5Gcreate2(file, "b", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)), 0);
    const std::vector<Subdomain> subdomains = {subdomain("a", 2), subdomain("b", 2),
                                               subdomain("c", 2)};
    Pipe progress;
    {
        RunWriter writer(file, 2, progress.fds[1]);
        for (const Subdomain& s : subdomains) {
            writer.open(s);
            SubdomainOutput slab = numbered_slab(2, 0.0f);
            writer.take(0, 2, slab);
            writer.close();
        }
        const Subdomain* failed = writer.finish();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->name, "b");
        EXPECT_EQ(writer.failed(), failed);
    }
    EXPECT_EQ(progress.drain(), "a\n");
    EXPECT_EQ(first_floats(file, "a").size(), 12u);
    EXPECT_LT(H5Lexists(file, "c", H5P_DEFAULT), 1);
    H5Fclose(file);
}

} // namespace
} // namespace orvane
