#pragma once

#include "timing.h"

#include <QString>

namespace qm3140 {

// Interface board pins.
constexpr int DPL = 2;
constexpr int CTL = 3; // PWM speed input; held high when the PWM is off
constexpr int FR = 4;
constexpr int ADP1_Supply = 14; // driven high to power the ADP1 circuit, released when off
constexpr int ADP1 = 15; // analog input

// CTL runs a fixed 20 kHz PWM; the voltage entry maps 0 to 12 V onto 0 to 100 %.
constexpr int PWM_Frequency = 20000;
constexpr double Full_Scale_Volts = 12.0;

// ADP1 is a 10-bit conversion over 0 to 5 V.
constexpr double ADC_Reference_Volts = 5.0;
constexpr int ADC_Full_Scale = 1023;

// The board needs a moment before it takes the start-up burst; nothing is
// awaited, so this is a pause.
inline constexpr Wait kStartPause {"QM3140 start pause", 500};
// ADP1 is read this often while the window is open.
inline constexpr Period kAnalogPoll {"QM3140 ADP1 reading", 200};

// What the voltage entry shows at start-up.
inline const QString kDefaultVolts = QStringLiteral("0");

} // namespace qm3140
