/*
 * Simulates a motor controller chip from a small stored state: registers, fault bits, the enable
 * level and the PWM duty. Motor state, speed, diagnostics and the status byte are not stored but
 * worked out from these on demand. SPI frames enter through transfer, pin changes through the
 * observer that install registers, and tests through the public setters. The public accessors take
 * m_mutex once and then use the private helpers; the mutex is not recursive, so a helper must not
 * call a public method that locks.
 */
#include "qm5360model.h"

#include "interfacefirmware.h"

#include <QtMath>

namespace sim {

namespace {

constexpr int kConfigurationCount = 24;
// MRCONF0 bit 5 set turns the speed feedback control off.
constexpr quint8 kSpeedFeedbackOff = 0x20;
constexpr quint8 kOrbMask = 0x03;
constexpr quint8 kMarginRead = 0x02;

// A logic input reads a PWM as high when it spends most of its time high.
bool isHigh(const PinState &state)
{
    // Exactly 50 % counts as low.
    return state.highPercent() > 50.0;
}

} // namespace

// The parentheses give 24 zero bytes; braces would give a two-element list, and finishOtpDownload
// would index past its end.
Qm5360Model::Qm5360Model() : m_otpImage(kConfigurationCount, 0) { }

// Both lambdas hold a shared pointer, so the chip lives as long as the board keeps them, even if
// the caller drops the result. They copy the pins because they run after this call has returned.
std::shared_ptr<Qm5360Model> Qm5360Model::install(InterfaceFirmware &board, Pins pins)
{
    auto chip = std::make_shared<Qm5360Model>();
    // The observer passes on only what arrives after it is registered, so the present pin states
    // are copied in first.
    chip->setEnableInput(board.pin(pins.enable));
    chip->setPwmInput(board.pin(pins.pwm));
    board.attachSpiDevice(kChipSelect, chip);
    board.addPinObserver([chip, pins](int pin, const PinState &state) {
        if (pin == pins.enable)
            chip->setEnableInput(state);
        else if (pin == pins.pwm)
            chip->setPwmInput(state);
    });
    // The board measures whichever pin "S" named; only the FG pin carries pulses.
    InterfaceFirmware *measuring = &board;
    // The board's FG pin is asked for at each measurement, so a later change of pin takes effect;
    // a pin other than pins.fg gives 0.
    board.setFgPeriodSource([chip, measuring, pins] {
        return measuring->fgPin() == pins.fg ? chip->fgPeriodUs() : 0u;
    });
    return chip;
}

// The order of steps makes the two-frame read work. The status is taken before a pending download
// finishes, so this frame still reports OBSY; the old latch goes out before it is replaced; the
// register is read before the write changes it. With 0x05 in MRCONF0, the frame 0x80 0x07 latches
// 0x05, the next read of MRCONF0 returns 0x05 and latches 0x07, and the read after that returns
// 0x07.
QByteArray Qm5360Model::transfer(const QByteArray &out)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray in(out.size(), '\0');
    if (out.isEmpty())
        return in;

    in[0] = char(statusLocked());
    if (m_otpBusy)
        finishOtpDownload();
    // A one-byte frame gets the status only and leaves the latch as it was, though it has
    // completed a pending download.
    if (out.size() < 2)
        return in;

    in[1] = char(m_latchedForNextFrame);
    const quint8 addressByte = quint8(out[0]);
    const quint8 address = addressByte & ~kWriteFlag;
    m_latchedForNextFrame = readLocked(address);
    if (addressByte & kWriteFlag)
        writeLocked(address, quint8(out[1]));
    return in;
}

QByteArray Qm5360Model::peek(const QByteArray &out) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (out.isEmpty())
        return {};
    return QByteArray(1, char(statusLocked())) + char(m_latchedForNextFrame);
}

bool Qm5360Model::isConfiguration(quint8 address)
{
    return address <= MRCONF12 || (address >= MRSPCT0 && address <= MRSPCT10);
}

quint8 Qm5360Model::readLocked(quint8 address) const
{
    if (isConfiguration(address))
        return m_registers[address];
    switch (address) {
    case MRACS:
        return kAcsValue;
    case MRACK:
        return kAckValue;
    case MRODL:
        return m_registers[MRODL];
    case MRORB:
        return m_registers[MRORB] & kOrbMask;
    case MRDIAG0:
        return diag0Locked();
    case MRDIAG1:
        return diag1Locked();
    default:
        return 0; // MRRST is write-only; nothing else answers
    }
}

void Qm5360Model::setStuckBits(quint8 address, quint8 mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stuckBits[address & ~kWriteFlag] = mask;
}

void Qm5360Model::writeLocked(quint8 address, quint8 value)
{
    if (isConfiguration(address)) {
        // Stuck bits keep what they held.
        const quint8 stuck = m_stuckBits[address];
        m_registers[address] = quint8((value & ~stuck) | (m_registers[address] & stuck));
        return;
    }
    switch (address) {
    case MRODL:
        m_registers[MRODL] = value;
        m_otpBusy = true;
        break;
    case MRRST:
        if (value == kResetWatchdog) {
            ++m_watchdogResets;
        } else if (value == kResetLatches) {
            // Conditions still present are kept, so the motor stays held off after this reset if
            // one of them is a protection.
            m_latched0 = 0;
            m_latched1 = 0;
        }
        break;
    case MRORB:
        m_registers[MRORB] = value & kOrbMask;
        break;
    default:
        break; // read-only or nothing there
    }
}

