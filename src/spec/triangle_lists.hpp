#pragma once

#include "common/json_values.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A specification's text with its triangle lists taken out: every value of a key "vectors" is
// replaced by the marker [k], k its place among the lists, and read into `lists`, nine doubles
// per triangle.
struct PackedText {
    std::string text;
    std::vector<std::vector<std::uint8_t>> lists;
};

// Reads every "vectors" value of `text` as a list of triangles, three corners of three JSON
// numbers each, converting each number as the JSON reader does. Nothing when the text holds no
// such key, when any such value is not exactly that list (another shape, a string, a number out
// of range, an invalid number), or when a key is written with escapes: the caller then parses the
// text as it stands, whose reader takes or reports each entry as before. A long list is read on
// up to `threads` threads, to the same result.
std::optional<PackedText> pack_triangle_lists(std::string_view text, std::uint64_t threads = 1);

// Puts the lists into `doc`, parsed from a `PackedText`'s text, as binary values in place of
// their markers. False, leaving `doc` in part restored, unless every marker is found once.
bool restore_triangle_lists(Json& doc, std::vector<std::vector<std::uint8_t>>& lists);

} // namespace orvane
