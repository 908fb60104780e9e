#include "spec/triangle_lists.hpp"

#include "common/large_array.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace orvane {

namespace {

constexpr std::string_view KEY = "vectors";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one triangle list at `at` (its '['), strictly: nothing but whitespace, brackets, commas
// and numbers in the shape [[[x, y, z] x3], ...]. Leaves `at` past the list.
class ListReader {
public:
    static constexpr std::size_t TRIANGLE_BYTES = 9 * sizeof(double);
    // Lists of fewer triangles are read on one thread.
    static constexpr std::size_t PARALLEL_LEAST = 4096;

    ListReader(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    // On `threads` threads where the list is long: the scan that counts its triangles finds
    // where each one starts, and runs of them are read apart, each run checked to end where the
    // next one starts, so that the text taken is the one a single reading takes.
    bool read(std::vector<std::uint8_t>& out, std::uint64_t threads) {
        std::vector<std::size_t> starts;
        const std::size_t ahead = triangles_ahead(threads > 1 ? &starts : nullptr, threads);
        if (threads > 1 && starts.size() >= PARALLEL_LEAST) return read_runs(out, starts, threads);
        out.reserve(TRIANGLE_BYTES * ahead);
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!triangle(out)) return false;
        } while (take(','));
        return take(']');
    }
    std::size_t position() const { return at_; }

private:
    // The triangles of the list at `at_` as its brackets count them (an entry closes at depth
    // one), so that the output is allocated once and at its size; a guess where the text is not
    // a list of lists, never more than its text could hold (a triangle takes 25 characters or
    // more: "[[0,0,0],[0,0,0],[0,0,0]]"). With `starts`, also where each entry opens, left
    // empty unless the scan reached the list's end.
    std::size_t triangles_ahead(std::vector<std::size_t>* starts, std::uint64_t threads) const {
        constexpr std::size_t SHORTEST = 25;
        Scan scan{at_, 0, 0};
        if (starts && threads > 1) scan_chunks(scan, *starts, threads);
        scan_to(scan, text_.size(), starts);
        const std::size_t i = scan.at;
        if (starts && (i >= text_.size() || text_[i] != ']')) starts->clear();
        return std::min(scan.count, (i - at_) / SHORTEST);
    }
    // Where the bracket scan stands: the next character, the depth before it and the entries
    // closed so far.
    struct Scan {
        std::size_t at;
        std::int64_t depth;
        std::size_t count;
    };
    // Advances the scan up to `to`: an entry that opens at depth two goes into `starts` (when
    // given), one that closes at depth one is counted. True where it stops first, at the list's
    // end or at a '"' or '{', with `s.at` there.
    bool scan_to(Scan& s, std::size_t to, std::vector<std::size_t>* starts) const {
        for (; s.at < to; ++s.at) {
            const char c = text_[s.at];
            if (c == '[') {
                if (++s.depth == 2 && starts) starts->push_back(s.at);
            } else if (c == ']') {
                if (--s.depth == 0) return true;
                if (s.depth == 1) ++s.count;
            } else if (c == '"' || c == '{') {
                return true;
            }
        }
        return false;
    }
    // What a chunk of text does to the depth: its change, the lowest depth within it relative to
    // its start, and whether it holds a '"' or '{' (where the scan stops).
    struct ChunkDepth {
        std::int64_t change = 0;
        std::int64_t lowest = 0;
        bool stops = false;
    };
    static constexpr std::size_t CHUNK = std::size_t{1} << 16;

