/*
 * Ties an HDF5 identifier to the life of one object, with the close function fixed in the type.
 * Ownership moves but is not copied, so two handles do not close the same identifier.
 */
#pragma once

#include <hdf5.h>

#include <utility>

namespace orvane {

// Owns one HDF5 identifier and closes it with `Close`.
template <herr_t (*Close)(hid_t)>
class H5Handle {
public:
    H5Handle() = default;
    explicit H5Handle(hid_t id) : id_(id) {}
    H5Handle(const H5Handle&) = delete;
    H5Handle& operator=(const H5Handle&) = delete;
    H5Handle(H5Handle&& other) noexcept : id_(std::exchange(other.id_, -1)) {}
    H5Handle& operator=(H5Handle&& other) noexcept {
        // Without this test a self-move would close the identifier it is meant to keep.
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, -1);
        }
        return *this;
    }
    ~H5Handle() { reset(); }

    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }
    // Closes now; returns false when closing failed.
    bool reset() {
        bool ok = true;
        if (id_ >= 0) ok = Close(id_) >= 0;
        // Cleared even after a failed close, so the destructor does not try again.
        id_ = -1;
        return ok;
    }

private:
    hid_t id_ = -1;
};

using H5File = H5Handle<H5Fclose>;
using H5Group = H5Handle<H5Gclose>;
using H5Dataset = H5Handle<H5Dclose>;
using H5Space = H5Handle<H5Sclose>;
using H5Type = H5Handle<H5Tclose>;
using H5Object = H5Handle<H5Oclose>;
using H5Plist = H5Handle<H5Pclose>;

} // namespace orvane
