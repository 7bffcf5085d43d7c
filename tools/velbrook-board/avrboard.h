#pragma once

#include "pinstate.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct avr_t;
struct avr_irq_t;
struct avr_spi_t;
struct avr_uart_t;

namespace sim {
class InterfaceFirmware;
}

// The interface board as the real firmware runs it: an ATmega328P in simavr at
// 16 MHz, its UART carrying bytes at 38400 baud, the project's chip models on
// its SPI bus (chip select 10), its I2C bus and its pins. Single-threaded: the
// caller runs the simulation in slices.
class AvrBoard
{
public:
    static constexpr uint32_t kHz = 16000000;
    static constexpr int kPinCount = 20;
    // One byte on a 38400-baud line: start, eight data and stop bits.
    static constexpr uint64_t kByteCycles = (10ULL * kHz + 38400 / 2) / 38400;

    AvrBoard();
    ~AvrBoard();
    AvrBoard(const AvrBoard &) = delete;
    AvrBoard &operator=(const AvrBoard &) = delete;

    bool load(const QString &elfPath);
    QString errorString() const { return m_error; }

    // Attaches a chip model by its name (velbrook-board --chip NAME).
    bool attachChip(const QString &name);
    sim::InterfaceFirmware &chips() { return *m_chips; }

    uint64_t cycles() const;
    // Steps of the simulation so far: an instruction, or a jump over sleep
    // to the next event. What simulating a stretch of time costs.
    uint64_t steps() const { return m_steps; }
    void run(uint64_t cycles);
    // Runs until the condition holds or the cycles pass; true if it held.
    bool runUntil(const std::function<bool()> &done, uint64_t maxCycles);

    // Bytes for the board's serial input, one every kByteCycles, the first
    // not before the cycle given: the cycle at which they arrived, so that a
    // simulation catching up with real time keeps the pauses between them.
    void send(const QByteArray &bytes, uint64_t notBefore = 0);
    bool sending() const { return m_pendingInput.size() > m_inputSent; }
    QByteArray takeOutput();
    // What the board has sent since it started (the latest kSentKept bytes),
    // and the cycle at which the latest byte began.
    static constexpr int kSentKept = 64 * 1024;
    QByteArray sentSoFar() const { return m_sentSoFar; }
    uint64_t lastOutputCycle() const { return m_lastOutputCycle; }
    // Nothing left to take in or to send, and the line quiet for two byte times.
    bool idle() const;
    // The cycle at which the last byte went in and the first came out.
    uint64_t lastInputCycle() const { return m_lastInputCycle; }
    uint64_t firstOutputCycle() const { return m_firstOutputCycle; }

    struct Wave
    {
        double hz = 0.0; // 0: not switching
        double highPercent = 0.0;
        uint64_t risingEdges = 0;
    };
    bool isOutput(int pin) const;
    bool level(int pin) const; // what the port drives, or reads as an input
    Wave wave(int pin) const;

    // The SPI control and status registers (SPCR, SPSR).
    int spiControl() const;
    int spiStatus() const;

    void setInput(int pin, bool high);
    void setAnalogMillivolts(int pin, int millivolts);
    // A square wave driven into the pin (an FG output); 0 stops it.
    void driveSquareWave(int pin, uint32_t periodMicroseconds);

    // The SPI frames the MCU ran (the latest kFramesKept): bytes out and in,
    // and the cycles each byte took to shift.
    static constexpr size_t kFramesKept = 256;
    struct Frame
    {
        QByteArray out, in;
        std::vector<uint64_t> shiftCycles;
    };
    const std::vector<Frame> &spiFrames() const { return m_frames; }

private:
    struct PinTrace
    {
        bool level = false;
        uint64_t lastRise = 0, lastFall = 0, period = 0, high = 0, rises = 0;
    };

    static void onUartOutput(avr_irq_t *irq, uint32_t value, void *param);
    static void onPin(avr_irq_t *irq, uint32_t value, void *param);
    static void onSpi(avr_irq_t *irq, uint32_t value, void *param);
    static void onTwi(avr_irq_t *irq, uint32_t value, void *param);
    static uint64_t feedInput(avr_t *avr, uint64_t when, void *param);
    static uint64_t sync(avr_t *avr, uint64_t when, void *param);
    static uint64_t squareWave(avr_t *avr, uint64_t when, void *param);
    static void onSpiDataWrite(avr_t *avr, uint16_t addr, uint8_t value, void *param);

    struct PinParam;
    uint32_t chipFgPeriodUs();
    void pinChanged(int pin, bool level);
    void spiByte(uint8_t out);
    void twiMessage(uint32_t value);
    void retimeSpiByte();
    void retimeUart();
    void syncPins();
    void pushInputs();
    avr_irq_t *pinIrq(int pin) const;
    uint8_t portRegister(int pin, int offset) const;
    int pinBit(int pin) const;

    avr_t *m_avr = nullptr;
    uint64_t m_steps = 0;
    avr_spi_t *m_spi = nullptr;
    avr_uart_t *m_uart = nullptr;
    QString m_error;
    std::unique_ptr<sim::InterfaceFirmware> m_chips;
    QByteArray m_pendingInput;
    std::vector<uint64_t> m_pendingNotBefore;
    int m_inputSent = 0;
    bool m_feeding = false;
    QByteArray m_output;
    QByteArray m_sentSoFar;
    uint64_t m_lastOutputCycle = 0;
    uint64_t m_lastInputCycle = 0, m_firstOutputCycle = 0;
    bool m_awaitingFirstOutput = false;
    std::array<PinTrace, kPinCount> m_traces {};
    std::array<int, kPinCount> m_driven {}; // -1 low, 1 high, 0 not driven
    bool m_selected = false;
    uint64_t m_spiByteStart = 0;
    Frame m_frame;
    std::vector<Frame> m_frames;
    // I2C: the device addressed, the register and the bytes of a write.
    int m_twiAddress = -1;
    bool m_twiRead = false, m_twiHaveRegister = false;
    uint8_t m_twiRegister = 0;
    QByteArray m_twiWritten, m_twiReadBytes;
    int m_twiReadIndex = 0;
    // The FG wave.
    int m_wavePin = -1;
    uint32_t m_wavePeriodUs = 0;
    bool m_waveFromChip = false;
    int m_chipFgPin = -1;
    bool m_waveHigh = false;
    // What the chips last saw of each pin.
    struct Published
    {
        sim::PinMode mode = sim::PinMode::Input;
        bool level = false, pwmRunning = false;
        quint32 pwmFrequency = 0, pwmDuty = 0;
        quint64 pulseCount = 0;
        bool operator==(const Published &o) const
        {
            return mode == o.mode && level == o.level && pwmRunning == o.pwmRunning
                && pwmFrequency == o.pwmFrequency && pwmDuty == o.pwmDuty
                && pulseCount == o.pulseCount;
        }
    };
    std::array<Published, kPinCount> m_published {};
    std::vector<std::unique_ptr<PinParam>> m_pinParams;
    QByteArray m_chipReply;
};
