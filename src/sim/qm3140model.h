#pragma once

#include "pinstate.h"

namespace sim {

class InterfaceFirmware;

// The QM3140 fan driver behind an interface board, as far as the board can
// see it. CTL (pin 3) is the speed input, active low: held high the fan
// stands, and the inverted 20 kHz PWM the program runs on it sets the speed by
// its duty. The ADP1 circuit is powered from pin 14; while that pin is an
// output driven high, the analog input on pin 15 reads a voltage that rises
// with the fan's speed, from kStandingVolts at rest to kFullSpeedVolts at full
// speed. Unpowered, pin 15 reads 0 V.
class Qm3140Model
{
public:
    static constexpr int kCtlPin = 3;
    static constexpr int kSupplyPin = 14;
    static constexpr int kAdp1Pin = 15;

    static constexpr double kStandingVolts = 0.5;
    static constexpr double kFullSpeedVolts = 4.5;

    // Watches pins 3 and 14 and keeps the voltage on pin 15 up to date.
    static void install(InterfaceFirmware &board);

    // The fan's speed in percent of full speed for what CTL carries.
    static double speedPercent(const PinState &ctl);
    // What pin 15 reads for the supply pin's and CTL's states.
    static double adp1Volts(const PinState &supply, const PinState &ctl);
};

} // namespace sim