// The download takes one frame: the frame after the write reports OBSY, and
// what it reads already comes from the downloaded values.
void Qm5360Model::finishOtpDownload()
{
    // The image runs on across the address gap: index 12 goes to 0x0C, index 13 to 0x10 + 13 - 13
    // = 0x10 and index 23 to 0x1A. Stuck bits do not apply here; only writeLocked honours them.
    for (int i = 0; i < kConfigurationCount; ++i) {
        const int address = i <= MRCONF12 ? i : MRSPCT0 + i - (MRCONF12 + 1);
        m_registers[address] = m_otpImage[i];
    }
    m_registers[MRODL] = 0;
    m_otpBusy = false;
    ++m_otpDownloads;
}

quint8 Qm5360Model::diag0Locked() const
{
    return m_conditions0 | m_latched0;
}

quint8 Qm5360Model::diag1Locked() const
{
    quint8 value = (m_conditions1 | m_latched1) & ~kReservedDiag1;
    if (motorStateLocked() == Running && !(m_registers[MRCONF0] & kSpeedFeedbackOff))
        value |= kSpeedFeedbackStatus;
    return value;
}

// The checks run in order of priority: a disabled chip reports Disabled even with a fault latched,
// and a protection wins over the duty. The raw bits are used because diag1Locked calls this method
// and would recurse.
Qm5360Model::MotorState Qm5360Model::motorStateLocked() const
{
    if (!m_enabled)
        return Disabled;
    const quint8 protections1 = (m_conditions1 | m_latched1) & kProtections1;
    if ((m_conditions0 | m_latched0) != 0 || protections1 != 0)
        return Protected;
    return m_duty > 0.0 ? Running : Idle;
}

double Qm5360Model::rpmLocked() const
{
    return motorStateLocked() == Running ? kFullSpeedRpm * qMin(m_duty, 100.0) / 100.0 : 0.0;
}

// Running under speed feedback with no fault and margin read off gives 0x02 | 0x20 = 0x22. The two
// status outputs are taken out of faults1 so that they do not raise DIAGS; the thermal warning
// stays in, so it raises DIAGS without stopping the motor.
quint8 Qm5360Model::statusLocked() const
{
    const quint8 diag1 = diag1Locked();
    const quint8 faults1 = diag1 & ~(kSpeedFeedbackStatus | kStartUpStatus);
    quint8 status = quint8(motorStateLocked());
    if (m_registers[MRORB] & kMarginRead)
        status |= ORBEN;
    if (diag1 & kStartUpStatus)
        status |= STUPO;
    if (diag1 & kSpeedFeedbackStatus)
        status |= SACF;
    if (diag0Locked() != 0 || faults1 != 0)
        status |= DIAGS;
    if ((m_latched0 | m_latched1) != 0)
        status |= LATCH;
    if (m_otpBusy)
        status |= OBSY;
    return status;
}

quint8 Qm5360Model::registerValue(quint8 address) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return readLocked(address & ~kWriteFlag);
}

// A value stored in MRODL starts no download, because m_otpBusy is left alone.
void Qm5360Model::setRegisterValue(quint8 address, quint8 value)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    address &= ~kWriteFlag;
    if (address == MRDIAG0)
        m_conditions0 = value;
    else if (address == MRDIAG1)
        m_conditions1 = value;
    else if (address == MRORB)
        m_registers[MRORB] = value & kOrbMask;
    else if (isConfiguration(address) || address == MRODL)
        m_registers[address] = value;
}

void Qm5360Model::setConditions(quint8 diag0, quint8 diag1)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_conditions0 = diag0;
    m_conditions1 = diag1;
}

void Qm5360Model::latchFaults(quint8 diag0, quint8 diag1)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_latched0 |= diag0;
    m_latched1 |= diag1;
}

void Qm5360Model::setOtpImage(const QVector<quint8> &values)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // QVector::value gives 0 past the end, so a short list is padded with zeros; extra entries are
    // ignored.
    for (int i = 0; i < kConfigurationCount; ++i)
        m_otpImage[i] = values.value(i);
}

int Qm5360Model::otpDownloads() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_otpDownloads;
}

int Qm5360Model::watchdogResets() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_watchdogResets;
}

quint8 Qm5360Model::status() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return statusLocked();
}

Qm5360Model::MotorState Qm5360Model::motorState() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return motorStateLocked();
}

double Qm5360Model::rpm() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return rpmLocked();
}

quint32 Qm5360Model::fgPeriodUs() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const double rpm = rpmLocked();
    if (rpm <= 0.0)
        return 0;
    // At 50 % duty the speed is 3000 rpm and the period 60e6 / (3000 x 2) = 10000 microseconds.
    // Standstill has returned above, so the divisor is never zero.
    return quint32(qRound64(60e6 / (rpm * kPolePairs)));
}

void Qm5360Model::setEnableInput(const PinState &state)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = isHigh(state);
}

void Qm5360Model::setPwmInput(const PinState &state)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_duty = state.highPercent();
}

} // namespace sim
