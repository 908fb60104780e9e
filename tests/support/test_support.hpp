#pragma once

#include <gtest/gtest.h>
#include <hdf5.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

// How many times longer than in a plain build the few tests that bound a runaway load (seconds
// where the fault took many) let it take: instrumented code runs several times slower.
inline constexpr double time_allowance = address_sanitizer ? 6.0 : 1.0;

// The internal-error exit: status 1 and exactly the message on standard error.
#define EXPECT_INTERNAL_ERROR(statement)                                                           \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(1),                                           \
                "^An internal error has occured\\. Please contact Brevandt support\\.$")
// The same exit where a library diagnostic may come first.
#define EXPECT_INTERNAL_ERROR_AT_END(statement)                                                    \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(1),                                           \
                "An internal error has occured\\. Please contact Brevandt support\\.$")

// A fresh directory for one test, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return root_ + "/" + name; }

private:
    std::string root_;
};

void write_text(const std::string& path, const std::string& text);

// A complete, small specification without structures.
nlohmann::json base_spec();

// Writes an HDF5 file dataset by dataset; groups are created as needed.
class H5Writer {
public:
    explicit H5Writer(const std::string& path);
    ~H5Writer();
    H5Writer(const H5Writer&) = delete;
    H5Writer& operator=(const H5Writer&) = delete;

    void group(const std::string& path);
    void floats(const std::string& path, const std::vector<float>& values);
    void ints(const std::string& path, const std::vector<std::int32_t>& values);
    void uints(const std::string& path, const std::vector<std::uint32_t>& values);
    void bools(const std::string& path, const std::vector<bool>& values);
    // Booleans as an enumeration {FALSE, TRUE} over int8.
    void enum_bools(const std::string& path, const std::vector<bool>& values);

private:
    void write(const std::string& path, hid_t type, const void* data, std::size_t count);
    hid_t file_;
};

} // namespace orvane::test
