#pragma once

#include "protocol.h"
#include "timing.h"

#include <QString>

// Interface board pins of the QM5360 evaluation boards and the codes the
// window sends. The two board revisions wire the chip's enable, PWM and FG
// to different pins; everything else is the same.
namespace qm5360 {

enum class BoardRevision { V2_0, V1_0 };

// The tachometer is read this often while it is on.
inline constexpr Period kTachoPoll {"QM5360 tachometer", 200};

struct Pins
{
    int EN; // the chip's enable input
    int PWM; // the chip's PWM speed input
    int FG; // the chip's FG tachometer output, where the board captures the period
};

constexpr Pins kPinsV2_0 {6, 9, 4};
constexpr Pins kPinsV1_0 {2, 3, 5};

constexpr Pins pins(BoardRevision revision)
{
    return revision == BoardRevision::V1_0 ? kPinsV1_0 : kPinsV2_0;
}

inline QString title(BoardRevision revision)
{
    return revision == BoardRevision::V1_0 ? QStringLiteral("QM5360_EVB_v1_0 and Older")
                                           : QStringLiteral("QM5360_EVB_v2_0");
}

constexpr int Slave_Select = 10; // the chip's SPI chip select
// The SPI settings, clock / 128, most significant bit first, mode 0, and the
// pin codes are the board's own (protocol.h); the register frames are the
// chip library's.

// What the PWM frequency and duty entries show at start-up.
inline const QString kDefaultFrequency = QStringLiteral("1000");
inline const QString kDefaultDuty = QStringLiteral("25");

} // namespace qm5360
