#include "fuzz_support.hpp"

#include <hdf5.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace orvane::fuzz {

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
    case Outcome::success:
        return "success";
    case Outcome::load_failure:
        return "load failure";
    case Outcome::internal_error:
        return "internal error";
    }
    return "?";
}

namespace {

std::string& created_directory() {
    static std::string directory;
    return directory;
}

void remove_scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(created_directory(), ignored);
}

} // namespace

const std::string& scratch_directory() {
    std::string& directory = created_directory();
    if (directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: cannot create a scratch directory");
            std::abort();
        }
        directory = pattern;
        // The files of the last input stay until the process ends.
        std::atexit(remove_scratch_directory);
    }
    return directory;
}

std::string scratch_path(const char* name) {
    return scratch_directory() + "/" + name;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void quiet_hdf5() {
    static const bool done = [] {
        // Read when a file is opened; the tests' environment sets the same.
        ::setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
        H5open();
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        // Every open of a file allocates its metadata cache; kept on the library's free lists
        // instead of going back to the sanitizer's allocator, it is not mapped anew each time.
        H5set_free_list_limits(-1, -1, -1, -1, -1, -1);
        return true;
    }();
    (void)done;
}

} // namespace orvane::fuzz
