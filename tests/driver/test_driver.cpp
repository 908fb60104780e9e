/*
 * Drives whole coefficient runs through `gencoeffs` and checks the reading of the run settings on
 * its own. The fixture writes a specification, a grid with its subdomains and a frequency list
 * into a temporary directory, and `run` passes their paths on; tests that need another scene
 * overwrite those files first. Settings travel through environment variables, which belong to the
 * whole process, so each is set in a scope that encloses the call under test. Results are judged
 * by the return value, the output file, the text sent to a pipe or the text on stderr.
 */
#include "driver/driver.hpp"
#include "driver/hdf5_io.hpp"
#include "driver/run_settings.hpp"
#include "engine/pipeline.hpp"
#include "engine/region_sampler.hpp"
#include "spec/spec_loader.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

// A complete run with one subdomain; the scheme text is handed to the driver as given.
class DriverScheme : public ::testing::Test {
protected:
    // The smallest scene: two edges per axis make one cell, and the span indices 0 to 1 on each
    // axis take in that whole cell.
    void SetUp() override {
        test::write_text(spec_path(), test::base_spec().dump());
        test::H5Writer w(dir_.path("input.h5"));
        for (const char* a : {"grid/x", "grid/y", "grid/z"}) w.floats(a, {0.0f, 1.0f});
        w.ints("subdomains/s/span_inds", {0, 1, 0, 1, 0, 1});
        test::H5Writer f(dir_.path("freqs.h5"));
        f.floats("frequency/freqs", {1e14f});
    }
    std::string spec_path() const { return dir_.path("spec.json"); }
    // `gencoeffs` gets no argument count, so the six entries must stand in this order. The named
    // strings keep the pointers from `c_str` valid until the call returns.
    int run(const char* scheme) {
        const std::string json = spec_path(), input = dir_.path("input.h5"),
                          freqs = dir_.path("freqs.h5"), out = dir_.path("out.h5");
        const char* argv[] = {"gencoeffs",   json.c_str(), input.c_str(),
                              freqs.c_str(), out.c_str(),  scheme};
        return gencoeffs(argv);
    }
    // Ends the process even when the run comes back, with 0 for success and 3 for a failure it
    // returned, so that neither is mistaken for a run that stopped inside.
    [[noreturn]] void run_and_exit(const char* scheme) { std::exit(run(scheme) == 0 ? 0 : 3); }

    test::TempDir dir_;
};

TEST_F(DriverScheme, AcceptedTexts) {
    // The texts fit a reading that skips leading space, accepts a sign, stops at the first
    // character that is no digit and takes a text without digits as 0: "2abc" counts as 2, "abc"
    // as 0.
    for (const char* text : {"0", "1", "2", "2abc", "abc", " 1", "+2"})
        EXPECT_EQ(run(text), 0) << text;
}

TEST_F(DriverScheme, RejectedTexts) {
    // "9x" fails by its leading 9. 4294967296 is 2^32, which would turn into the valid 0 if it
    // were cut to 32 bits.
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
    // An earlier value is not put back: the variable is unset afterwards, also where an outer
    // scope had set the same name.
    ~ScopedVariable() { ::unsetenv(name_); }
    // A copy would unset the variable at its own end, while the first object still counts on it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Held as a pointer, not copied, so the name must outlive the object.
    const char* name_;
};

TEST(RunSettings, DefaultsWithoutTheVariables) {
    ::unsetenv(THREADS_VARIABLE);
    ::unsetenv(PROGRESS_VARIABLE);
    std::string error;
    const std::optional<RunSettings> s = read_run_settings(error);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->threads, 1u);
    // -1 stands for no descriptor, as 0 is a valid one.
    EXPECT_EQ(s->progress_fd, -1);
}