    ChunkDepth depth_of(std::size_t from, std::size_t to) const {
        ChunkDepth d;
        for (std::size_t i = from; i < to; ++i) {
            const char c = text_[i];
            if (c == '[') {
                ++d.change;
            } else if (c == ']') {
                d.lowest = std::min(d.lowest, --d.change);
            } else if (c == '"' || c == '{') {
                d.stops = true;
                return d;
            }
        }
        return d;
    }
    // The scan of `triangles_ahead` over whole chunks of the list, on `threads` threads: a first
    // pass gives each chunk of a window its depth change, a second one, from the depth each chunk
    // starts at, the entries it opens and closes, for the chunks that lie inside the list (the
    // depth stays at one or more, and no '"' or '{'). The scan is left at the first chunk that
    // does not, for the serial scan to finish.
    void scan_chunks(Scan& scan, std::vector<std::size_t>& starts, std::uint64_t threads) const {
        if (scan.at >= text_.size() || text_[scan.at] != '[') return;
        scan = {scan.at + 1, 1, 0};
        const auto team = static_cast<int>(threads);
        // The windows grow from a chunk a thread, so that a short list followed by much text
        // costs little more than its own scan.
        const std::size_t widest = 8 * threads;
        std::vector<ChunkDepth> depths(widest);
        std::vector<std::vector<std::size_t>> opened(widest);
        std::vector<std::size_t> closed(widest);
        std::vector<std::int64_t> begin_depth(widest);
        for (std::size_t window = threads;; window = std::min(2 * window, widest)) {
            const std::size_t left = text_.size() - scan.at;
            const std::size_t chunks = std::min(window, left / CHUNK);
            if (chunks == 0) return;
            const auto from = [&](std::size_t k) { return scan.at + k * CHUNK; };
#pragma omp parallel for schedule(static) num_threads(team)
            for (std::size_t k = 0; k < chunks; ++k) depths[k] = depth_of(from(k), from(k + 1));
            std::size_t inside = 0;
            std::int64_t depth = scan.depth;
            for (; inside < chunks; ++inside) {
                const ChunkDepth& d = depths[inside];
                if (d.stops || depth + d.lowest < 1) break;
                begin_depth[inside] = depth;
                depth += d.change;
            }
#pragma omp parallel for schedule(static) num_threads(team)
            for (std::size_t k = 0; k < inside; ++k) {
                // A chunk inside the list never stops the scan.
                opened[k].clear();
                Scan part{from(k), begin_depth[k], 0};
                scan_to(part, from(k + 1), &opened[k]);
                closed[k] = part.count;
            }
            for (std::size_t k = 0; k < inside; ++k) {
                starts.insert(starts.end(), opened[k].begin(), opened[k].end());
                scan.count += closed[k];
            }
            scan.at = from(inside);
            scan.depth = depth;
            if (inside < chunks) return;
        }
    }
    // The list's triangles, starting at `starts`, read in runs on `threads` threads.
    bool read_runs(std::vector<std::uint8_t>& out, const std::vector<std::size_t>& starts,
                   std::uint64_t threads) {
        // The list opens right before its first triangle.
        if (!take('[')) return false;
        skip_space();
        if (at_ != starts.front()) return false;
        const std::size_t n = starts.size();
        out.reserve(TRIANGLE_BYTES * n);
        advise_huge_pages(out.data(), out.capacity());
        out.resize(TRIANGLE_BYTES * n);
        const std::size_t runs = std::min<std::size_t>(4 * threads, n / 1024 + 1);
        std::vector<std::size_t> ends(runs, 0);
        std::vector<std::uint8_t> good(runs, 0);
        const auto first_of = [&](std::size_t r) { return r * n / runs; };
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast <int>(threads))
        for (std::size_t r = 0; r < runs; ++r) {
            ListReader reader(text_, starts[first_of(r)]);
            bool ok = true;
            for (std::size_t i = first_of(r); ok && i < first_of(r + 1); ++i) {
                if (i > first_of(r)) {
                    ok = reader.take(',');
                    reader.skip_space();
                    ok = ok && reader.at_ == starts[i];
                }
                ok = ok && reader.triangle(out.data() + TRIANGLE_BYTES * i);
            }
            ends[r] = reader.at_;
            good[r] = ok ? 1 : 0;
        }
        for (std::size_t r = 0; r < runs; ++r) {
            if (good[r] == 0) return false;
            at_ = ends[r];
            if (r + 1 == runs) break;
            if (!take(',')) return false;
            skip_space();
            if (at_ != starts[first_of(r + 1)]) return false;
        }
        return take(']');
    }
    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }
    // The character c after any whitespace, taken; false (nothing taken) otherwise.
    bool take(char c) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool triangle(std::vector<std::uint8_t>& out) {
        std::uint8_t bytes[TRIANGLE_BYTES];
        if (!triangle(bytes)) return false;
        out.insert(out.end(), bytes, bytes + TRIANGLE_BYTES);
        return true;
    }
    // One triangle's nine numbers into `out`, as doubles.
    bool triangle(std::uint8_t* out) {
        if (!take('[')) return false;
        for (int corner = 0; corner < 3; ++corner) {
            if (corner > 0 && !take(',')) return false;
            if (!take('[')) return false;
            for (int k = 0; k < 3; ++k) {
                double x = 0.0;
                if ((k > 0 && !take(',')) || !number(x)) return false;
                std::memcpy(out + sizeof x * static_cast<std::size_t>(3 * corner + k), &x,
                            sizeof x);
            }
            if (!take(']')) return false;
        }
        return take(']');
    }
    // A JSON number, as the JSON reader converts it and `to_double` reads it: a token without a
    // fraction or an exponent is a 64-bit integer where it fits (so "-0" is 0), else a double.
    bool number(double& x) {
        skip_space();
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
            return at_ > from;
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!digits())
            return false;
        bool integer = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return false;
            integer = false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return false;
            integer = false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        const auto as_integer = [&](auto v) {
            const auto r = std::from_chars(first, last, v);
            if (r.ec != std::errc() || r.ptr != last) return false;
            x = static_cast<double>(v);
            return true;
        };
        if (integer && (*first == '-' ? as_integer(std::int64_t{0}) : as_integer(std::uint64_t{0})))
            return true;
        // A double, correctly rounded as the reader's strtod rounds it; out of range is left to
        // the reader.
        const auto r = std::from_chars(first, last, x);
        return r.ec == std::errc() && r.ptr == last;
    }

    std::string_view text_;
    std::size_t at_;
};

