#pragma once

#include "stepperwindow.h"

#include <QString>

// The QS8610 window's description: the chip library's QS8610, its pins,
// start-up and sweep.
namespace qs8610 {

stepper::Description description();

} // namespace qs8610
