#include "driver/driver.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdlib>
#include <string>

namespace orvane {
namespace {

// A complete run with one subdomain; the scheme text is handed to the driver as given.
class DriverScheme : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_text(spec_path(), test::base_spec().dump());
        test::H5Writer w(dir_.path("input.h5"));
        for (const char* a : {"grid/x", "grid/y", "grid/z"}) w.floats(a, {0.0f, 1.0f});
        w.ints("subdomains/s/span_inds", {0, 1, 0, 1, 0, 1});
        test::H5Writer f(dir_.path("freqs.h5"));
        f.floats("frequency/freqs", {1e14f});
    }
    std::string spec_path() const { return dir_.path("spec.json"); }
    int run(const char* scheme) {
        const std::string json = spec_path(), input = dir_.path("input.h5"),
                          freqs = dir_.path("freqs.h5"), out = dir_.path("out.h5");
        const char* argv[] = {"gencoeffs",   json.c_str(), input.c_str(),
                              freqs.c_str(), out.c_str(),  scheme};
        return gencoeffs(argv);
    }
    [[noreturn]] void run_and_exit(const char* scheme) { std::exit(run(scheme) == 0 ? 0 : 3); }

    test::TempDir dir_;
};

TEST_F(DriverScheme, AcceptedTexts) {
    for (const char* text : {"0", "1", "2", "2abc", "abc", " 1", "+2"})
        EXPECT_EQ(run(text), 0) << text;
}

TEST_F(DriverScheme, RejectedTexts) {
    for (const char* text : {"3", "-1", "9x", "4294967296", "2147483647", "-7"}) {
        SCOPED_TRACE(text);
        EXPECT_INTERNAL_ERROR(run_and_exit(text));
    }
}

} // namespace
} // namespace orvane
