#pragma once

#include "boards.h"
#include "protocol.h"

#include <optional>

class Connect;

namespace chips {

// What the interface board does with its own pins, over a verified link:
// modes, levels, readings, PWM, pulse trains, the FG tachometer and the
// stand-alone line. Each call sends its command whole and reads exactly the
// reply lines it has; a call whose command did not go out, or whose reply
// did not come whole within the link's time-out, says so by its result.
class PinIo
{
public:
    explicit PinIo(Connect &link) : m_link(link) { }

    // One step of a start-up, whole or field by field as the step says.
    bool send(const StartStep &step);

    bool setMode(int pin, int mode); // F
    // Drives the pin high or low (and stops any PWM on it).
    bool drive(int pin, bool high); // G pin level 1 (active high)
    // The same with the board's own level and polarity codes.
    bool drive(int pin, int level, int polarity); // G
    // "H": the 10-bit conversion of an analog pin (0 to 1023 over 0 to 5 V),
    // the level (0 or 1) of a digital one; nothing without a whole decimal reply.
    std::optional<int> read(int pin);
    // The reading of an analog input in volts at the pin, and in the unit
    // of what the board measures there.
    struct Analog
    {
        int count = 0;
        double pinVolts = 0;
        double value = 0;
    };
    std::optional<Analog> readAnalog(const AnalogInput &input);

    // Prepares the pin for PWM ("I") and runs it ("K"): frequency in Hz,
    // duty in percent, the flag of the PWM's polarity.
    bool startPwm(int pin, const protocol::Field &frequency, const protocol::Field &duty,
                  int flag = protocol::HIGH);
    // Stops PWM on the pin and leaves it low.
    bool stopPwm(int pin);
    // The timer's own PWM: prescaler code ("L") and duty in percent ("M").
    bool timerPwm(int pin, int prescalerCode, const protocol::Field &duty);
    // A burst of pulses ("Q").
    bool pulses(int pin, const protocol::Field &frequency, const protocol::Field &count);

    // Starts the FG period capture on the pin ("S").
    bool startFgCapture(int pin);
    // The last FG period in microseconds ("T"): 0 when the motor gives no
    // pulses (the board answers 0, or a line that is no period); nothing
    // when no whole reply came.
    std::optional<qint64> fgPeriod();

    struct Speed
    {
        qint64 periodUs = 0;
        qint64 hz = 0;
        qint64 rpm = 0;
    };
    // Frequency and speed of an FG period as the QM5360 window shows them:
    // each divided in turn, rounded down; all 0 for no period.
    static Speed speed(qint64 periodUs, int polePairs);

    // Whether a line the board sent on its own since the last look says it
    // is now in stand-alone operation. Other waiting lines are dropped.
    bool standAloneSeen();

private:
    bool send(const protocol::Command &command);

    Connect &m_link;
};

} // namespace chips
