#pragma once

#include "stepperwindow.h"

#include <QString>

// The QS8610's registers, its bit fields and their settings, as the window
// shows them, with its pins and sweep.
namespace qs8610 {

// Option texts of the computed lists.
QString stallTimeout(int code); // "0", then 0.04 ms steps
QString bemfCode(int code); // code / 8.3 in mV
QString dutyCycle(int code); // whole percent, rounded down

stepper::Description description();

} // namespace qs8610
