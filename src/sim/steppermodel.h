#pragma once

#include "pinstate.h"
#include "spidevice.h"

#include <QHash>
#include <QVector>

#include <memory>

namespace sim {

class InterfaceFirmware;

// The QS8610 and QS8620 micro-stepping stepper drivers behind an interface
// board: 8-bit control and status registers on SPI, the step clock NXT, the
// DIR and RHB inputs and the active-low error output ERRB.
//
// The SPI frame is two bytes each way. The first byte out is a register
// address (a read) or a register address times 16 (a write: address in bits
// 7 to 4, bits 3 to 0 clear); the second is the value written, or anything
// for a read. The chip sends SR1 back during the first byte and, during the
// second, what the previous frame latched: so a read takes two identical
// frames. A write frame latches the register as it was before the write.
// The board shifts out only the low eight bits of a wider address field, so
// a write to a register above 0x0F lands in another register: the QS8620's
// CR4A (0x14) cannot be written at all (320 becomes 64, CR4).
//
// Registers:
//   QS8610  0x01-0x04 CR1-CR4 read/write; 0x05-0x0B SR1-SR7 read-only
//   QS8620  0x01-0x07 CR1-CR7 and 0x14 CR4A read/write; 0x08-0x0F SR1-SR8,
//           0x1E SR7A, 0x1F SR8A read-only
// Any other address reads 0x00 and ignores writes. Bit 7 of every status
// register but the QS8620's SR5 (its speed) is a parity bit: set when bits 6
// to 0 hold an odd number of ones.
//
// CR1 (both chips): bit 7 direction polarity, bit 6 RHB polarity, bit 4 the
// X-Y bridges enable, bits 3 to 0 the stall detection threshold (0: off).
// Power-up: CR1 = 0x10 (bridges on, stall detection off), everything else 0,
// and SR1's reset flag set.
//
// SR1 (both chips): 7 parity, 6 SPI fault (a frame not two bytes long), 5
// over current, 4 open coil, 3 over temperature, 2 temperature warning, 1
// rotor lock (stall), 0 reset. Reading SR1 clears the reset flag and the SPI
// fault, and the rotor lock unless the stall is still there; faults set with
// setFaultBits stay while set.
//
// The motor: the clock on NXT (a "K" PWM) turns it at its frequency while
// the bridges are on. Above the pull-out frequency it stalls; with stall
// detection on the chip then latches the rotor lock and pulls ERRB low until
// SR1 is read with the stall gone. A "Q" burst steps the micro-step position
// by its pulses, forward or back as DIR (and the CR1 polarity) says, and a
// burst faster than the pull-out frequency stalls it too. The back-EMF code
// rises with the clock frequency, 31 f / (f + kHalfCodeHz), and drops to 1
// when the motor stalls; 0 while the clock or the bridges are off.
//
// Thread safety: the model keeps its state under the board's lock, which the
// board holds when it calls in; the model's own functions take it too, so
// tests may call them from any thread.
class StepperModel : public SpiDevice
{
public:
    enum class Chip { QS8610, QS8620 };

    struct Pins
    {
        int dir;
        int nxt;
        int rhb;
        int errb;
    };
    static constexpr Pins kQs8610Pins {2, 3, 4, 5};
    static constexpr Pins kQs8620Pins {5, 3, 4, 6};
    static constexpr int kChipSelect = 10;

    // Register addresses the tests and the demo name.
    static constexpr quint8 CR1 = 0x01;
    static constexpr quint8 CR4 = 0x04;
    static constexpr quint8 CR4A = 0x14;

    // SR1 bits.
    enum Sr1Bit : quint8 {
        Parity = 0x80,
        SpiFault = 0x40,
        OverCurrent = 0x20,
        OpenCoil = 0x10,
        OverTemperature = 0x08,
        TemperatureWarning = 0x04,
        RotorLock = 0x02,
        ResetFlag = 0x01,
    };

    // CR1 bits.
    static constexpr quint8 kDirectionPolarity = 0x80;
    static constexpr quint8 kBridgesEnable = 0x10;
    static constexpr quint8 kStallThreshold = 0x0F;
    static constexpr quint8 kPowerUpCr1 = kBridgesEnable;

    static constexpr int kCodeMax = 31;
    static constexpr int kStalledCode = 1;

    explicit StepperModel(Chip chip, InterfaceFirmware *board);

    // Puts a chip on the board at chip select 10, wired to the chip's pins:
    // it follows DIR, NXT and RHB and drives ERRB (high: no stall).
    static std::shared_ptr<StepperModel> install(InterfaceFirmware &board, Chip chip);
    static Pins pins(Chip chip);
    static double pullOutHz(Chip chip);
    static double halfCodeHz(Chip chip);
    // The back-EMF code at a clock frequency, with the bridges on.
    static int bemfCodeAt(Chip chip, double hz);

    QByteArray transfer(const QByteArray &out) override;
    QByteArray peek(const QByteArray &out) const override;

    Chip chip() const { return m_chip; }
    // What a register holds now, as a read would return it, with no frame run
    // and nothing cleared.
    quint8 registerValue(quint8 address) const;
    // Sets a control register regardless of the frames.
    void setRegisterValue(quint8 address, quint8 value);

    // Latches the rotor lock (ERRB low) or clears it (ERRB high).
    void setStalled(bool stalled);
    bool stalled() const;
    // Fault bits (6 to 0) present now in a status register; they read set
    // until set otherwise. SR1's rotor lock is set with setStalled.
    void setFaultBits(quint8 address, quint8 bits);

    qint64 pulsesReceived() const; // all pulses of the bursts on NXT
    int microStep() const;
    double clockHz() const; // the clock running on NXT, 0 when none
    int bemfCode() const;
    int framesReceived() const;

private:
    void observe(int pin, const PinState &state);
    quint8 readLocked(quint8 address, bool frame);
    quint8 valueLocked(quint8 address) const;
    void writeLocked(quint8 address, quint8 value);
    bool isControl(quint8 address) const;
    quint8 sr1Address() const;
    quint8 sr1Locked() const;
    quint8 statusLocked(quint8 address) const;
    bool armedLocked() const;
    bool stallNowLocked() const;
    void evaluateStallLocked();
    void latchStallLocked(bool stalled);
    int bemfCodeLocked() const;
    int microStepsPerCycle() const;
    quint8 coilLocked(bool y) const;

    const Chip m_chip;
    InterfaceFirmware *m_board;
    const Pins m_pins;
    QHash<quint8, quint8> m_control;
    QHash<quint8, quint8> m_faults;
    quint8 m_latchedForNextFrame = 0;
    bool m_resetFlag = true;
    bool m_spiFault = false;
    bool m_rotorLock = false;
    bool m_dirHigh = false;
    bool m_rhbHigh = false;
    bool m_nxtHigh = false;
    double m_clockHz = 0.0;
    quint64 m_seenPulseCount = 0;
    qint64 m_pulses = 0;
    int m_position = 0;
    int m_stepLoss = 0;
    int m_frames = 0;
};

} // namespace sim
