#pragma once

#include "timing.h"

// Interface board pins of the QS8610 evaluation board and the waits the
// window names. The SPI settings (clock / 128, most significant bit first,
// mode 0) and the pin codes are the board's own (protocol.h).
namespace qs8610 {

constexpr int Slave_Select = 10; // the chip's SPI chip select
constexpr int DIR = 2; // direction input of the chip
constexpr int NXT = 3; // step clock: PWM and pulse bursts
constexpr int RHB = 4; // run/hold input
constexpr int ERRB = 5; // the chip's error output, low on a stall; the board leaves it an input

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
