/*
 * Turns JSON values into plain C++ values for the loaders and looks up members and elements. The
 * number conversions branch on the type the library stored, and a mismatch ends in one of two
 * helpers that throw the library's own exceptions. The lookups return references into the
 * document, so the document must outlive them. No state is kept between calls.
 */
#include "common/json_values.hpp"

#include <cmath>
#include <limits>

namespace orvane {

namespace {

[[noreturn]] void wrong_kind(const Json& j, const char* expected) {
    throw Json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + j.type_name(), &j);
}

[[noreturn]] void out_of_range(const Json& j, const char* what) {
    throw Json::out_of_range::create(406, std::string("number out of range for ") + what, &j);
}

// The text that stands for a number too large for the simulation ("Infinity" bounds).
constexpr double INFINITY_VALUE = 1e20;

// The match is exact, so "infinity" and "-Infinity" are ordinary strings and are refused as
// numbers.
bool is_infinity_text(const Json& j) {
    return j.is_string() && j.get_ref<const std::string&>() == "Infinity";
}

} // namespace

bool is_number_value(const Json& j) {
    return j.is_number() || is_infinity_text(j);
}

float to_float(const Json& j) {
    switch (j.type()) {
    case Json::value_t::boolean:
        return j.get<bool>() ? 1.0f : 0.0f;
    case Json::value_t::number_integer:
        // A float holds whole numbers exactly only up to 2^24, so 16777217 becomes 16777216.
        return static_cast<float>(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<float>(j.get<std::uint64_t>());
    case Json::value_t::number_float:
        return static_cast<float>(j.get<double>());
    case Json::value_t::string:
        if (is_infinity_text(j)) return static_cast<float>(INFINITY_VALUE);
        // No break is needed, since wrong_kind never returns.
        wrong_kind(j, "number");
    default:
        wrong_kind(j, "number");
    }
}

std::int32_t to_int32(const Json& j) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    switch (j.type()) {
    case Json::value_t::boolean:
        return j.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: {
        const std::int64_t v = j.get<std::int64_t>();
        // Checked before the cast, which would otherwise change the value silently: -3000000000
        // throws.
        if (v < lo || v > hi) out_of_range(j, "int32");
        return static_cast<std::int32_t>(v);
    }
    case Json::value_t::number_unsigned: {
        const std::uint64_t v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi)) out_of_range(j, "int32");
        return static_cast<std::int32_t>(v);
    }
    case Json::value_t::number_float: {
        // Truncation comes before the range check, so 2147483647.9 is accepted as 2147483647 and
        // -0.9 becomes 0.
        const double v = std::trunc(j.get<double>());
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(v >= lo && v <= hi)) out_of_range(j, "int32");
        return static_cast<std::int32_t>(v);
    }
    case Json::value_t::string:
        // 1e20 does not fit in 32 bits, so the text is reported as out of range and not as a wrong
        // type.
        if (is_infinity_text(j)) out_of_range(j, "int32");
        wrong_kind(j, "number");
    default:
        wrong_kind(j, "number");
    }
}

// Unlike to_float and to_int32 it has no boolean case, so true and false throw.
double to_double(const Json& j) {
    switch (j.type()) {
    case Json::value_t::number_integer:
        return static_cast<double>(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(j.get<std::uint64_t>());
    case Json::value_t::number_float:
        return j.get<double>();
    case Json::value_t::string:
        if (is_infinity_text(j)) return INFINITY_VALUE;
        wrong_kind(j, "number");
    default:
        wrong_kind(j, "number");
    }
}

bool to_bool(const Json& j) {
    if (!j.is_boolean()) wrong_kind(j, "boolean");
    return j.get<bool>();
}

std::string to_string(const Json& j) {
    if (!j.is_string()) wrong_kind(j, "string");
    return j.get<std::string>();
}

const Json& member(const Json& obj, const char* key) {
    if (!obj.is_object())
        throw Json::type_error::create(304, std::string("cannot use at() with ") + obj.type_name(),
                                       &obj);
    return obj.at(key);
}

bool has_member(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key);
}

bool has_value(const Json& obj, const char* key) {
    // The order matters: at() is reached only once the member is known to exist, so a missing one
    // gives false and no exception.
    return has_member(obj, key) && !obj.at(key).is_null();
}

const Json& element(const Json& arr, std::size_t i) {
    if (!arr.is_array())
        throw Json::type_error::create(304, std::string("cannot use at() with ") + arr.type_name(),
                                       &arr);
    return arr.at(i);
}

const Json& as_array(const Json& j) {
    if (!j.is_array()) wrong_kind(j, "array");
    return j;
}

} // namespace orvane
