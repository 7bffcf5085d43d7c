/*
 * Turns pin-level requests into protocol commands and passes them to the link. Calls that expect
 * no reply return whether the command went out, while read and fgPeriod go on to wait for one
 * reply line. Both drop leftover input first, then send, then read, and that order ties a reply to
 * its command. readAnalog builds on read, and speed needs no link, only a period such as fgPeriod
 * yields.
 */
#include "pinio.h"

#include "Serial_Connect.h"

namespace chips {

using namespace protocol;

bool PinIo::send(const Command &command)
{
    return m_link.Send(command);
}

bool PinIo::send(const StartStep &step)
{
    return m_link.Send(step.command,
                       step.fieldByField ? Connect::Pieces::FieldByField : Connect::Pieces::Whole);
}

bool PinIo::setMode(int pin, int mode)
{
    return send(pinMode(pin, mode));
}

bool PinIo::drive(int pin, bool high)
{
    return drive(pin, high ? HIGH : LOW, Active_High);
}

bool PinIo::drive(int pin, int level, int polarity)
{
    // The qualified name picks the command builder; a bare drive would name this class's own
    // methods.
    return send(protocol::drive(pin, level, polarity));
}

std::optional<int> PinIo::read(int pin)
{
    // A reply that came after its read gave up would be taken for this one's.
    m_link.discardInput();
    if (!send(readPin(pin)))
        return std::nullopt;
    const QByteArray line = m_link.ReadLine();
    // A line without its newline was cut short, and its digits may be the front of a longer
    // number, such as 10 out of 1023.
    if (!line.endsWith('\n'))
        return std::nullopt;
    const auto value = parseDecimal(line);
    if (!value || *value < 0 || *value > 0xffff)
        return std::nullopt;
    return int(*value);
}

std::optional<PinIo::Analog> PinIo::readAnalog(const AnalogInput &input)
{
    const auto count = read(input.pin);
    if (!count || *count > input.fullScaleCount)
        return std::nullopt;
    Analog a;
    a.count = *count;
    // With 1023 counts for 5 V, a count of 512 gives about 2.5 V at the pin; value is then the
    // same share of fullScaleValue.
    a.pinVolts = double(*count) * input.referenceVolts / input.fullScaleCount;
    a.value = a.pinVolts * input.fullScaleValue / input.referenceVolts;
    return a;
}

bool PinIo::startPwm(int pin, const protocol::Field &frequency, const protocol::Field &duty,
                     int flag)
{
    // A failed prepare ends it here, so the run command is not sent after it.
    return send(preparePwm(pin)) && send(runPwm(pin, frequency, duty, flag));
}

bool PinIo::stopPwm(int pin)
{
    return drive(pin, false);
}

bool PinIo::timerPwm(int pin, int prescalerCode, const protocol::Field &duty)
{
    return send(setPrescaler(pin, prescalerCode)) && send(timerDuty(pin, duty));
}

bool PinIo::pulses(int pin, const protocol::Field &frequency, const protocol::Field &count)
{
    return send(pulseTrain(pin, frequency, count));
}

bool PinIo::startFgCapture(int pin)
{
    return send(protocol::startFgCapture(pin));
}

std::optional<qint64> PinIo::fgPeriod()
{
    m_link.discardInput();
    if (!send(readFgPeriod()))
        return std::nullopt;
    const QByteArray line = m_link.ReadLine();
    if (!line.endsWith('\n'))
        return std::nullopt;
    // A line that is no period, or a negative one, is no measurement.
    const auto period = parseDecimal(line);
    return period && *period > 0 ? *period : 0;
}

PinIo::Speed PinIo::speed(qint64 periodUs, int polePairs)
{
    Speed s;
    if (periodUs <= 0)
        return s;
    s.periodUs = periodUs;
    s.hz = 1000000 / periodUs;
    // For 7000 us and 4 pole pairs, 60000000 / 7000 gives 8571, and a quarter of that 2142. qMax
    // keeps a pole pair count of 0 from dividing by zero.
    s.rpm = 60000000 / periodUs / qMax(1, polePairs);
    return s;
}

bool PinIo::standAloneSeen()
{
    bool seen = false;
    for (const QByteArray &line : m_link.takeWaitingLines())
        seen = seen || line.contains(StandAloneLine);
    return seen;
}

} // namespace chips
