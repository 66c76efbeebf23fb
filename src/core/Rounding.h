#pragma once
#include <cmath>
#include <cstdint>

namespace core {
// Nearest whole number, halves to the even neighbour (the FPU's default mode).
inline std::int64_t RoundHalfEven(double v)
{
    return static_cast<std::int64_t>(std::nearbyint(v));
}
} // namespace core
