#pragma once

namespace qm3140 {

// x brought to one decimal place. The rounding is decided on the exact value
// of the double, not on its shortest decimal text: 2.25 is exact and goes to
// 2.3 (halves away from zero), while the double read from "2.15" lies just
// below the half and goes to 2.1. Whole numbers, infinities and NaN come back
// unchanged.
double roundToTenths(double x);

} // namespace qm3140
