#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace orvane {

// A heap array of a trivial type for the large data of a subdomain (the output, the lattice).
// Its pages are mapped by their first write, so that the thread which first writes a part (in a
// parallel loop) pays for it; the kernel is asked to back it with huge pages, which cuts the page
// faults of a first write some 500-fold where the system allows it.
template <class T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    LargeArray() = default;

    // `count` elements of zero bits; pages that are never written are never mapped.
    static LargeArray zeroed(std::size_t count) {
        return LargeArray(count, count == 0 ? nullptr : std::calloc(count, sizeof(T)));
    }
    // `count` elements of indeterminate value.
    static LargeArray uninitialised(std::size_t count) {
        return LargeArray(count, count == 0 ? nullptr : std::malloc(count * sizeof(T)));
    }

    std::size_t size() const { return size_; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };

    static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    static constexpr std::size_t PAGE = 4096;

    LargeArray(std::size_t count, void* memory) : data_(static_cast<T*>(memory)), size_(count) {
        if (count > 0 && memory == nullptr) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < 2 * HUGE_PAGE) return;
        // The whole pages inside the block; advice is only a hint, so its failure is ignored.
        const auto start = reinterpret_cast<std::uintptr_t>(memory);
        const std::uintptr_t first = (start + PAGE - 1) / PAGE * PAGE;
        const std::uintptr_t last = (start + bytes) / PAGE * PAGE;
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }

    std::unique_ptr<T[], Free> data_;
    std::size_t size_ = 0;
};

} // namespace orvane
