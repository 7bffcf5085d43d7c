#pragma once

#include "stepperwindow.h"

#include <QString>

// The QS8620 window's description: the chip library's QS8620, its pins,
// start-up and sweep.
namespace qs8620 {

stepper::Description description();

} // namespace qs8620
