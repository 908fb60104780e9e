#pragma once

#include <cstdint>

namespace orvane {

// 16-bit medium codes shared by the structure loader and the engine: an index into the media list
// below 65530, or one of these.
inline constexpr std::uint16_t MEDIUM_BACKGROUND = 65530;
inline constexpr std::uint16_t MEDIUM_PEC = 65532;
inline constexpr std::uint16_t MEDIUM_PMC = 65533;
inline constexpr std::uint16_t MEDIUM_NONE = 65535;

} // namespace orvane
