#pragma once

#include "i2cdevice.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace sim {

class InterfaceFirmware;

// The QP6470 PMBus buck controller behind an interface board: 24 PMBus
// commands on the board's I2C bus at one 7-bit address (0x70, its address
// pin floating). Two-byte commands travel low byte first.
//
// Commands, their access and byte count:
//   0x01 OPERATION      RW 1  bit 7 turns the output on
//   0x02 ON_OFF_CONFIG  RW 1  bit 4: the output follows OPERATION (and the
//                             EN pin) rather than being on whenever powered;
//                             bit 3: OPERATION bit 7 counts; bit 2: the EN pin
//                             counts (it is tied to its active level here)
//   0x03 CLEAR_FAULTS   W  1  clears every latched status bit; reads 0x00
//   0x19 CAPABILITY     R  1  PEC, 400 kHz, alert supported (0xB0)
//   0x20 VOUT_MODE      R  1  VID mode (0x20)
//   0x21 VOUT_COMMAND   RW 2  the output voltage as a VID code: 0 is 0 V,
//                             code c is 0.25 V + (c - 1) x 5 mV
//   0x24 VOUT_MAX       RW 2  VID codes the output is held between
//   0xA4 VOUT_MIN       RW 2
//   0x60 TON_DELAY      RW 2  bits 11:8: the turn-on delay in milliseconds
//   0x78 STATUS_BYTE    R  1  7 BUSY, 6 OFF, 5 VOUT_OV, 4 IOUT_OC, 3 VIN_UV,
//                             2 OT, 1 CML, 0 other
//   0x79 STATUS_WORD    R  2  STATUS_BYTE, with 15 VOUT, 14 IOUT, 11 POWER_GOOD#
//   0x7A STATUS_VOUT    R  1  7 OV fault, 6 OV warning, 5 UV warning, 4 UV fault
//   0x7B STATUS_IOUT    R  1  7 OC fault, 5 OC warning
//   0x7E STATUS_CML     R  1  7 invalid command, 6 invalid data, 5 PEC, 1 other
//   0x80 STATUS_ALERT   R  1  2 VMON warning, 1 VMON fault
//   0x8B READ_VOUT      R  2  the output voltage as a VID code, 0 while off
//   0x8C READ_IOUT      R  2  the output current, code 255 = kImaxAmps
//   0x99 MFR_ID         R  1
//   0x9A MFR_MODEL      R  2
//   0x9B MFR_REVISION   R  1
//   0xD0 LOCK/RESET     RW 1
//   0xD6 VOUT_SLEW_RATE RW 1
//   0xDD READ_IMAX      R  2  the full-scale current in amperes (kImaxAmps)
//   0xF9 MASK_ALERT     RW 1
//
// Access as a PMBus device has it: a read of a command the chip does not
// have is not acknowledged (the board then sends no reply) and sets STATUS_CML
// "invalid command"; so does a write to such a command, or to a read-only
// one, which changes nothing. A write with the wrong number of data bytes
// sets "invalid data" and changes nothing. A read of n bytes answers the
// command's own bytes; the board pads a longer read with 0xFF.
//
// The output is on while the commands above say so and no fault that shuts
// it down is latched (VOUT over- or under-voltage, IOUT over-current, over
// temperature, VIN under-voltage), from TON_DELAY's milliseconds after the
// commands turned it on (until then it reads as off; the delay is the one
// TON_DELAY held at that moment). Its voltage follows VOUT_COMMAND, held
// between VOUT_MIN and VOUT_MAX, and sags with the load along a load line of
// one code (5 mV) per kDroopAmpsPerCode. Its current is the load you set,
// 0 while off. A load above kOcWarningAmps shows the over-current warning;
// one above kImaxAmps latches the over-current fault.
//
// Thread safety: the board calls in with its own lock held; the model keeps
// its state under a lock of its own and never calls back into the board, so
// tests may use it from any thread.
class Qp6470Model : public I2cDevice
{
public:
    static constexpr int kDefaultAddress = 0x70;

    enum Command : quint8 {
        OPERATION = 0x01,
        ON_OFF_CONFIG = 0x02,
        CLEAR_FAULTS = 0x03,
        CAPABILITY = 0x19,
        VOUT_MODE = 0x20,
        VOUT_COMMAND = 0x21,
        VOUT_MAX = 0x24,
        VOUT_MIN = 0xA4,
        TON_DELAY = 0x60,
        STATUS_BYTE = 0x78,
        STATUS_WORD = 0x79,
        STATUS_VOUT = 0x7A,
        STATUS_IOUT = 0x7B,
        STATUS_CML = 0x7E,
        STATUS_ALERT = 0x80,
        READ_VOUT = 0x8B,
        READ_IOUT = 0x8C,
        MFR_ID = 0x99,
        MFR_MODEL = 0x9A,
        MFR_REVISION = 0x9B,
        LOCK_RESET = 0xD0,
        VOUT_SLEW_RATE = 0xD6,
        READ_IMAX = 0xDD,
        MASK_ALERT = 0xF9,
    };

