#pragma once

#include "pinstate.h"
#include "spidevice.h"

#include <QVector>

#include <memory>
#include <mutex>

namespace sim {

class InterfaceFirmware;

// The QM5360 brushless motor controller behind an interface board: 8-bit
// registers on SPI with a status byte (GSDAT) in every frame, an enable input,
// a PWM speed input and an FG tachometer output.
//
// The SPI frame is two bytes each way: the address byte (bit 7 the write
// flag) and a data byte in; GSDAT and a data byte out. The chip answers a
// frame's data byte with what the previous frame latched, so a read takes two
// identical frames and the second one's data is the register. A read frame
// latches the register it addresses; a write frame latches the register as it
// was before the write, so the first read after a write is stale too.
//
// Registers and their access:
//   0x00-0x0C MRCONF0-12, 0x10-0x1A MRSPCT0-10   read/write
//   0x20 MRACS, 0x30 MRACK                        read-only identification
//   0x31 MRODL  a write starts the OTP download: the next frame reports OBSY,
//               then MRCONF and MRSPCT hold the OTP image and MRODL reads 0x00
//   0x32 MRRST  write-only: 0x00 resets the watchdog timer, 0xFF resets the
//               latched protections; reads 0x00
//   0x33 MRORB  bits 1:0 read/write (margin read mode, level), the rest read 0
//   0x34 MRDIAG0, 0x35 MRDIAG1  read-only diagnostics; reading does not clear
//               them, only MRRST 0xFF clears what is latched
// Any other address reads 0x00 and ignores writes.
//
// Diagnostics hold two kinds of bits: conditions present now (they come and
// go with the condition, "auto recover") and latched faults (they stay until
// MRRST 0xFF). MRDIAG1 bit 4 ("Speed f/b Status o/p") and bit 3 ("Start-up
// Status o/p") are status outputs, not faults; the chip sets bit 4 itself
// while the motor runs under speed feedback (MRCONF0 bit 5 clear). Bit 5 is
// reserved and reads 0.
//
// GSDAT:
//   7 ORBEN    margin read mode on (MRORB bit 1)
//   6 STUPO    start-up status output (MRDIAG1 bit 3)
//   5 SACF     speed feedback status output (MRDIAG1 bit 4)
//   4 DIAGS    any fault bit in MRDIAG0 or MRDIAG1 (all bits but 5, 4, 3 of MRDIAG1)
//   3 LATCH    a latched fault is waiting for MRRST 0xFF
//   2 OBSY     the OTP download is running
//   1:0 SMOD   motor state: 0 disabled, 1 enabled and idle, 2 running,
//              3 held off by a protection
//
// The motor runs while the enable pin is high, the PWM pin carries a duty
// above 0 and no protection holds it off: every MRDIAG0 bit and MRDIAG1 bits
// 7, 6, 2 and 1 are protections; the thermal warning (MRDIAG1 bit 0) is not.
// Its speed rises linearly with the duty up to kFullSpeedRpm at 100 %; the FG
// output gives kPolePairs pulses per revolution, so the period the board
// measures is 60e6 / (rpm x kPolePairs) microseconds. Direction does not
// change the speed.
//
// Thread safety: the board calls in with its own lock held; the model keeps
// its state under a lock of its own and never calls back into the board, so
// tests may use it from any thread.
class Qm5360Model : public SpiDevice
{
public:
    struct Pins
    {
        int enable;
        int pwm;
        int fg;
    };
    static constexpr Pins kBoardV2 {6, 9, 4};
    static constexpr Pins kBoardV1 {2, 3, 5};
    static constexpr int kChipSelect = 10;

    enum Address : quint8 {
        MRCONF0 = 0x00,
        MRCONF12 = 0x0C,
        MRSPCT0 = 0x10,
        MRSPCT10 = 0x1A,
        MRACS = 0x20,
        MRACK = 0x30,
        MRODL = 0x31,
        MRRST = 0x32,
        MRORB = 0x33,
        MRDIAG0 = 0x34,
        MRDIAG1 = 0x35,
    };
    static constexpr quint8 kWriteFlag = 0x80;

