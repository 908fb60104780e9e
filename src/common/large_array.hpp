#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace orvane {

// An array of a trivial type for the large data of a subdomain (the output slabs, the lattice,
// the probe caches), in a mapping of its own. Its pages are mapped by their first write, so that
// the thread which first writes a part (in a parallel loop) pays for it; the kernel is asked to
// back it with huge pages, which cuts the page faults of a first write some 500-fold where the
// system allows it.
// The size of a huge page, which the large arrays and buffers ask for.
inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

template <class T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    LargeArray() = default;

    // `count` elements of zero bits; pages that are never written are never mapped.
    static LargeArray zeroed(std::size_t count) { return LargeArray(count, true); }
    // The same in small pages only, for an array of which each thread writes a small part far
    // from the others' (a huge page would map and clear far more than the part written).
    static LargeArray zeroed_in_small_pages(std::size_t count) { return LargeArray(count, false); }
    // `count` elements of indeterminate value (zero bits too, as mapped memory starts).
    static LargeArray uninitialised(std::size_t count) { return LargeArray(count, true); }

    std::size_t size() const { return size_; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    // Unmaps the whole mapping, whose length it keeps.
    struct Unmap {
        std::size_t bytes = 0;
        void operator()(T* p) const { ::munmap(p, bytes); }
    };

    // The memory is a mapping of its own rather than the allocator's: it is zero without being
    // cleared, is mapped page by page as it is first written, and goes back to the system when
    // the array does.
    LargeArray(std::size_t count, bool huge_pages) : size_(count) {
        if (count == 0) return;
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        void* memory =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        data_ = std::unique_ptr<T[], Unmap>(static_cast<T*>(memory), Unmap{bytes});
        // Advice is only a hint, so its failure is ignored.
        if (!huge_pages)
            ::madvise(memory, bytes, MADV_NOHUGEPAGE);
        else if (bytes >= 2 * HUGE_PAGE)
            ::madvise(memory, bytes, MADV_HUGEPAGE);
    }

    std::unique_ptr<T[], Unmap> data_;
    std::size_t size_ = 0;
};

// Asks the kernel to back the whole 2 MiB pages of a large buffer from the allocator with huge
// pages, before its first write (as `LargeArray` does for its own mappings): the lists a large
// mesh is read into are several MB each, and the page faults of their first writes took about
// half the time of building its triangles. Only a hint, whose failure is ignored.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t PAGE = HUGE_PAGE;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t end = (start + bytes) & ~(PAGE - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace orvane
