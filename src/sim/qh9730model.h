#pragma once

#include "pinstate.h"
#include "spidevice.h"

#include <memory>
#include <mutex>

namespace sim {

class InterfaceFirmware;

// The QH9730 H-bridge motor driver behind an interface board: 16-bit
// registers on SPI with the global status byte in every frame, an enable
// input and a PWM input for the bridge.
//
// A frame is three bytes each way. In: the address byte, whose two top bits
// name the operation and whose low six bits the register, then the data's
// high and low byte. Out: the global status byte, then the high and low
// byte of what the chip answers, which belongs to this frame:
//   0 (0x00) write       answers the register as it was, then writes it
//   1 (0x40) read        answers the register
//   2 (0x80) read/clear  answers the register, then clears what it latched
//   3 (0xC0) identify    answers identification register 0-63 (0, 1, 2, 3, 62)
// A frame of any other length is no frame of the chip's: it changes nothing
// and answers the status byte with zero data.
//
// Registers:
//   0x00 CONTROL_0  read/write, bits 0, 3, 4 and 9-6; the rest read 0
//        0 EN      the bridge may drive
//        3         active (1) or passive (0) freewheeling
//        4         freewheeling on the high (1) or low (0) side
//        9-6       HS1 LS1 HS2 LS2: 1001 forward, 0110 reverse, 0101 brake,
//                  0000 all off; any other pattern would short a half-bridge
//                  and the chip keeps the bridge off
//   0x3F CONFIG     read/write, bits 15-3; bits 2-0 read 0
//        3 fast slew rate, 4 half-bridge configuration, 7-5 over-current
//        threshold, 11-8 H->L dead time, 15-12 L->H dead time
//   0x10 STATUS_0   read-only; faults latch here until a read/clear, and a
//        fault still present sets its bit again at once
//        0-3 OC_HS1 OC_LS1 OC_HS2 OC_LS2 over-current, 4 VS_UV, 5 VS_OV,
//        6 TW temperature warning, 7 TSD thermal shutdown,
//        8 RST the chip has been reset (power-up) since the last clear
// Any other address reads 0 and ignores writes.
//
// Global status byte:
//   7 FLT     a fault in STATUS_0 that switches the bridge off (all but TW, RST)
//   6 TF      temperature flag: TW or TSD
//   5 RESB    RST is set
//   4 TSD     thermal shutdown
//   3         reserved, 0
//   2 UOV_OC  under-/over-voltage or over-current
//   1         reserved, 0
//   0 NRDY    not ready: the enable input is low
//
// The bridge drives while the enable input is high, CONTROL_0 bit 0 is set
// and no FLT fault is latched; its PWM input then sets the motor's speed by
// its duty. Forward and reverse run the motor; brake and all off stop it.
//
// Thread safety: the board calls in with its own lock held; the model keeps
// its state under a lock of its own and never calls back into the board, so
// tests may use it from any thread.
class Qh9730Model : public SpiDevice
{
public:
    static constexpr int kChipSelect = 10;
    static constexpr int kEnablePin = 2;
    static constexpr int kPwmPin = 3;

    enum Operation : quint8 { Write = 0, Read = 1, ReadClear = 2, Identify = 3 };
    static constexpr quint8 kAddressMask = 0x3F;

    enum Address : quint8 { CONTROL_0 = 0x00, STATUS_0 = 0x10, CONFIG = 0x3F };
    static constexpr quint16 kControlBits = 0x03D9;
    static constexpr quint16 kConfigBits = 0xFFF8;

    // Identification registers 0, 1, 2, 3 and 62. The part code is product
    // code 1 plus product code 2 shifted right by 8: 0x9730.
    static constexpr quint16 kId = 0x4B51;
    static constexpr quint16 kVersion = 0x0102;
    static constexpr quint16 kProductCode1 = 0x9700;
    static constexpr quint16 kProductCode2 = 0x3000;
    static constexpr quint16 kSpiFrameId = 0x0010;
    static constexpr quint8 kSpiFrameIdAddress = 62;

    // STATUS_0 bits.
    enum Fault : quint16 {
        OC_HS1 = 0x0001,
        OC_LS1 = 0x0002,
        OC_HS2 = 0x0004,
        OC_LS2 = 0x0008,
        VS_UV = 0x0010,
        VS_OV = 0x0020,
        TW = 0x0040,
        TSD = 0x0080,
        RST = 0x0100,
    };
    static constexpr quint16 kOverCurrent = OC_HS1 | OC_LS1 | OC_HS2 | OC_LS2;
    static constexpr quint16 kBridgeOff = kOverCurrent | VS_UV | VS_OV | TSD;

    // Global status byte bits.
    enum Status : quint8 {
        FLT = 0x80,
        TF = 0x40,
        RESB = 0x20,
        TSD_STATUS = 0x10,
        UOV_OC = 0x04,
        NRDY = 0x01,
    };

    // CONTROL_0 bits 9-6.
    static constexpr quint16 kBridgeMask = 0x03C0;
    static constexpr quint16 kForward = 0x0240;
    static constexpr quint16 kReverse = 0x0180;
    static constexpr quint16 kBrake = 0x0140;
    static constexpr quint16 kEnableBit = 0x0001;

    enum class Motor { Off, Forward, Reverse, Brake };

    Qh9730Model();

    // Puts a chip on the board at chip select 10, watching the enable (2)
    // and PWM (3) pins.
    static std::shared_ptr<Qh9730Model> install(InterfaceFirmware &board);

    QByteArray transfer(const QByteArray &out) override;

    // What a register holds now, with no frame run.
    quint16 registerValue(quint8 address) const;
    // Sets CONTROL_0 or CONFIG regardless of a frame, as a probe would.
    void setRegisterValue(quint8 address, quint16 value);

    // Faults present now (STATUS_0 bits), replacing the earlier ones; each
    // latches at once and stays latched until a read/clear after it is gone.
    void setFaults(quint16 faults);
    // Fault: the chip answers every frame as usual but takes no write, so a
    // register keeps what it held (a write lost on its way into the chip).
    void setWritesLost(bool lost);

    quint8 status() const;
    // What the bridge does now, and the motor's speed in percent of full
    // speed, negative in reverse.
    Motor motor() const;
    double speedPercent() const;
    int frames() const;

    void setEnableInput(const PinState &state);
    void setPwmInput(const PinState &state);

private:
    quint16 readLocked(quint8 address) const;
    void writeLocked(quint8 address, quint16 value);
    quint16 identificationLocked(quint8 address) const;
    quint16 status0Locked() const;
    quint8 statusLocked() const;
    Motor motorLocked() const;

    mutable std::mutex m_mutex;
    quint16 m_control = 0;
    quint16 m_config = 0;
    quint16 m_latched = RST;
    quint16 m_present = 0;
    bool m_enabled = false;
    bool m_writesLost = false;
    double m_duty = 0.0;
    int m_frames = 0;
};

} // namespace sim
