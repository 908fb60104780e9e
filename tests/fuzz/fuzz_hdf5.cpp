// libFuzzer driver of the HDF5 target.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvane::fuzz::hdf5_initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::fuzz::run_hdf5_input(data, size);
    return 0;
}
