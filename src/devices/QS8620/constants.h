#pragma once

#include "timing.h"

// Interface board pins of the QS8620 evaluation board and the waits the
// window names. The SPI settings (clock / 128, most significant bit first,
// mode 0) and the pin codes are the board's own (protocol.h).
namespace qs8620 {

constexpr int Slave_Select = 10; // the chip's SPI chip select
constexpr int DIR = 5; // direction input of the chip
constexpr int NXT = 3; // step clock: PWM and pulse bursts
constexpr int RHB = 4; // run/hold input
constexpr int ERRB = 6; // the chip's error output; this window does not watch it

// The motor settles at each sweep frequency this long before BEMF is read.
inline constexpr Wait kSweepSettle {"QS8620 sweep settle", 1000};

// SR4 holds the back-EMF code in its bits 4 to 0 ("BEMF Value", beside the
// other BEMF rows of SR4 in the bit-field view); the sweep records it.
constexpr int kSR4Row = 11;

} // namespace qs8620