    // STATUS_BYTE bits.
    enum StatusBit : quint8 {
        BUSY = 0x80,
        OFF = 0x40,
        VOUT_OV = 0x20,
        IOUT_OC = 0x10,
        VIN_UV = 0x08,
        TEMPERATURE = 0x04,
        CML = 0x02,
        OTHER = 0x01,
    };
    // STATUS_WORD's upper bits.
    static constexpr quint16 kStatusWordVout = 0x8000;
    static constexpr quint16 kStatusWordIout = 0x4000;
    static constexpr quint16 kStatusWordPowerGoodNot = 0x0800;
    // STATUS_VOUT, STATUS_IOUT and STATUS_CML bits.
    static constexpr quint8 kVoutOvFault = 0x80;
    static constexpr quint8 kVoutOvWarning = 0x40;
    static constexpr quint8 kVoutUvWarning = 0x20;
    static constexpr quint8 kVoutUvFault = 0x10;
    static constexpr quint8 kIoutOcFault = 0x80;
    static constexpr quint8 kIoutOcWarning = 0x20;
    static constexpr quint8 kCmlInvalidCommand = 0x80;
    static constexpr quint8 kCmlInvalidData = 0x40;

    // Power-up values.
    static constexpr quint8 kOnOffConfigDefault = 0x1A;
    static constexpr quint16 kVoutCommandDefault = 151; // 1.0 V
    static constexpr quint16 kVoutMaxDefault = 255; // 1.52 V
    static constexpr quint16 kVoutMinDefault = 1; // 0.25 V
    static constexpr quint8 kCapability = 0xB0;
    static constexpr quint8 kVoutMode = 0x20;
    static constexpr quint8 kMfrId = 0x4B;
    static constexpr quint16 kMfrModel = 0x6470;
    static constexpr quint8 kMfrRevision = 0x12;

    static constexpr double kImaxAmps = 300.0;
    static constexpr double kOcWarningAmps = 270.0;
    static constexpr double kDroopAmpsPerCode = 50.0;

    using LoadSource = std::function<double()>;

    Qp6470Model();

    // Puts a chip on the board's I2C bus at the address.
    static std::shared_ptr<Qp6470Model> install(InterfaceFirmware &board,
                                                int address = kDefaultAddress);

    bool read(quint8 reg, int count, QByteArray &out) override;
    bool write(quint8 reg, const QByteArray &data) override;

    // Whether the chip has the command, its byte count and whether it can be
    // read or written.
    static bool hasCommand(quint8 command);
    static int byteCount(quint8 command);
    static bool readable(quint8 command);
    static bool writable(quint8 command);

    // What a command reads now, with no transaction run (0 for one the chip
    // does not have).
    quint16 value(quint8 command) const;
    // Sets a read-write command regardless of the bus, as a probe would.
    void setValue(quint8 command, quint16 value);

    // The load on the output in amperes; a source, when set, is asked at
    // every transaction instead (the demo's wandering load).
    void setLoad(double amps);
    void setLoadSource(LoadSource source);
    // A load that wanders between about 50 and 190 A over tens of seconds, as
    // a processor's does, so that a demo's readings move.
    static LoadSource wanderingLoad();

    // Latches fault bits of STATUS_VOUT, STATUS_IOUT, STATUS_CML,
    // STATUS_ALERT or of STATUS_BYTE itself (BUSY, VIN_UV, TEMPERATURE,
    // OTHER), until CLEAR_FAULTS.
    void latchFaults(quint8 statusCommand, quint8 bits);
    int clearFaultsCount() const;

    bool outputOn() const;
    // The output voltage's VID code as READ_VOUT gives it, and in volts.
    int voutCode() const;
    static double codeVolts(int code);

private:
    void refreshLocked();
    // Notes when the commands turn the output on, for the turn-on delay.
    void followCommandsLocked(bool wasCommandedOn);
    bool commandedOnLocked() const;
    bool outputOnLocked() const;
    int voutCodeLocked() const;
    int ioutCodeLocked() const;
    quint8 statusByteLocked() const;
    quint8 statusVoutLocked() const;
    quint8 statusIoutLocked() const;
    quint16 valueLocked(quint8 command) const;
    double loadLocked() const;

    mutable std::mutex m_mutex;
    quint8 m_operation = 0;
    quint8 m_onOffConfig = kOnOffConfigDefault;
    quint16 m_voutCommand = kVoutCommandDefault;
    quint16 m_voutMax = kVoutMaxDefault;
    quint16 m_voutMin = kVoutMinDefault;
    quint16 m_tonDelay = 0;
    quint8 m_lockReset = 0;
    quint8 m_slewRate = 0;
    quint8 m_maskAlert = 0;
    // Latched status bits.
    quint8 m_statusByte = 0; // BUSY, VIN_UV, TEMPERATURE, OTHER
    quint8 m_statusVout = 0;
    quint8 m_statusIout = 0;
    quint8 m_statusCml = 0;
    quint8 m_statusAlert = 0;
    int m_clearFaults = 0;
    double m_load = 0.0;
    LoadSource m_loadSource;
    // When the commands last turned the output on (power-up, when it is on
    // whenever powered).
    std::chrono::steady_clock::time_point m_commandedOnAt = std::chrono::steady_clock::now();
    std::chrono::milliseconds m_turnOnDelay {0};
};

} // namespace sim
