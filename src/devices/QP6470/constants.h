#pragma once

#include "timing.h"

#include <QString>

// The QP6470 sits on the interface board's I2C bus; the window drives no pin
// of the board. Every chip access is one "R" or "W" transaction naming the
// chip's 7-bit address, a PMBus command code and a byte count of 1 or 2.
namespace qp6470 {

// The chip's 24 PMBus commands are the chip library's QP6470.

// Register table rows the demo tab works through.
inline constexpr int kOperationRow = 0;
inline constexpr int kVoutCommandRow = 5;
inline constexpr int kVoutMaxRow = 6;
inline constexpr int kVoutMinRow = 7;
inline constexpr int kStatusByteRow = 9;
inline constexpr int kReadVoutRow = 15;
inline constexpr int kReadIoutRow = 16;
inline constexpr int kReadImaxRow = 22;

// Bit-field rows whose texts the demo tab shows.
inline constexpr int kVoutMaxField = 17;
inline constexpr int kVoutMinField = 18;
inline constexpr int kStatusFirstField = 22; // STATUS_BYTE bit 7; bit 0 is row 29
inline constexpr int kStatusFields = 8;
inline constexpr int kReadVoutField = 62;
inline constexpr int kReadIoutField = 63;
inline constexpr int kReadImaxField = 70;

// The full-scale current of Read_IOUT, in whole amperes.
inline constexpr int kCurrentScaleDefault = 255;
inline constexpr int kCurrentScaleMin = 255;
inline constexpr int kCurrentScaleMax = 999;

// Vout, Iout and the status byte are read this often while "Polling" is checked.
inline constexpr Period kPollInterval {"QP6470 poll", 1000};

} // namespace qp6470
