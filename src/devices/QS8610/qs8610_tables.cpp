#include "qs8610_tables.h"

#include "constants.h"

namespace qs8610 {

namespace {

// The sweep runs the clock from 40 Hz to 2980 Hz in steps of 20 Hz.
constexpr int kSweepFirst = 40;
constexpr int kSweepStep = 20;
constexpr int kSweepCount = 148;

} // namespace

stepper::Description description()
{
    using namespace protocol;
    stepper::Description d;
    d.name = QStringLiteral("QS8610");
    stepper::describeChip(d, d.name);
    d.trigger = BitFieldEditor::Trigger::CurrentIndexChanged;
    d.followRegisterTable = true;
    d.sweep.freq_sweep = stepper::frequencySteps(kSweepFirst, kSweepStep, kSweepCount);
    d.sweep.settle = kSweepSettle;
    d.sweep.bemfRow = kSR3Row;
    return d;
}

} // namespace qs8610
