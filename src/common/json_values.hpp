#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

using Json = nlohmann::json;

// Value conversions of the loaders. Each throws the JSON library's error (naming the document
// path) when the value is of the wrong kind or out of range. Wherever a number is read, the
// string "Infinity" stands for 1e20; nowhere else is it special.
float to_float(const Json& j);        // boolean, integer or floating number
std::int32_t to_int32(const Json& j); // the same; a floating number is truncated toward zero
double to_double(const Json& j);      // integer or floating number
bool to_bool(const Json& j);          // boolean only
std::string to_string(const Json& j); // string only
// A number, or the string "Infinity".
bool is_number_value(const Json& j);

// obj[key]; throws when obj is not an object or has no such member.
const Json& member(const Json& obj, const char* key);
// Whether obj is an object with that member.
bool has_member(const Json& obj, const char* key);
// Whether obj has that member and it is not null.
bool has_value(const Json& obj, const char* key);
// arr[i]; throws when arr is not an array or too short.
const Json& element(const Json& arr, std::size_t i);
// The value itself, which must be an array.
const Json& as_array(const Json& j);

} // namespace orvane
