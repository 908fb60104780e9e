/*
 * Checks that HDF5 datasets are read into vectors of a requested element type, either whole or as
 * a prefix of their values. A fixture writes a small file into a temporary directory for each
 * test, which then opens it read-only. Whole reads take a limit on the count and on memory; a
 * refusal shows as an empty optional with a message on standard error, so the tests capture that
 * stream around the calls.
 */
#include "hdf5/hdf5_read.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A file with "table" (2 x 4 ints 0..7), "list" (four floats) and "names" (two strings).
class DatasetReads : public ::testing::Test {
protected:
    void SetUp() override {
        H5File file(H5Fcreate(path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        const int table[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        const hsize_t table_dims[2] = {2, 4};
        write(file.get(), "table", H5T_NATIVE_INT, 2, table_dims, table);
        const float list[4] = {0.5f, 1.5f, 2.5f, 3.5f};
        const hsize_t list_dims[1] = {4};
        write(file.get(), "list", H5T_NATIVE_FLOAT, 1, list_dims, list);
        H5Type text(H5Tcopy(H5T_C_S1));
        // The size includes the terminator: each element is three letters and a NUL, so the 8
        // bytes below make two strings.
        H5Tset_size(text.get(), 4);
        const char names[8] = {'a', 'b', 'c', '\0', 'd', 'e', 'f', '\0'};
        const hsize_t names_dims[1] = {2};
        write(file.get(), "names", text.get(), 1, names_dims, names);
    }
    static void write(hid_t file, const char* name, hid_t type, int rank, const hsize_t* dims,
                      const void* data) {
        H5Space space(H5Screate_simple(rank, dims, nullptr));
        H5Dataset set(
            H5Dcreate2(file, name, type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        // The same type describes the file and the memory side, so the values are stored without
        // conversion.
        H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    }
    std::string path() const { return dir_.path("data.h5"); }

    test::TempDir dir_;
};

TEST_F(DatasetReads, PrefixesFollowTheOrderOfAWholeRead) {
    H5File file = open_read_only(path().c_str());
    // Row-major order: six values are the whole first row of four and two from the second.
    EXPECT_EQ(read_int_prefix(file.get(), "table", 6),
              (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    // A prefix longer than the dataset is cut to the 8 values present.
    EXPECT_EQ(read_uint_prefix(file.get(), "table", 99).size(), 8u);
    EXPECT_EQ(read_float_prefix(file.get(), "list", 1), (std::vector<float>{0.5f}));
    // Conversion to bool maps 0 to false and 1 to true.
    EXPECT_EQ(read_bool_prefix(file.get(), "table", 2), (std::vector<bool>{false, true}));
    EXPECT_EQ(dataset_count(file.get(), "table"), 8u);
}

TEST_F(DatasetReads, LimitsAreCheckedBeforeAnyValueIsRead) {
    struct Case {
        const char* name;
        ReadLimit limit;
        const char* message; // empty: the values are read
    };
    // Four floats need 4 * 4 = 16 bytes, and a budget of exactly 16 passes. The second case breaks
    // both limits and reports the count, so that check comes first. A fourth field of 8 replaces
    // the 4 bytes per value, giving 4 * 8 = 32.
    const Case cases[] = {
        {"list", {4, "a list", 16.0}, ""},
        {"list",
         {3, "a list", 0.0},
         "Error: dataset '/list' holds 4 values, more than a list can use (3); it is not read.\n"},
        {"list",
         {4, "a list", 15.0},
         "Error: dataset '/list' holds 4 values, which need 16 bytes of memory, more than the 15 "
         "bytes available; it is not read.\n"},
        {"list",
         {4, "a list", 31.0, 8},
         "Error: dataset '/list' holds 4 values, which need 32 bytes of memory, more than the 31 "
         "bytes available; it is not read.\n"},
        {"names", {}, "Error: dataset '/names' holds strings, not numbers; it is not read.\n"},
    };
    H5File file = open_read_only(path().c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ::testing::internal::CaptureStderr();
        const std::optional<std::vector<float>> values =
            read_float_dataset(file.get(), c.name, c.limit);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(values.has_value(), std::string(c.message).empty());
    }
    // The same checks for every memory type; a refused read is told apart from a missing one.
    ::testing::internal::CaptureStderr();
    // The table has 8 values, one over the limit. EXPECT_FALSE tests whether the optional holds a
    // vector, not what is in it.
    EXPECT_FALSE(read_bool_dataset(file.get(), "table", {7}));
    EXPECT_FALSE(read_int_dataset(file.get(), "names", {}));
    ::testing::internal::GetCapturedStderr();
    // An absent dataset gives a present but empty vector. The HDF5 macros switch off the library's
    // own error printing for the failed lookup.
    H5E_BEGIN_TRY {
        EXPECT_EQ(read_uint_dataset(file.get(), "absent", {}), std::vector<std::uint32_t>{});
    }
    H5E_END_TRY;
}

} // namespace
} // namespace orvane
