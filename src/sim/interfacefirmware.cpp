/*
 * Plays the microcontroller of an interface board: received bytes become commands, and commands
 * read or change simulated pins and talk to attached SPI and I2C devices. The reader collects a
 * command with the help of the field counts given here; it is then reported and, if well formed,
 * executed. A command that changes a pin ends by telling the pin observers. The private helpers
 * take no lock themselves and rely on the one receive() holds, while the public methods lock the
 * same recursive mutex, so observers and devices may call them in the middle of a command.
 */
#include "interfacefirmware.h"

#include "simlog.h"

#include <QtMath>

namespace sim {

namespace {

// The Wire library's buffer: no I2C transaction is longer.
constexpr quint32 kMaxI2cBytes = 32;

// The reader asks with the values it has so far, so the answer for E and W grows once their length
// field is in.
int fieldCount(char letter, const QList<quint32> &values)
{
    switch (letter) {
    case 'A':
    case 'T':
        return 0;
    case 'H':
    case 'I':
    case 'J':
    case 'S':
        return 1;
    case 'F':
    case 'L':
    case 'M':
        return 2;
    case 'G':
    case 'Q':
    case 'B':
    case 'R':
        return 3;
    case 'K':
        return 4;
    // With n = 2 the count goes from 3 to 5. The cap is applied before the conversion to int, so a
    // huge n cannot turn negative; it gives 67, which is over the reader's kMaxFields.
    case 'E':
        // n, chip select, first byte, then n data bytes
        return values.isEmpty() ? 3 : 3 + int(qMin<quint32>(values[0], CommandReader::kMaxFields));
    // The length is the third field here, so the count stays 3 until that has arrived; n = 4 then
    // makes it 7.
    case 'W':
        // address, register, n, then n data bytes
        return values.size() < 3 ? 3 : 3 + int(qMin<quint32>(values[2], CommandReader::kMaxFields));
    default:
        return -1;
    }
}

QByteArray line(const QByteArray &text)
{
    return text + "\r\n";
}

} // namespace

// The pin list keeps this size for good, which is why a check against kPinCount is enough before
// indexing it.
InterfaceFirmware::InterfaceFirmware() : m_reader(fieldCount), m_pins(kPinCount) { }

void InterfaceFirmware::restart()
{
    const FirmwareLock lock(mutex());
    // A fresh reader also forgets a command that was only half received.
    m_reader = CommandReader(fieldCount);
    m_spi = SpiSettings();
    m_fgPin = -1;
    int n = 0;
    for (PinState &p : m_pins) {
        const bool inputLevel = p.inputLevel;
        const double analogVolts = p.analogVolts;
        // This wipes the whole state, so the two values that come from outside the board are saved
        // before it and put back before the observers look.
        p = PinState();
        p.inputLevel = inputLevel;
        p.analogVolts = analogVolts;
        // Observers hear of each pin right after its own reset; while pin 0 is announced, the
        // higher pins still have their old state.
        for (const PinObserver &observer : qAsConst(m_pinObservers))
            observer(n, p);
        ++n;
    }
}

void InterfaceFirmware::receive(char byte)
{
    const FirmwareLock lock(mutex());
    if (const auto command = m_reader.feed(byte)) {
        // Reported before the check, so the command sink sees malformed commands too.
        report(*command);
        if (!command->malformed)
            execute(*command);
    }
}

void InterfaceFirmware::setIdentificationReply(const QByteArray &line)
{
    const FirmwareLock lock(mutex());
    // Sent exactly as given, so the line has to bring its own line end.
    m_identification = line;
}

void InterfaceFirmware::execute(const ReceivedCommand &command)
{
    switch (command.letter) {
    case 'A':
        reply(m_identification);
        return;
    case 'T':
        reply(line(QByteArray::number(fgPeriod())));
        return;
    case 'B':
        m_spi = {command.value(0), command.value(1), command.value(2)};
        return;
    case 'E':
        spiFrame(command);
        return;
    case 'R':
        i2cRead(command);
        return;
    case 'W':
        i2cWrite(command);
        return;
    default:
        break;
    }

    // For all letters left, the first field is a pin number. It is checked here, still unsigned,
    // so pinCommand can index the pins without a check of its own.
    const quint32 number = command.value(0);
    if (number >= kPinCount) {
        qCWarning(lcSim).noquote() << "no pin" << number << "for" << command.text();
        return;
    }
    const int n = int(number);
    if (command.letter == 'H') {
        const PinState &p = m_pins[n];
        int value = 0;
        // Analog pins scale 0 to 5 V to 0 to 1023, whatever their mode: 2.5 V gives 511.5, rounded
        // to 512, and 6 V is held at 1023. A digital output reads back its own level, other
        // digital pins the level set from outside.
        if (n >= kFirstAnalogPin)
            value = qBound(0, qRound(p.analogVolts / 5.0 * 1023.0), 1023);
        else
            value = p.mode == PinMode::Output ? p.level : p.inputLevel;
        reply(line(QByteArray::number(value)));
        return;
    }
    // A refused command leaves the pin as it was, so the observers are not called.
    if (pinCommand(command)) {
        for (const PinObserver &observer : qAsConst(m_pinObservers))
            observer(n, m_pins[n]);
    }
}

// The commands that change a pin; false when the board could not act on it.
bool InterfaceFirmware::pinCommand(const ReceivedCommand &command)
{
    PinState &p = m_pins[int(command.value(0))];
    switch (command.letter) {
    case 'F':
        if (command.value(1) > 2) {
            qCWarning(lcSim).noquote()
                << "no pin mode" << command.value(1) << "in" << command.text();
            return false;
        }
        p.mode = PinMode(command.value(1));
        return true;
    // The level is high when the two fields are equal: 0 and 0 give high, 1 and 0 low. Setting a
    // level also ends PWM of either kind.
    case 'G':
        p.pwmRunning = false;
        p.timerPwm = false;
        p.level = command.value(1) == command.value(2);
        return true;
    case 'I':
        p.timerPrepared = true;
        return true;
    case 'J':
        p.pwmInverted = true;
        return true;
    case 'K':
        p.pwmFrequency = command.value(1);
        p.pwmDuty = command.value(2);
        p.pwmFlag = command.value(3);
        p.pwmRunning = true;
        // K and M keep their duties in separate fields; timerPwm tells which of the two started
        // the PWM last.
        p.timerPwm = false;
        return true;
    case 'L':
        if (prescalerFrequency(int(command.value(1))) == 0.0) {
            qCWarning(lcSim).noquote()
                << "no prescaler code" << command.value(1) << "in" << command.text();
            return false;
        }
        p.prescalerCode = int(command.value(1));
        return true;
    case 'M':
        p.timerDuty = command.value(1);
        p.pwmRunning = true;
        p.timerPwm = true;
        return true;
    case 'Q':
        p.pulseFrequency = command.value(1);
        // Pulses add up over commands while the frequency is the latest one: 100 and then 50
        // pulses leave a count of 150.
        p.pulseCount += command.value(2);
        return true;
    case 'S':
        // The choice belongs to the board, not the pin: a later S replaces it, and T answers for
        // it.
        m_fgPin = int(command.value(0));
        return true;
    default:
        return false;
    }
}

void InterfaceFirmware::spiFrame(const ReceivedCommand &command)
{
    // Field 0, the length, has served its purpose in the framing. All fields from the third on are
    // sent, so n = 2 means three bytes out and three lines back.
    const int chipSelect = int(command.value(1));
    QByteArray out;
    // SPI.transfer shifts the low eight bits of whatever it is given.
    for (int i = 2; i < command.fields.size(); ++i)
        out.append(char(command.value(i) & 0xff));

    // With no device at this chip select, this stays empty and is padded below, so the host still
    // gets a full reply of FF lines.
    QByteArray in;
    if (const auto device = m_spiDevices.value(chipSelect))
        in = device->transfer(out);
    // Bytes no chip drove read as a floating MISO line.
    in = in.left(out.size()).leftJustified(out.size(), char(0xff));

    // Hex without a leading zero, so 0x0A is sent as "A". The lines are collected first because
    // reply() takes a command's whole answer at once.
    QByteArray lines;
    for (char byte : qAsConst(in))
        lines += line(QByteArray::number(uchar(byte), 16).toUpper());
    reply(lines);
}

void InterfaceFirmware::i2cRead(const ReceivedCommand &command)
{
    const quint32 count = command.value(2);
    const auto device = m_i2cDevices.value(int(command.value(0)));
    // Unlike SPI, a read that fails sends nothing at all, so the host is left waiting. This also
    // holds for a missing acknowledge below.
    if (!device || count == 0 || count > kMaxI2cBytes) {
        qCInfo(lcSim).noquote() << "no I2C answer to" << command.text();
        return;
    }
    QByteArray in;
    if (!device->read(quint8(command.value(1)), int(count), in)) {
        qCInfo(lcSim).noquote() << "I2C device did not acknowledge" << command.text();
        return;
    }
    in = in.left(int(count)).leftJustified(int(count), char(0xff));
    QByteArray lines;
    for (char byte : qAsConst(in))
        lines += line(QByteArray::number(uchar(byte)));
    reply(lines);
}

void InterfaceFirmware::i2cWrite(const ReceivedCommand &command)
{
    const auto device = m_i2cDevices.value(int(command.value(0)));
    // A count of 0 is let through and reaches the device as a write without data. Success or
    // failure, the host gets no reply.
    if (!device || command.value(2) > kMaxI2cBytes) {
        qCInfo(lcSim).noquote() << "nobody takes I2C write" << command.text();
        return;
    }
    QByteArray data;
    for (int i = 3; i < command.fields.size(); ++i)
        data.append(char(command.value(i) & 0xff));
    if (!device->write(quint8(command.value(1)), data))
        qCInfo(lcSim).noquote() << "I2C device did not acknowledge" << command.text();
}

quint32 InterfaceFirmware::fgPeriod() const
{
    // Without an S command since the last restart the period is 0, even if a source is set.
    // Otherwise a source wins over the fixed value, and it is called with the board locked.
    if (m_fgPin < 0)
        return 0;
    return m_fgPeriodSource ? m_fgPeriodSource() : m_fgPeriod;
}

PinState InterfaceFirmware::pin(int pin) const
{
    const FirmwareLock lock(mutex());
    // A number outside the board gives a default PinState instead of failing.
    return m_pins.value(pin);
}

void InterfaceFirmware::setAnalogVolts(int pin, double volts)
{
    const FirmwareLock lock(mutex());
    // Observers are not told of this or of setInputLevel; the new value shows at the next H.
    if (pin >= 0 && pin < kPinCount)
        m_pins[pin].analogVolts = volts;
}

void InterfaceFirmware::setInputLevel(int pin, bool high)
{
    const FirmwareLock lock(mutex());
    if (pin >= 0 && pin < kPinCount)
        m_pins[pin].inputLevel = high;
}

void InterfaceFirmware::addPinObserver(PinObserver observer)
{
    const FirmwareLock lock(mutex());
    // A new observer is not called for the present state; it first hears of the next change or
    // restart.
    m_pinObservers.append(std::move(observer));
}

void InterfaceFirmware::attachSpiDevice(int chipSelect, std::shared_ptr<SpiDevice> device)
{
    const FirmwareLock lock(mutex());
    m_spiDevices.insert(chipSelect, std::move(device));
}

void InterfaceFirmware::attachI2cDevice(int address, std::shared_ptr<I2cDevice> device)
{
    const FirmwareLock lock(mutex());
    m_i2cDevices.insert(address, std::move(device));
}

std::shared_ptr<SpiDevice> InterfaceFirmware::spiDevice(int chipSelect) const
{
    const FirmwareLock lock(mutex());
    // Null when nothing is attached. The pointer keeps the device alive, but the lock ends with
    // this call, so a caller using the device must hold mutex() itself.
    return m_spiDevices.value(chipSelect);
}

std::shared_ptr<I2cDevice> InterfaceFirmware::i2cDevice(int address) const
{
    const FirmwareLock lock(mutex());
    return m_i2cDevices.value(address);
}

void InterfaceFirmware::setPinState(int pin, const PinState &state)
{
    const FirmwareLock lock(mutex());
    if (pin < 0 || pin >= kPinCount)
        return;
    // Replaces the whole state, outside levels included. An observer that calls this is itself
    // called again, so it must stop once nothing is left to change.
    m_pins.replace(pin, state);
    for (const PinObserver &observer : qAsConst(m_pinObservers))
        observer(pin, m_pins[pin]);
}

InterfaceFirmware::SpiSettings InterfaceFirmware::spiSettings() const
{
    const FirmwareLock lock(mutex());
    return m_spi;
}

void InterfaceFirmware::setFgPeriod(quint32 microseconds)
{
    const FirmwareLock lock(mutex());
    m_fgPeriod = microseconds;
}

void InterfaceFirmware::setFgPeriodSource(PeriodSource source)
{
    const FirmwareLock lock(mutex());
    // An empty function brings the value of setFgPeriod back into use.
    m_fgPeriodSource = std::move(source);
}

int InterfaceFirmware::fgPin() const
{
    const FirmwareLock lock(mutex());
    return m_fgPin;
}

} // namespace sim
