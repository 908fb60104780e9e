#pragma once

#include "driver/subdomain.hpp"
#include "engine/subdomain_output.hpp"
#include "hdf5/hdf5_handle.hpp"
#include "hdf5/hdf5_read.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// The 8-byte compound {"r": float, "i": float} of every complex dataset; created once.
hid_t complex_float_type();
// The 16-byte double variant; no file operation uses it.
hid_t complex_double_type();

// Creation properties of the given class that keep no timestamps.
H5Plist untimed_creation(hid_t property_class);

// The most values of a grid axis or a frequency list. No input comes near it (an axis of 10^8
// cells over a millimetre has cells of 10 pm), and it keeps a small file whose dataset claims
// billions of values from making the run allocate them; the input check has the same bound.
inline constexpr std::uint64_t MOST_LIST_VALUES = 100'000'000;

// The member groups of "/subdomains" in increasing name order, each with the first six values of
// its "span_inds" (the rest is not read); internal-error exit when the table cannot be read or a
// "span_inds" is missing, not of integer class or shorter than six values.
std::vector<Subdomain> read_subdomains(const char* path);
// "frequency/freqs", kept once for the run and once per subdomain (`copies` in all); nothing when
// the group cannot be opened or the list is refused: more than MOST_LIST_VALUES values, or more
// than the available `memory` (in bytes; not above zero: not checked) can hold.
std::optional<std::vector<float>> read_frequencies(const char* path, std::uint64_t copies,
                                                   double memory);
// "grid/x", "grid/y", "grid/z"; nothing when the group cannot be opened or an axis is refused
// like a frequency list.
std::optional<std::array<std::vector<float>, 3>> read_grid(const char* path, double memory);

// The output file of one run, created new (an existing file is replaced). Unless `close` succeeds,
// going out of scope closes and removes it, so that a run that fails after creating it (a write
// that fails, an allocation that cannot be met, any exception) leaves no file at the output path.
// The internal-error exit ends the process without unwinding, possibly from a worker thread, and
// so leaves what was written; the safe runner writes to a temporary path and renames it only after
// a successful run, which keeps such a file away from the caller's path.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Whether the file was created.
    explicit operator bool() const { return static_cast<bool>(file_); }
    hid_t get() const { return file_.get(); }
    // Closes the complete file, which then stays; false when closing failed (the file is then
    // removed like that of a failed run).
    bool close();

private:
    std::string path_;
    // Closes the last descriptor of the file the output replaces (before `file_` is created).
    std::thread release_;
    H5File file_;
    bool kept_ = false;
};

// Creates "eps" or "mu" of a subdomain, Nf x sx x sy x sz x 9 complex values, in `group`; an
// invalid handle when it cannot.
H5Dataset create_complex_dataset(hid_t group, const char* name, const Subdomain& subdomain);
// Writes the subdomain's x planes [x0, x1) (counted from its lower x) of "eps" (`mu` false) or
// "mu" from `slab`, whose blocks hold those planes.
bool write_complex_slab(hid_t dataset, bool mu, const Subdomain& subdomain, std::int64_t x0,
                        std::int64_t x1, const SubdomainOutput& slab);
// Creates and writes "eps" or "mu" of a subdomain from its whole output.
bool write_complex_dataset(hid_t group, const char* name, const Subdomain& subdomain,
                           const SubdomainOutput& output);

} // namespace orvane
