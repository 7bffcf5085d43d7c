#pragma once

#include "commandreader.h"
#include "firmware.h"
#include "i2cdevice.h"
#include "pinstate.h"
#include "spidevice.h"

#include <QHash>
#include <QVector>

#include <memory>

namespace sim {

// The interface board's firmware: pins, PWM, pulse trains, the FG period
// measurement, and the SPI and I2C buses with the chips attached to them.
// Chip models plug in here: they attach as bus devices, watch the pins the
// program drives and may supply the FG period.
class InterfaceFirmware : public Firmware
{
public:
    static constexpr int kPinCount = 20;
    static constexpr int kFirstAnalogPin = 14;

    // Called after every command that changed a pin, with the board locked.
    using PinObserver = std::function<void(int pin, const PinState &state)>;
    // Asked for the FG period at every "T", in microseconds; 0 means no pulses.
    using PeriodSource = std::function<quint32()>;

    struct SpiSettings
    {
        quint32 divider = 0; // the platform's defaults: clock / 4, MSB first, mode 0
        quint32 bitOrder = 1;
        quint32 dataMode = 0;
    };

    InterfaceFirmware();

    void receive(char byte) override;
    // Every pin an input again with no PWM, pulses or prescaler of its own,
    // SPI at the platform's defaults, no FG measurement, and a command half
    // received forgotten.
    void restart() override;

    // What the board answers to "A"; another board's firmware answers with
    // another line.
    void setIdentificationReply(const QByteArray &line);

    PinState pin(int pin) const;
    void setAnalogVolts(int pin, double volts);
    void setInputLevel(int pin, bool high);
    void addPinObserver(PinObserver observer);

    void attachSpiDevice(int chipSelect, std::shared_ptr<SpiDevice> device);
    void attachI2cDevice(int address, std::shared_ptr<I2cDevice> device);
    SpiSettings spiSettings() const;

    // For a host that runs real firmware and carries the chips attached here:
    // the devices, and pin states it measured (observers run as after a command).
    std::shared_ptr<SpiDevice> spiDevice(int chipSelect) const;
    std::shared_ptr<I2cDevice> i2cDevice(int address) const;
    void setPinState(int pin, const PinState &state);

    // "T" answers the source when one is set, the fixed period otherwise, and
    // 0 as long as no "S" started the measurement.
    void setFgPeriod(quint32 microseconds);
    void setFgPeriodSource(PeriodSource source);
    int fgPin() const; // -1 before "S"

private:
    void execute(const ReceivedCommand &command);
    bool pinCommand(const ReceivedCommand &command);
    void spiFrame(const ReceivedCommand &command);
    void i2cRead(const ReceivedCommand &command);
    void i2cWrite(const ReceivedCommand &command);
    quint32 fgPeriod() const;

    CommandReader m_reader;
    QByteArray m_identification = identificationReply();
    QVector<PinState> m_pins;
    QVector<PinObserver> m_pinObservers;
    QHash<int, std::shared_ptr<SpiDevice>> m_spiDevices;
    QHash<int, std::shared_ptr<I2cDevice>> m_i2cDevices;
    SpiSettings m_spi;
    int m_fgPin = -1;
    quint32 m_fgPeriod = 0;
    PeriodSource m_fgPeriodSource;
};

} // namespace sim
