#pragma once

#include "timing.h"

#include <QString>

// The QP6470 sits on the interface board's I2C bus; the window drives no pin
// of the board. Every chip access is one "R" or "W" transaction naming the
// chip's 7-bit address, a PMBus command code and a byte count of 1 or 2.
namespace qp6470 {

// Positions in a Register_Map row.
enum RegisterField { Address = 0, Name = 1, R_W = 2, Bytes = 3 };

// The chip's PMBus commands in table order: command code as shown, name,
// access ("R", "W", "RW") and byte count.
inline constexpr int Register_Map_Length = 24;
inline constexpr const char *Register_Map[Register_Map_Length][4] = {
    {"0x01", "Operation", "RW", "1"},   {"0x02", "ON_OFF_Config", "RW", "1"},
    {"0x03", "Clear_Faults", "W", "1"}, {"0x19", "Capability", "R", "1"},
    {"0x20", "Vout_Mode", "R", "1"},    {"0x21", "Vout_Command", "RW", "2"},
    {"0x24", "Vout_Max", "RW", "2"},    {"0xA4", "Vout_Min", "RW", "2"},
    {"0x60", "TON_Delay", "RW", "2"},   {"0x78", "STATUS_BYTE", "R", "1"},
    {"0x79", "STATUS_WORD", "R", "2"},  {"0x7A", "STATUS_VOUT", "R", "1"},
    {"0x7B", "STATUS_IOUT", "R", "1"},  {"0x7E", "STATUS_CML", "R", "1"},
    {"0x80", "STATUS_ALERT", "R", "1"}, {"0x8B", "Read_VOUT", "R", "2"},
    {"0x8C", "Read_IOUT", "R", "2"},    {"0x99", "MFR_ID", "R", "1"},
    {"0x9A", "MFR_MODEL", "R", "2"},    {"0x9B", "MFR_REVISION", "R", "1"},
    {"0xD0", "LOCK/Reset", "RW", "1"},  {"0xD6", "Vout_Slew_Rate", "RW", "1"},
    {"0xDD", "Read_IMAX", "R", "2"},    {"0xF9", "Mask_ALERT", "RW", "1"},
};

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

// I2C device addresses have seven bits; PMBus command codes eight.
inline constexpr int kMaxDeviceAddress = 0x7F;
inline constexpr quint32 kMaxCommandCode = 0xFF;

// The full-scale current of Read_IOUT, in whole amperes.
inline constexpr int kCurrentScaleDefault = 255;
inline constexpr int kCurrentScaleMin = 255;
inline constexpr int kCurrentScaleMax = 999;

// Vout, Iout and the status byte are read this often while "Polling" is checked.
inline constexpr Wait kPollInterval {"QP6470 poll", 1000};

} // namespace qp6470
