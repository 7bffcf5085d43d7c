#pragma once

#include "boards.h"
#include "timing.h"

#include <QString>

// What the QM3140 window adds to the library's board: the board, its pins,
// its ADP1 input and its start-up are the library's (looked up once here).
namespace qm3140 {

inline const chips::Board &board()
{
    return *chips::findBoard(QStringLiteral("QM3140"));
}
inline int pin(const char *name)
{
    return chips::pinNumber(QStringLiteral("QM3140"), QLatin1String(name));
}

inline const int DPL = pin("DPL");
inline const int CTL = pin("CTL"); // PWM speed input; held high when the PWM is off
inline const int FR = pin("FR");
inline const int ADP1_Supply = pin("ADP1_Supply"); // powers the ADP1 circuit, released when off

// CTL runs a fixed 20 kHz PWM; the voltage entry maps 0 to 12 V onto 0 to 100 %.
constexpr int PWM_Frequency = 20000;
constexpr double Full_Scale_Volts = 12.0;

// The board needs a moment before it takes the start-up burst; nothing is
// awaited, so this is a pause.
inline constexpr Wait kStartPause {"QM3140 start pause", 500};
// ADP1 is read this often while the window is open.
inline constexpr Period kAnalogPoll {"QM3140 ADP1 reading", 200};

// What the voltage entry shows at start-up.
inline const QString kDefaultVolts = QStringLiteral("0");

} // namespace qm3140
