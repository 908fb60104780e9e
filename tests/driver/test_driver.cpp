#include "driver/driver.hpp"
#include "driver/run_settings.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <omp.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>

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

// Sets an environment variable for one scope and removes it afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

TEST(RunSettings, DefaultsWithoutTheVariables) {
    ::unsetenv(THREADS_VARIABLE);
    ::unsetenv(PROGRESS_VARIABLE);
    std::string error;
    const std::optional<RunSettings> s = read_run_settings(error);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->threads, 1u);
    EXPECT_EQ(s->progress_fd, -1);
}

TEST(RunSettings, ThreadCounts) {
    const std::uint64_t cores = static_cast<std::uint64_t>(omp_get_num_procs());
    const struct {
        const char* text;
        std::uint64_t threads;
    } accepted[] = {{"", 1}, {"1", 1}, {"4", 4}, {"0", cores}, {"1024", 1024}, {"007", 7}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        ScopedVariable v(THREADS_VARIABLE, c.text);
        std::string error;
        const std::optional<RunSettings> s = read_run_settings(error);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->threads, c.threads);
    }
    for (const char* text : {"abc", "-1", "1025", "4 ", "+2", "2.5", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        ScopedVariable v(THREADS_VARIABLE, text);
        std::string error;
        EXPECT_FALSE(read_run_settings(error).has_value());
        EXPECT_EQ(error, std::string("Error: ORVANE_THREADS must be a whole number of threads from "
                                     "0 (one per core) to 1024, not '") +
                             text + "'.\n");
    }
}

TEST(RunSettings, DescriptorsMustBeOpen) {
    for (const auto& [variable, field] :
         {std::pair{PROGRESS_VARIABLE, &RunSettings::progress_fd},
          std::pair{STAGE_TIMES_VARIABLE, &RunSettings::stage_times_fd}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        {
            ScopedVariable v(variable, std::to_string(fds[1]));
            std::string error;
            const std::optional<RunSettings> s = read_run_settings(error);
            ASSERT_TRUE(s.has_value());
            EXPECT_EQ((*s).*field, fds[1]);
        }
        ::close(fds[0]);
        ::close(fds[1]);
        for (const std::string& text : {std::to_string(fds[1]), std::string("x")}) {
            ScopedVariable v(variable, text);
            std::string error;
            EXPECT_FALSE(read_run_settings(error).has_value());
            EXPECT_EQ(error, std::string("Error: ") + variable +
                                 " must name an open file descriptor, not '" + text + "'.\n");
        }
    }
}

// Every written subdomain is named on the progress descriptor, in the order of the table.
TEST_F(DriverScheme, ProgressLines) {
    {
        test::H5Writer w(dir_.path("input.h5"));
        for (const char* a : {"grid/x", "grid/y", "grid/z"}) w.floats(a, {0.0f, 1.0f, 2.0f});
        w.ints("subdomains/b/span_inds", {0, 2, 0, 2, 1, 2});
        w.ints("subdomains/a/span_inds", {0, 2, 0, 2, 0, 1});
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ScopedVariable v(PROGRESS_VARIABLE, std::to_string(fds[1]));
        ScopedVariable t(THREADS_VARIABLE, "2");
        EXPECT_EQ(run("1"), 0);
    }
    ::close(fds[1]);
    std::string lines;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(lines, "a\nb\n");
}

// The stage times: the load once, then a line per subdomain in the order of the table, every
// figure a number of seconds.
TEST_F(DriverScheme, StageTimeLines) {
    {
        test::H5Writer w(dir_.path("input.h5"));
        for (const char* a : {"grid/x", "grid/y", "grid/z"}) w.floats(a, {0.0f, 1.0f, 2.0f});
        w.ints("subdomains/b/span_inds", {0, 2, 0, 2, 1, 2});
        w.ints("subdomains/a/span_inds", {0, 2, 0, 2, 0, 1});
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ScopedVariable v(STAGE_TIMES_VARIABLE, std::to_string(fds[1]));
        EXPECT_EQ(run("1"), 0);
    }
    ::close(fds[1]);
    std::string lines;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    const std::string s = "([0-9]+\\.[0-9]{6})";
    const std::regex expected("load " + s + "\n" + "subdomain a allocate " + s + " rasterize " + s +
                              " conformal " + s + " cells " + s + " write " + s + "\n" +
                              "subdomain b allocate " + s + " rasterize " + s + " conformal " + s +
                              " cells " + s + " write " + s + "\n");
    EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
}

TEST_F(DriverScheme, BadThreadCountFailsTheRunBeforeLoading) {
    ScopedVariable v(THREADS_VARIABLE, "many");
    test::write_text(spec_path(), "not json");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("1"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: ORVANE_THREADS must be a whole number of threads from 0 (one per core) to "
              "1024, not 'many'.\n");
}

} // namespace
} // namespace orvane
