/*
 * Simulates a motor driver chip as registers, faults and two pin inputs. SPI frames reach
 * transfer, which reads or changes the registers, while a pin observer feeds in the enable state
 * and the duty. The status byte, bridge state and speed aren't stored but worked out from these on
 * demand. The Locked helpers expect m_mutex to be held; it isn't recursive, so they must not call
 * the public methods that lock it.
 */
#include "qh9730model.h"

#include "interfacefirmware.h"

namespace sim {

namespace {

constexpr int kFrameBytes = 3;
constexpr quint16 kTemperature = Qh9730Model::TW | Qh9730Model::TSD;
constexpr quint16 kSupply = Qh9730Model::VS_UV | Qh9730Model::VS_OV;

// A logic input reads a PWM as high when it spends most of its time high.
bool isHigh(const PinState &state)
{
    // Exactly 50 percent counts as low.
    return state.highPercent() > 50.0;
}

} // namespace

Qh9730Model::Qh9730Model() = default;

std::shared_ptr<Qh9730Model> Qh9730Model::install(InterfaceFirmware &board)
{
    auto chip = std::make_shared<Qh9730Model>();
    // The observer hears only of later changes, so the pins' present states are copied in first.
    chip->setEnableInput(board.pin(kEnablePin));
    chip->setPwmInput(board.pin(kPwmPin));
    board.attachSpiDevice(kChipSelect, chip);
    // The captured shared pointer keeps the chip alive as long as the board keeps the observer.
    board.addPinObserver([chip](int pin, const PinState &state) {
        if (pin == kEnablePin)
            chip->setEnableInput(state);
        else if (pin == kPwmPin)
            chip->setPwmInput(state);
    });
    return chip;
}

QByteArray Qh9730Model::transfer(const QByteArray &out)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray in(out.size(), '\0');
    if (out.isEmpty())
        return in;
    // The status byte goes out while the address byte comes in: it tells the
    // state before this frame.
    in[0] = char(statusLocked());
    if (out.size() != kFrameBytes)
        return in;
    ++m_frames;

    const quint8 addressByte = quint8(out[0]);
    const quint8 address = addressByte & kAddressMask;
    const quint16 data = quint16((quint8(out[1]) << 8) | quint8(out[2]));
    quint16 answer = 0;
    // 0x90 splits into operation 2 and address 0x10, a read/clear of STATUS_0. Two bits give 0 to
    // 3, so the four cases cover every byte.
    switch (Operation(addressByte >> 6)) {
    case Write:
        // Read before the write, or the answer would already hold the new value.
        answer = readLocked(address);
        if (!m_writesLost)
            writeLocked(address, data);
        break;
    case Read:
        answer = readLocked(address);
        break;
    case ReadClear:
        answer = readLocked(address);
        // Only the latch is emptied; faults in m_present still show in the next answer.
        if (address == STATUS_0)
            m_latched = 0;
        break;
    case Identify:
        answer = identificationLocked(address);
        break;
    }
    in[1] = char(answer >> 8);
    in[2] = char(answer & 0xFF);
    return in;
}

quint16 Qh9730Model::readLocked(quint8 address) const
{
    switch (address) {
    case CONTROL_0:
        return m_control;
    case CONFIG:
        return m_config;
    case STATUS_0:
        return status0Locked();
    default:
        return 0;
    }
}

void Qh9730Model::writeLocked(quint8 address, quint16 value)
{
    // Bits outside the masks are dropped: 0xFFFF leaves 0x03D9 in CONTROL_0. STATUS_0 matches
    // neither test and stays as it is.
    if (address == CONTROL_0)
        m_control = value & kControlBits;
    else if (address == CONFIG)
        m_config = value & kConfigBits;
}

quint16 Qh9730Model::identificationLocked(quint8 address) const
{
    switch (address) {
    case 0:
        return kId;
    case 1:
        return kVersion;
    case 2:
        return kProductCode1;
    case 3:
        return kProductCode2;
    case kSpiFrameIdAddress:
        return kSpiFrameId;
    default:
        return 0;
    }
}

quint16 Qh9730Model::status0Locked() const
{
    return m_latched | m_present;
}

quint8 Qh9730Model::statusLocked() const
{
    // At power-up with the enable input low, only RST is set, which gives RESB and NRDY: 0x21. A
    // thermal shutdown adds FLT, TF and TSD_STATUS (0xD0), making 0xF1.
    const quint16 faults = status0Locked();
    quint8 status = 0;
    if (faults & kBridgeOff)
        status |= FLT;
    if (faults & kTemperature)
        status |= TF;
    if (faults & RST)
        status |= RESB;
    if (faults & TSD)
        status |= TSD_STATUS;
    if (faults & (kSupply | kOverCurrent))
        status |= UOV_OC;
    if (!m_enabled)
        status |= NRDY;
    return status;
}

Qh9730Model::Motor Qh9730Model::motorLocked() const
{
    if (!m_enabled || !(m_control & kEnableBit) || (status0Locked() & kBridgeOff))
        return Motor::Off;
    // A CONTROL_0 of 0x0241 has the enable bit set and leaves 0x0240 under the mask: forward.
    switch (m_control & kBridgeMask) {
    case kForward:
        return Motor::Forward;
    case kReverse:
        return Motor::Reverse;
    case kBrake:
        return Motor::Brake;
    default:
        return Motor::Off; // all off, or a pattern that would short a half-bridge
    }
}

quint16 Qh9730Model::registerValue(quint8 address) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return readLocked(address & kAddressMask);
}

void Qh9730Model::setRegisterValue(quint8 address, quint16 value)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Bypasses m_writesLost, which only transfer checks, but the register masks still apply.
    writeLocked(address & kAddressMask, value);
}

void Qh9730Model::setFaults(quint16 faults)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // setFaults(TW) followed by setFaults(0) empties m_present but leaves TW latched.
    m_present = faults;
    m_latched |= faults;
}

void Qh9730Model::setWritesLost(bool lost)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_writesLost = lost;
}

quint8 Qh9730Model::status() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return statusLocked();
}

Qh9730Model::Motor Qh9730Model::motor() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return motorLocked();
}

double Qh9730Model::speedPercent() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // At a duty of 30, forward gives 30 and reverse -30; brake and off give 0 whatever the duty.
    switch (motorLocked()) {
    case Motor::Forward:
        return m_duty;
    case Motor::Reverse:
        return -m_duty;
    default:
        return 0.0;
    }
}

int Qh9730Model::frames() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

void Qh9730Model::setEnableInput(const PinState &state)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = isHigh(state);
}

void Qh9730Model::setPwmInput(const PinState &state)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Stored even while the bridge is off, so the speed is right as soon as it drives.
    m_duty = state.highPercent();
}

} // namespace sim
