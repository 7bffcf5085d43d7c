#pragma once

#include "protocol.h"
#include "timing.h"

#include <QString>

#include <array>

// Interface board pins of the QH9730 evaluation board that the window uses
// (its start-up and frames are the chip library's) and the register bits
// the window's controls change.
namespace qh9730 {

constexpr int Slave_Select = 10; // the chip's SPI chip select
constexpr int PWM = 3; // the bridge's PWM input
constexpr int SPI_Bytes = 2; // data bytes per frame after the address byte

// The rows of the register table, in the order of the chip library's
// registers (CONTROL_0, CONFIG, STATUS_0).
enum Row : int { CONTROL_0_Row = 0, CONFIG_Row = 1, STATUS_0_Row = 2 };
constexpr int kRegisterRows = 3;

// Table columns: the form puts the name before the address.
constexpr int kRegisterColumn = 0;
constexpr int kAddressColumn = 1;
constexpr int kDataColumn = 2;
constexpr int kReadColumn = 3;
constexpr int kWriteColumn = 4;

// A control update keeps the bits of the mask and sets the new ones.
struct Update
{
    quint32 keep;
    quint32 bits;
    // The same field set (a checked box) or cleared.
    constexpr Update set(bool on) const { return {keep, on ? bits : 0u}; }
};

// CONTROL_0 bits 9-6, the bridge: HS1 LS1 HS2 LS2.
constexpr quint32 kBridgeKeep = 0xfc3f;
constexpr Update kForward {kBridgeKeep, 0x240}; // 1001
constexpr Update kReverse {kBridgeKeep, 0x180}; // 0110
constexpr Update kBrake {kBridgeKeep, 0x140}; // 0101
constexpr Update kAllOff {kBridgeKeep, 0x000}; // 0000
constexpr quint32 kBridgeBits = 0x3c0;
// CONTROL_0 bit 0, set once at start-up; no read-back follows its write.
constexpr quint32 kEnableKeep = 0xfffe;
constexpr quint32 kEnableBit = 0x1;
constexpr Update kActivePassive {0xfff7, 0x8}; // CONTROL_0 bit 3
constexpr Update kHsLs {0xffef, 0x10}; // CONTROL_0 bit 4

// CONFIG: a selector's option index goes to its field.
struct BitField
{
    int shift;
    int width;
    constexpr quint32 mask() const { return ((1u << width) - 1u) << shift; }
    constexpr Update update(int index) const
    {
        return {0xffff & ~mask(), (quint32(index) << shift) & mask()};
    }
};
constexpr BitField kOverCurrent {5, 3}; // bits 7-5
constexpr BitField kHToLDeadTime {8, 4}; // bits 11-8
constexpr BitField kLToHDeadTime {12, 4}; // bits 15-12
constexpr Update kBridgeConfig {0xffef, 0x10}; // CONFIG bit 4
constexpr Update kSlewRate {0xfff7, 0x8}; // CONFIG bit 3

// The identification registers read into the identification table, in the
// order of its columns; the part code is product code 1 plus product code 2
// shifted right by 8.
constexpr std::array<quint32, 5> kIdentificationAddresses = {0, 1, 2, 3, 62};
constexpr int kProductCode1Column = 2;
constexpr int kProductCode2Column = 3;
inline const QString kPartCodeText = QStringLiteral("Target Board\nConnected: QHX");

inline const QString kDefaultFrequency = QStringLiteral("16000");
inline const QString kDefaultDuty = QStringLiteral("0");

// Without the toggle state a direction press drives the bridge this long.
inline constexpr Wait kMomentaryPress {"QH9730 momentary press", 500};

// The product's icon, kept next to the "Documents" folder. The window has no
// Help menu, so it opens no documents.
inline const QString kIconFile = QStringLiteral("../Velbrook_Icon.png");

} // namespace qh9730
