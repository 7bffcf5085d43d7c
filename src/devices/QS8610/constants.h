#pragma once

#include "boards.h"
#include "timing.h"

// The pins of the QS8610 evaluation board are the library's (looked up once
// here); the waits are the window's own.
namespace qs8610 {

inline const int DIR = chips::pinNumber(QStringLiteral("QS8610"), QStringLiteral("DIR"));
inline const int NXT = chips::pinNumber(QStringLiteral("QS8610"), QStringLiteral("NXT"));
// The chip's error output, low on a stall; the board leaves it an input.
inline const int ERRB = chips::pinNumber(QStringLiteral("QS8610"), QStringLiteral("ERRB"));

// The board takes its start-up burst more reliably after a moment's pause.
inline constexpr Wait kStartPause {"QS8610 start pause", 250};
// ERRB is read this long after the previous read ended.
inline constexpr Period kStallPoll {"QS8610 stall poll", 200};
// The motor settles at each sweep frequency this long before BEMF is read.
inline constexpr Wait kSweepSettle {"QS8610 sweep settle", 2000};

// Rows of the register table the window presses itself.
constexpr int kSR1Row = 4; // read by CLEAR FAULT
constexpr int kSR3Row = 6; // holds the BEMF code the sweep records

} // namespace qs8610
