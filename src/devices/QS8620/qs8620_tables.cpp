#include "qs8620_tables.h"

#include "constants.h"

namespace qs8620 {

namespace {

// The sweep runs the clock from 100 Hz to 4900 Hz in steps of 100 Hz.
constexpr int kSweepFirst = 100;
constexpr int kSweepStep = 100;
constexpr int kSweepCount = 49;

} // namespace

stepper::Description description()
{
    using namespace protocol;
    stepper::Description d;
    d.name = QStringLiteral("QS8620");
    stepper::describeChip(d, d.name);
    // The user's choice acts even when it is the option already shown, and
    // nothing the program does to a selector writes to the chip.
    d.trigger = BitFieldEditor::Trigger::Activated;
    d.followRegisterTable = false;
    d.sweep.freq_sweep = stepper::frequencySteps(kSweepFirst, kSweepStep, kSweepCount);
    d.sweep.settle = kSweepSettle;
    d.sweep.bemfRow = kSR4Row;
    return d;
}

} // namespace qs8620
