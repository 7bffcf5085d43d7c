#pragma once

#include "boards.h"
#include "timing.h"

#include <QString>

// What the QM5360 window adds to the library's two evaluation boards (which
// wire the chip's enable, PWM and FG to different pins): its title, poll and
// start-up entries.
namespace qm5360 {

enum class BoardRevision { V2_0, V1_0 };

// The tachometer is read this often while it is on.
inline constexpr Period kTachoPoll {"QM5360 tachometer", 200};

// The library's board of the revision.
const chips::Board &board(BoardRevision revision);

// The board's pins the window drives, as the library has them.
struct Pins
{
    int EN; // the chip's enable input
    int PWM; // the chip's PWM speed input
    int FG; // the chip's FG tachometer output, where the board captures the period
};
Pins pins(BoardRevision revision);

inline QString title(BoardRevision revision)
{
    return revision == BoardRevision::V1_0 ? QStringLiteral("QM5360_EVB_v1_0 and Older")
                                           : QStringLiteral("QM5360_EVB_v2_0");
}

// The pin and SPI set-up and the register frames are the chip library's.

// What the PWM frequency and duty entries show at start-up.
inline const QString kDefaultFrequency = QStringLiteral("1000");
inline const QString kDefaultDuty = QStringLiteral("25");

} // namespace qm5360
