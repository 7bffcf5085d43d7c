#pragma once

#include <QtGlobal>

namespace sim {

// The codes of "F"; the board maps them onto its platform's pin modes.
enum class PinMode { Output = 0, Input = 1, InputPullup = 2 };

// One of the board's pins 0 to 19 (14 to 19 are the analog inputs), as the
// commands left it and as the outside world drives it.
struct PinState
{
    PinMode mode = PinMode::Input; // the microcontroller's pins come up as inputs
    bool level = false; // driven while an output
    bool inputLevel = false; // what the outside puts on the pin while an input
    double analogVolts = 0.0; // read by "H" on pins 14 to 19

    bool pwmRunning = false;
    bool timerPwm = false; // the running PWM is the timer's ("M"), not "K"'s
    quint32 pwmFrequency = 0;
    quint32 pwmDuty = 0; // percent
    quint32 pwmFlag = 0;
    bool pwmInverted = false;
    bool timerPrepared = false;
    int prescalerCode = 3; // the timers start with the platform's default divider of 64
    quint32 timerDuty = 0; // percent

    quint64 pulseCount = 0; // all pulses "Q" emitted on the pin
    quint32 pulseFrequency = 0;

    // The share of time the pin spends high, in percent: what a chip sees on
    // an enable or PWM input. The flag of "K" is left out: its effect on the
    // wave is the chip's to interpret.
    double highPercent() const;

    // The running PWM's frequency in Hz, 0 when none runs.
    double frequencyHz() const;
};

// The timer PWM frequency for a prescaler code of "L" (1 to 5), 0 for any other.
double prescalerFrequency(int code);

} // namespace sim
