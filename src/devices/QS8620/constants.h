#pragma once

#include "boards.h"
#include "timing.h"

// The pins of the QS8620 evaluation board are the library's (looked up once
// here); the waits are the window's own.
namespace qs8620 {

inline const int NXT = chips::pinNumber(QStringLiteral("QS8620"), QStringLiteral("NXT"));

// The motor settles at each sweep frequency this long before BEMF is read.
inline constexpr Wait kSweepSettle {"QS8620 sweep settle", 1000};

// SR4 holds the back-EMF code in its bits 4 to 0 ("BEMF Value", beside the
// other BEMF rows of SR4 in the bit-field view); the sweep records it.
constexpr int kSR4Row = 11;

} // namespace qs8620
