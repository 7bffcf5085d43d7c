#include "tenths.h"

#include <cmath>
#include <cstdint>

namespace qm3140 {

double roundToTenths(double x)
{
    if (!std::isfinite(x))
        return x;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent);
    // |x| = mantissa * 2^-shift exactly, with mantissa below 2^53, so ten
    // times the mantissa (below 2^57) is exact in 64 bits.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    if (shift <= 0)
        return x; // no fraction bits: already whole
    if (shift >= 58)
        return 0.0; // |10 x| is below 1/2
    const std::uint64_t scaled = mantissa * 10;
    std::uint64_t tenths = scaled >> shift;
    const std::uint64_t remainder = scaled & ((std::uint64_t(1) << shift) - 1);
    if (remainder >= (std::uint64_t(1) << (shift - 1)))
        ++tenths;
    const double magnitude = double(tenths) / 10.0;
    return x < 0 ? -magnitude : magnitude;
}

} // namespace qm3140
