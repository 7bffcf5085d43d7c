#include "pinstate.h"

#include <QtMath>

namespace sim {

double PinState::highPercent() const
{
    if (!pwmRunning)
        return mode == PinMode::Output && level ? 100.0 : 0.0;
    const double duty = qBound(0.0, double(timerPwm ? timerDuty : pwmDuty), 100.0);
    return pwmInverted ? 100.0 - duty : duty;
}

double PinState::frequencyHz() const
{
    if (!pwmRunning)
        return 0.0;
    return timerPwm ? prescalerFrequency(prescalerCode) : double(pwmFrequency);
}

double prescalerFrequency(int code)
{
    // 16 MHz through an 8-bit timer (256 steps) and the divider of the code.
    static constexpr int dividers[] = {1, 8, 64, 256, 1024};
    if (code < 1 || code > 5)
        return 0.0;
    return 16e6 / 256.0 / dividers[code - 1];
}

} // namespace sim
