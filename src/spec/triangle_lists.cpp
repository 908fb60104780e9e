#include "spec/triangle_lists.hpp"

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
    ListReader(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    bool read(std::vector<std::uint8_t>& out) {
        out.reserve(9 * sizeof(double) * triangles_ahead());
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
    // more: "[[0,0,0],[0,0,0],[0,0,0]]").
    std::size_t triangles_ahead() const {
        constexpr std::size_t SHORTEST = 25;
        std::size_t count = 0, i = at_;
        std::int64_t depth = 0;
        for (; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                if (--depth == 0) break;
                if (depth == 1) ++count;
            } else if (c == '"' || c == '{') {
                break;
            }
        }
        return std::min(count, (i - at_) / SHORTEST);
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
        if (!take('[')) return false;
        for (int corner = 0; corner < 3; ++corner) {
            if (corner > 0 && !take(',')) return false;
            if (!take('[')) return false;
            for (int k = 0; k < 3; ++k) {
                double x = 0.0;
                if ((k > 0 && !take(',')) || !number(x)) return false;
                const auto* b = reinterpret_cast<const std::uint8_t*>(&x);
                out.insert(out.end(), b, b + sizeof x);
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

std::optional<PackedText> pack_triangle_lists(std::string_view text) {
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
            if (!reader.read(bytes)) return std::nullopt;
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
