// The numeric replies the main parser looks up, in their stored order (324 stands twice).
#pragma once

#include <array>
#include <cstdint>

namespace TambleServerModes {

inline constexpr std::array<int32_t, 38> Numerics = {324, 329, 301, 311, 312, 313, 317, 318, 319, 401, 433, 303, 315,
                                                     352, 332, 333, 353, 366, 321, 322, 323, 324, 250, 251, 252, 253,
                                                     254, 255, 265, 266, 373, 372, 375, 376, 471, 473, 474, 475};

}  // namespace TambleServerModes