    // What MRACS and MRACK read: the chip's number, 53 60.
    static constexpr quint8 kAcsValue = 0x53;
    static constexpr quint8 kAckValue = 0x60;

    // MRRST actions.
    static constexpr quint8 kResetWatchdog = 0x00;
    static constexpr quint8 kResetLatches = 0xFF;

    // GSDAT bits.
    enum Status : quint8 {
        ORBEN = 0x80,
        STUPO = 0x40,
        SACF = 0x20,
        DIAGS = 0x10,
        LATCH = 0x08,
        OBSY = 0x04,
        SMOD = 0x03,
    };
    enum MotorState : quint8 { Disabled = 0, Idle = 1, Running = 2, Protected = 3 };

    // MRDIAG1 bits that are not faults.
    static constexpr quint8 kSpeedFeedbackStatus = 0x10;
    static constexpr quint8 kStartUpStatus = 0x08;
    static constexpr quint8 kReservedDiag1 = 0x20;
    // Bits that hold the motor off.
    static constexpr quint8 kProtections1 = 0xC6;

    static constexpr double kFullSpeedRpm = 6000.0;
    static constexpr int kPolePairs = 2;

    Qm5360Model();

    // Puts a chip on the board at chip select 10, wired to the given pins:
    // it follows the enable and PWM pins and answers "T" with its FG period.
    static std::shared_ptr<Qm5360Model> install(InterfaceFirmware &board, Pins pins);

    QByteArray transfer(const QByteArray &out) override;
    QByteArray peek(const QByteArray &out) const override;

    // What a register holds now, as a read would return it, with no frame run.
    quint8 registerValue(quint8 address) const;
    // Sets a register regardless of its access, as the power-up or a probe would.
    // MRDIAG0 and MRDIAG1 take it as the conditions present now.
    void setRegisterValue(quint8 address, quint8 value);

    // Fault conditions present now, replacing the earlier ones; each bit reads
    // set in MRDIAG0/MRDIAG1 for as long as it is present.
    void setConditions(quint8 diag0, quint8 diag1);
    // Faults that stay set until MRRST 0xFF, added to those latched already.
    void latchFaults(quint8 diag0, quint8 diag1);

    // A fault: the masked bits of a configuration register keep their value
    // whatever a write sends (a damaged cell), so its read-back differs.
    void setStuckBits(quint8 address, quint8 mask);

    // The register values the OTP download loads into MRCONF0-12 and
    // MRSPCT0-10 (24 values, in address order); all 0x00 by default.
    void setOtpImage(const QVector<quint8> &values);
    int otpDownloads() const;
    int watchdogResets() const;

    // The GSDAT the next frame will send.
    quint8 status() const;
    MotorState motorState() const;
    double rpm() const;
    // The FG period the board measures, in microseconds; 0 at standstill.
    quint32 fgPeriodUs() const;

    // What the model sees on its input pins.
    void setEnableInput(const PinState &state);
    void setPwmInput(const PinState &state);

private:
    static bool isConfiguration(quint8 address);
    quint8 readLocked(quint8 address) const;
    void writeLocked(quint8 address, quint8 value);
    quint8 diag0Locked() const;
    quint8 diag1Locked() const;
    MotorState motorStateLocked() const;
    double rpmLocked() const;
    quint8 statusLocked() const;
    void finishOtpDownload();

    mutable std::mutex m_mutex;
    quint8 m_registers[0x80] = {};
    quint8 m_stuckBits[0x80] = {};
    QVector<quint8> m_otpImage;
    quint8 m_conditions0 = 0;
    quint8 m_conditions1 = 0;
    quint8 m_latched0 = 0;
    quint8 m_latched1 = 0;
    quint8 m_latchedForNextFrame = 0;
    bool m_otpBusy = false;
    int m_otpDownloads = 0;
    int m_watchdogResets = 0;
    bool m_enabled = false;
    double m_duty = 0.0;
};

} // namespace sim