TEST(RunSettings, ThreadCounts) {
    const std::uint64_t cores = static_cast<std::uint64_t>(omp_get_num_procs());
    const struct {
        const char* text;
        // An empty value counts like a missing one and gives 1, while "0" asks for one thread per
        // processor that OpenMP reports. 1024 is the largest count accepted.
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
    // Stricter than the scheme text: a sign, a trailing space or a fraction is refused. The last
    // text exceeds 64 bits and must be reported as written, not wrapped into range.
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
    // Each variable is paired with a pointer to the member it fills, so one body checks both
    // settings.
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
        // The number just closed serves as a descriptor that is not open; this holds as long as
        // nothing opens another one in between, since the system hands out the lowest free number.
        for (const std::string& text : {std::to_string(fds[1]), std::string("x")}) {
            ScopedVariable v(variable, text);
            std::string error;
            EXPECT_FALSE(read_run_settings(error).has_value());
            EXPECT_EQ(error, std::string("Error: ") + variable +
                                 " must name an open file descriptor, not '" + text + "'.\n");
        }
    }
}

// Two subdomains, "b" before "a" in the table, on a grid of 2 x 2 x 2 cells.
void write_two_subdomains(const std::string& input) {
    // The spans are begin and end pairs for x, y and z: "b" takes the upper z layer and "a" the
    // lower. "b" is created first, yet the tests below expect "a" first, so creation order must
    // not decide.
    test::H5Writer w(input);
    for (const char* a : {"grid/x", "grid/y", "grid/z"}) w.floats(a, {0.0f, 1.0f, 2.0f});
    w.ints("subdomains/b/span_inds", {0, 2, 0, 2, 1, 2});
    w.ints("subdomains/a/span_inds", {0, 2, 0, 2, 0, 1});
}

// What `run` writes to a pipe named by `variable`; the run must succeed.
template <class Run>
std::string lines_on(const char* variable, Run&& run) {
    // Nobody reads while the run writes, so its text must fit in the pipe's buffer or the run
    // would block.
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    {
        ScopedVariable v(variable, std::to_string(fds[1]));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function returns a string.
        EXPECT_EQ(run(), 0);
    }
    ::close(fds[1]);
    // The write end had to be closed first: `read` reports the end of the text only when no writer
    // is left, and the loop would otherwise wait forever.
    std::string lines;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return lines;
}

// Every written subdomain is named on the progress descriptor, in the order of the table.
TEST_F(DriverScheme, ProgressLines) {
    write_two_subdomains(dir_.path("input.h5"));
    const std::string lines = lines_on(PROGRESS_VARIABLE, [&] {
        ScopedVariable t(THREADS_VARIABLE, "2");
        return run("1");
    });
    EXPECT_EQ(lines, "a\nb\n");
}

// The stage times: the load once, then a line per subdomain in the order of the table, every
// figure a number of seconds.
TEST_F(DriverScheme, StageTimeLines) {
    write_two_subdomains(dir_.path("input.h5"));
    const std::string lines = lines_on(STAGE_TIMES_VARIABLE, [&] { return run("1"); });
    const std::string s = "([0-9]+\\.[0-9]{6})";
    // `regex_match` must cover the whole text, so an extra line, a missing stage or a figure
    // without exactly six decimals fails.
    const std::regex expected("load " + s + "\n" + "subdomain a allocate " + s + " rasterize " + s +
                              " conformal " + s + " cells " + s + " write " + s + "\n" +
                              "subdomain b allocate " + s + " rasterize " + s + " conformal " + s +
                              " cells " + s + " write " + s + "\n");
    EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
}

