#include "qm3140model.h"

#include "interfacefirmware.h"

#include <QtGlobal>

namespace sim {

double Qm3140Model::speedPercent(const PinState &ctl)
{
    // A CTL pin the board does not drive is pulled high on the chip's side.
    if (ctl.mode != PinMode::Output)
        return 0.0;
    return 100.0 - ctl.highPercent();
}

double Qm3140Model::adp1Volts(const PinState &supply, const PinState &ctl)
{
    const bool powered = supply.mode == PinMode::Output && !supply.pwmRunning && supply.level;
    if (!powered)
        return 0.0;
    return kStandingVolts + (kFullSpeedVolts - kStandingVolts) * speedPercent(ctl) / 100.0;
}

void Qm3140Model::install(InterfaceFirmware &board)
{
    InterfaceFirmware *b = &board;
    const auto update = [b] {
        b->setAnalogVolts(kAdp1Pin, adp1Volts(b->pin(kSupplyPin), b->pin(kCtlPin)));
    };
    update();
    // The observer lives in the board, so the board outlives every call.
    board.addPinObserver([update](int pin, const PinState &) {
        if (pin == kCtlPin || pin == kSupplyPin)
            update();
    });
}

} // namespace sim
