#pragma once

#include "stepperwindow.h"

#include <QString>

// The QS8620's registers and the bit-field view, as the window shows them,
// with its pins and sweep.
namespace qs8620 {

// The options of "Stall Detection Threshold": "Disable", then 0.48 V steps.
QString stallThreshold(int code);

stepper::Description description();

} // namespace qs8620