// A subdomain of many slabs (two frequencies, a grid whose x planes hold some 3 MB each): what
// the slab writer puts in the file is the whole output of one in-memory run.
TEST_F(DriverScheme, SlabsAreWrittenWhereTheyBelong) {
    nlohmann::json doc = test::base_spec();
    doc["simulation_bounds"] = {{0, 0, 0}, {12, 150, 150}};
    doc["medium_list"] = nlohmann::json::parse(
        R"([{"type": "Medium", "permittivity": 4.0, "conductivity": 0.01, "poles": [[], [], []]}])");
    doc["struct_list"] = nlohmann::json::parse(R"([{"type": "Sphere", "x_cent": 5.3,
        "y_cent": 70.2, "z_cent": 81.7, "radius": 4.6, "str_index": 0, "mat_index": 0}])");
    test::write_text(spec_path(), doc.dump());
    // One more edge than cells on each axis: 13 for 12 cells, 151 for 150.
    std::vector<float> x(13), yz(151);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
    for (std::size_t i = 0; i < yz.size(); ++i) yz[i] = static_cast<float>(i);
    const std::vector<float> frequencies = {1e14f, 3e14f};
    {
        test::H5Writer w(dir_.path("input.h5"));
        w.floats("grid/x", x);
        w.floats("grid/y", yz);
        w.floats("grid/z", yz);
        // Starts at x = 1 and z = 3, so a slab placed by its grid index instead of its place in
        // the subdomain would show. The section has 11 * 150 * 147 = 242550 cells.
        w.ints("subdomains/s/span_inds", {1, 12, 0, 150, 3, 150});
        test::H5Writer f(dir_.path("freqs.h5"));
        f.floats("frequency/freqs", frequencies);
    }
    {
        ScopedVariable t(THREADS_VARIABLE, "3");
        ASSERT_EQ(run("1"), 0);
    }

    SimulationSpec spec;
    ASSERT_EQ(load_specification(spec, spec_path().c_str(), nullptr), 0);
    const YeeGrid grid(12, 150, 150, x.data(), yz.data(), yz.data());
    // Must equal the span indices written above, just as `SamplerSet(1)` must match the scheme "1"
    // of the run.
    const std::int64_t window[6] = {1, 12, 0, 150, 3, 150};
    SubdomainOutput expected;
    run_subdomain(SamplerSet(1), 2, grid, spec, window, frequencies, expected);

    const hid_t file = H5Fopen(dir_.path("out.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const std::size_t cells = expected[0].cell_count();
    for (const bool mu : {false, true}) {
        std::vector<float> values(frequencies.size() * cells * OutputBlock::FLOATS_PER_CELL);
        const hid_t dataset = H5Dopen2(file, mu ? "/s/mu" : "/s/eps", H5P_DEFAULT);
        ASSERT_GE(dataset, 0);
        EXPECT_GE(
            H5Dread(dataset, complex_float_type(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
            0);
        H5Dclose(dataset);
        for (std::size_t f = 0; f < frequencies.size(); ++f) {
            const float* want = mu ? expected[f].mu() : expected[f].eps();
            // Frequency is the outermost dimension, so the block of frequency f starts after f
            // whole blocks. The bytes are compared without tolerance: slabs and threads may not
            // change a single bit.
            EXPECT_EQ(std::memcmp(values.data() + f * cells * OutputBlock::FLOATS_PER_CELL, want,
                                  cells * OutputBlock::FLOATS_PER_CELL * sizeof(float)),
                      0)
                << (mu ? "mu" : "eps") << " at frequency " << f;
        }
    }
    H5Fclose(file);
}

// An existing output is replaced; written through a symbolic link, and shared with the other
// names of a file of several links, as a truncated file always was.
TEST_F(DriverScheme, AnExistingOutputIsReplaced) {
    const std::string out = dir_.path("out.h5"), target = dir_.path("target.h5"),
                      other = dir_.path("other_name.h5");
    const auto is_hdf5 = [](const std::string& path) { return H5Fis_hdf5(path.c_str()) > 0; };
    struct stat st;

    test::write_text(out, "old contents");
    ASSERT_EQ(run("1"), 0);
    EXPECT_TRUE(is_hdf5(out));

    // Removes the plain file so that the name can become a link; the later `unlink` likewise
    // removes the link and not its target.
    ASSERT_EQ(::unlink(out.c_str()), 0);
    test::write_text(target, "old contents");
    ASSERT_EQ(::symlink(target.c_str(), out.c_str()), 0);
    ASSERT_EQ(run("1"), 0);
    // `lstat` looks at the link itself; `stat` would follow it and describe the target.
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(is_hdf5(target));

    ASSERT_EQ(::unlink(out.c_str()), 0);
    test::write_text(out, "old contents");
    ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
    ASSERT_EQ(run("1"), 0);
    // The second name shows the new contents only if the run wrote into the same file; a new file
    // moved over `out` would leave the old text here.
    EXPECT_TRUE(is_hdf5(other));
}

TEST_F(DriverScheme, BadThreadCountFailsTheRunBeforeLoading) {
    ScopedVariable v(THREADS_VARIABLE, "many");
    // The specification is broken too, so the exact stderr text below shows that the setting is
    // refused before the loader can complain.
    test::write_text(spec_path(), "not json");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("1"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: ORVANE_THREADS must be a whole number of threads from 0 (one per core) to "
              "1024, not 'many'.\n");
}

} // namespace
} // namespace orvane