// Restores the marker `item` (a member "vectors"); false unless it is one not found before.
bool restore_marker(Json& item, std::vector<std::vector<std::uint8_t>>& lists,
                    std::vector<bool>& found) {
    if (!item.is_array() || item.size() != 1 || !item[0].is_number_unsigned()) return false;
    const auto k = item[0].get<std::uint64_t>();
    if (k >= lists.size() || found[k]) return false;
    found[k] = true;
    item = Json::binary(std::move(lists[k]));
    return true;
}

} // namespace

std::optional<PackedText> pack_triangle_lists(std::string_view text, std::uint64_t threads) {
    PackedText packed;
    // Containers open at the scan's place: true for an object. A string is a key where it opens
    // an object's member.
    std::vector<bool> objects;
    bool key_next = false;
    std::size_t copied = 0; // text before this is in packed.text
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        switch (c) {
        case '{':
            objects.push_back(true);
            key_next = true;
            break;
        case '[':
            objects.push_back(false);
            key_next = false;
            break;
        case '}':
        case ']':
            if (!objects.empty()) objects.pop_back();
            key_next = false;
            break;
        case ',':
            key_next = !objects.empty() && objects.back();
            break;
        case '"': {
            const std::size_t start = at + 1;
            bool escaped = false;
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') {
                    escaped = true;
                    ++at;
                }
            if (at >= text.size()) return std::nullopt; // the reader reports it
            if (!key_next) break;
            key_next = false;
            // A key written with escapes could be "vectors" unseen.
            if (escaped) return std::nullopt;
            if (text.substr(start, at - start) != KEY) break;
            std::size_t value = at + 1;
            while (value < text.size() && is_space(text[value])) ++value;
            if (value >= text.size() || text[value] != ':') return std::nullopt;
            ++value;
            while (value < text.size() && is_space(text[value])) ++value;
            ListReader reader(text, value);
            std::vector<std::uint8_t> bytes;
            if (!reader.read(bytes, threads)) return std::nullopt;
            packed.text.append(text.substr(copied, value - copied));
            packed.text += '[' + std::to_string(packed.lists.size()) + ']';
            packed.lists.push_back(std::move(bytes));
            copied = reader.position();
            at = copied - 1;
            break;
        }
        default:
            break;
        }
    }
    if (packed.lists.empty()) return std::nullopt;
    packed.text.append(text.substr(copied));
    return packed;
}

bool restore_triangle_lists(Json& doc, std::vector<std::vector<std::uint8_t>>& lists) {
    std::vector<bool> found(lists.size(), false);
    // Depth first with a stack of its own: a document may nest deeper than the call stack goes.
    std::vector<Json*> pending{&doc};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_array()) {
            for (Json& item : value) pending.push_back(&item);
        } else if (value.is_object()) {
            for (auto& [key, item] : value.items()) {
                if (key != KEY)
                    pending.push_back(&item);
                else if (!restore_marker(item, lists, found))
                    return false;
            }
        }
    }
    for (const bool f : found)
        if (!f) return false;
    return true;
}

} // namespace orvane
