/*
 * Models a stepper driver chip wired to the board by a few pins and the SPI bus. observe() turns
 * pin changes into direction, clock rate and micro-step position, while transfer() reads and
 * writes registers. Control registers are stored, but status registers are computed from that
 * state whenever they are read. A stall is latched in m_rotorLock and shown on the ERRB pin at the
 * same time. All of it is guarded by the board's mutex, which the Locked helpers expect to be
 * held.
 */
#include "steppermodel.h"

#include "interfacefirmware.h"

#include <QtMath>

namespace sim {

namespace {

constexpr quint8 kWriteNibble = 0x0F;
constexpr quint8 kFaultMask = 0x7F;
constexpr int kSpeedDivisor = 20; // QS8620 SR5: the clock frequency in 20 Hz units
constexpr int kSpeedMax = 255;

// Sets the Parity flag when the lower seven bits hold an odd number of ones: 0x07 gets it, 0x03
// does not. Whatever was in bit 7 is dropped first.
quint8 withParity(quint8 value)
{
    value &= kFaultMask;
    return qPopulationCount(value) % 2 ? value | StepperModel::Parity : value;
}

} // namespace

StepperModel::StepperModel(Chip chip, InterfaceFirmware *board)
    : m_chip(chip), m_board(board), m_pins(pins(chip))
{
    // The keys inserted here are what isControl() goes by, so they decide which addresses can be
    // written; all others read as status.
    const QVector<quint8> control = chip == Chip::QS8610
        ? QVector<quint8> {0x01, 0x02, 0x03, 0x04}
        : QVector<quint8> {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, CR4A};
    for (quint8 address : control)
        m_control.insert(address, 0);
    m_control[CR1] = kPowerUpCr1;
}

StepperModel::Pins StepperModel::pins(Chip chip)
{
    return chip == Chip::QS8610 ? kQs8610Pins : kQs8620Pins;
}

double StepperModel::pullOutHz(Chip chip)
{
    return chip == Chip::QS8610 ? 2500.0 : 4200.0;
}

double StepperModel::halfCodeHz(Chip chip)
{
    return chip == Chip::QS8610 ? 1500.0 : 2500.0;
}

// The code climbs towards kCodeMax and is half of it at halfCodeHz(): on the QS8610, 1500 Hz gives
// 1500 / 3000. Above the pull-out rate the motor no longer follows, and the code becomes
// kStalledCode.
int StepperModel::bemfCodeAt(Chip chip, double hz)
{
    if (hz <= 0.0)
        return 0;
    if (hz > pullOutHz(chip))
        return kStalledCode;
    return qBound(0, qRound(kCodeMax * hz / (hz + halfCodeHz(chip))), kCodeMax);
}

std::shared_ptr<StepperModel> StepperModel::install(InterfaceFirmware &board, Chip chip)
{
    auto model = std::make_shared<StepperModel>(chip, &board);
    const FirmwareLock lock(board.mutex());
    const Pins p = model->m_pins;
    // Takes over the pins' present levels, which the observer added below would not report until
    // they next change.
    for (int pin : {p.dir, p.nxt, p.rhb})
        model->observe(pin, board.pin(pin));
    // ERRB is active low, so high means no fault.
    board.setInputLevel(p.errb, true);
    board.attachSpiDevice(kChipSelect, model);
    // The observer lives in the board, so the board outlives every call.
    StepperModel *raw = model.get();
    board.addPinObserver([raw](int pin, const PinState &state) { raw->observe(pin, state); });
    return model;
}

// Takes no lock of its own; install() calls it with the board locked.
void StepperModel::observe(int pin, const PinState &state)
{
    const bool high = state.mode == PinMode::Output ? state.level : state.inputLevel;
    if (pin == m_pins.dir) {
        m_dirHigh = high;
    } else if (pin == m_pins.rhb) {
        m_rhbHigh = high;
    } else if (pin == m_pins.nxt) {
        m_nxtHigh = high;
        // Only a running PWM that is not timer-driven counts as a continuous clock. Counted pulses
        // are handled as a burst below and leave m_clockHz alone.
        m_clockHz = state.pwmRunning && !state.timerPwm ? double(state.pwmFrequency) : 0.0;
        // pulseCount is a running total, so the difference is what is new since the last call, and
        // a change of level alone gives 0.
        const quint64 burst = state.pulseCount - m_seenPulseCount;
        m_seenPulseCount = state.pulseCount;
        if (burst > 0) {
            m_pulses += qint64(burst);
            // The polarity bit in CR1 swaps which DIR level means forward.
            const bool forward = m_dirHigh != bool(m_control.value(CR1) & kDirectionPolarity);
            // Whole cycles are dropped first, so a burst of any length fits an int. Adding one
            // cycle below keeps the sum from going negative: on the QS8610, 5 steps back from 2
            // gives 2 - 5 + 64 = 61.
            const int steps = int(burst % quint64(microStepsPerCycle()));
            m_position = (m_position + (forward ? steps : -steps) + microStepsPerCycle())
                % microStepsPerCycle();
            // Too fast a burst loses steps whether or not stall detection is armed, but latches a
            // stall only when it is. The loss counter stops at 127, the most its seven bits can
            // show.
            const bool tooFast = state.pulseFrequency > pullOutHz(m_chip);
            if (tooFast && armedLocked())
                latchStallLocked(true);
            if (tooFast || m_rotorLock)
                m_stepLoss = int(qMin<quint64>(kFaultMask, quint64(m_stepLoss) + burst));
        }
    }
    evaluateStallLocked();
}

bool StepperModel::isControl(quint8 address) const
{
    return m_control.contains(address);
}

quint8 StepperModel::sr1Address() const
{
    return m_chip == Chip::QS8610 ? 0x05 : 0x08;
}

int StepperModel::microStepsPerCycle() const
{
    return m_chip == Chip::QS8610 ? 64 : 128;
}

// Stall detection needs the bridges on and a stall threshold other than 0.
bool StepperModel::armedLocked() const
{
    const quint8 cr1 = m_control.value(CR1);
    return (cr1 & kBridgesEnable) && (cr1 & kStallThreshold);
}

// Looks at the continuous clock only, so a stall latched by a burst does not count as still going
// on.
bool StepperModel::stallNowLocked() const
{
    return (m_control.value(CR1) & kBridgesEnable) && m_clockHz > pullOutHz(m_chip);
}

// Only ever sets the latch. Clearing it is left to a frame that reads SR1 or to setStalled(false).
void StepperModel::evaluateStallLocked()
{
    if (armedLocked() && stallNowLocked())
        latchStallLocked(true);
}

void StepperModel::latchStallLocked(bool stalled)
{
    m_rotorLock = stalled;
    m_board->setInputLevel(m_pins.errb, !stalled);
}

int StepperModel::bemfCodeLocked() const
{
    if (!(m_control.value(CR1) & kBridgesEnable))
        return 0;
    return bemfCodeAt(m_chip, m_clockHz);
}

quint8 StepperModel::sr1Locked() const
{
    // The rotor lock bit comes from m_rotorLock alone; one set through setFaultBits() is masked
    // out, so SR1 and ERRB cannot disagree.
    quint8 value = m_faults.value(sr1Address()) & ~RotorLock;
    if (m_spiFault)
        value |= SpiFault;
    if (m_rotorLock)
        value |= RotorLock;
    if (m_resetFlag)
        value |= ResetFlag;
    return withParity(value);
}

// A coil's regulation (bit 6), polarity (bit 5) and duty code (bits 4 to 0):
// the two coils carry the cosine and the sine of the micro-step angle.
quint8 StepperModel::coilLocked(bool y) const
{
    // On the QS8610 position 32 of 64 is half a cycle: coil X reads full duty with the polarity
    // bit set, and coil Y reads 0.
    const double angle = 2.0 * M_PI * m_position / microStepsPerCycle();
    const double share = y ? qSin(angle) : qCos(angle);
    quint8 value = quint8(qRound(kCodeMax * qAbs(share)));
    if (share < 0.0)
        value |= 0x20;
    return withParity(value);
}

quint8 StepperModel::statusLocked(quint8 address) const
{
    const auto faults = [this, address](quint8 mask) {
        return quint8(m_faults.value(address) & mask);
    };
    const int code = bemfCodeLocked();
    const bool stallNow = stallNowLocked();
    // Tested before the chip's own table because SR1 sits at different addresses: 0x08 is SR1 on
    // the QS8620 but coil X on the QS8610.
    if (address == sr1Address())
        return sr1Locked();
    if (m_chip == Chip::QS8610) {
        switch (address) {
        case 0x06: // SR2: RHB pin, micro-step position
            return withParity(quint8((m_rhbHigh ? 0x40 : 0) | (m_position & 0x3F)));
        case 0x07: // SR3: DIR pin, expected BEMF polarity missed, BEMF code
            return withParity(quint8((m_dirHigh ? 0x40 : 0) | (stallNow ? 0x20 : 0) | code));
        case 0x08: // SR4, SR5: coils X and Y
            return coilLocked(false);
        case 0x09:
            return coilLocked(true);
        case 0x0A: // SR6, SR7: open coil and shorts
        case 0x0B:
            return withParity(faults(0x4F));
        default:
            return 0;
        }
    }
    switch (address) {
    case 0x09: { // SR2: any SR1 fault, BEMF result, under-voltage flags
        // The mask leaves out the parity bit, which is not a fault.
        const bool anyFault = sr1Locked() & kFaultMask;
        return withParity(quint8((anyFault ? 0x40 : 0) | (code > 0 ? 0x20 : 0) | faults(0x1F)));
    }
    case 0x0A: // SR3: micro-step position
        return withParity(quint8(m_position & 0x7F));
    case 0x0B: // SR4: last coil, expected polarity missed, BEMF value
        // The coil bit changes every 32 micro-steps, a quarter of the 128-step cycle: 0 for
        // positions 0 to 31, 1 for 32 to 63.
        return withParity(quint8((m_position / 32 % 2 ? 0x40 : 0) | (stallNow ? 0x20 : 0) | code));
    case 0x0C: // SR5: speed
        // All eight bits carry the speed, so there is no parity here. 1000 Hz reads as 50, and
        // from 5100 Hz on the value stays at 255.
        return quint8(qMin(kSpeedMax, int(m_clockHz) / kSpeedDivisor));
    case 0x0D: // SR6: step loss counter
        return withParity(quint8(m_stepLoss));
    case 0x0E: // SR7, SR8: coils X and Y
        return coilLocked(false);
    case 0x0F:
        return coilLocked(true);
    case 0x1E: // SR7A: open coil X, STEP pins, X shorts
        return withParity(quint8(faults(0x4F) | (m_nxtHigh ? 0x20 : 0)));
    case 0x1F: // SR8A: open coil Y, RHB and DIR pins, Y shorts
        return withParity(quint8(faults(0x4F) | (m_rhbHigh ? 0x20 : 0) | (m_dirHigh ? 0x10 : 0)));
    default:
        return 0;
    }
}

quint8 StepperModel::valueLocked(quint8 address) const
{
    if (isControl(address))
        return m_control.value(address);
    return statusLocked(address);
}

// A frame that reads SR1 clears what SR1 reports once: the reset flag, the
// SPI fault and a rotor lock whose stall has gone.
quint8 StepperModel::readLocked(quint8 address, bool frame)
{
    // Taken before anything is cleared, so the read that clears the flags still returns them.
    const quint8 value = valueLocked(address);
    if (frame && address == sr1Address()) {
        m_resetFlag = false;
        m_spiFault = false;
        if (m_rotorLock && !stallNowLocked())
            latchStallLocked(false);
    }
    return value;
}

void StepperModel::writeLocked(quint8 address, quint8 value)
{
    if (!isControl(address))
        return;
    m_control[address] = value;
    // Turning on the bridges or setting a threshold while the clock is already too fast latches
    // the stall at once.
    evaluateStallLocked();
}

QByteArray StepperModel::transfer(const QByteArray &out)
{
    // The board is already locked when it calls this, so its mutex must be one that the same
    // thread can take again.
    const FirmwareLock lock(m_board->mutex());
    ++m_frames;
    QByteArray in(out.size(), '\0');
    if (out.isEmpty())
        return in;
    in[0] = char(sr1Locked());
    // A frame of any other length raises the SPI fault and does nothing else; the byte latched for
    // the next frame stays.
    if (out.size() != 2) {
        m_spiFault = true;
        return in;
    }
    // Answers the frame before this one, so reading a register takes two frames: one to name it
    // and one to fetch it.
    in[1] = char(m_latchedForNextFrame);
    const quint8 first = quint8(out[0]);
    // A write has its address in the high nibble and 0 in the low one: 0x20 0x55 puts 0x55 into
    // register 0x02, while a first byte of 0x02 reads it. A first byte of 0 is a read of address
    // 0, which gives 0.
    if (first != 0 && (first & kWriteNibble) == 0) {
        const quint8 address = first >> 4;
        // Latched before the write, so the next frame returns the register's old content.
        m_latchedForNextFrame = readLocked(address, false);
        writeLocked(address, quint8(out[1]));
    } else {
        m_latchedForNextFrame = readLocked(first, true);
    }
    return in;
}

// Gives the same two bytes transfer() would for a two-byte frame, but leaves the SR1 flags and the
// latched byte alone.
QByteArray StepperModel::peek(const QByteArray &out) const
{
    const FirmwareLock lock(m_board->mutex());
    if (out.isEmpty())
        return {};
    return QByteArray(1, char(sr1Locked())) + char(m_latchedForNextFrame);
}

// Unlike a read over SPI, this does not clear the flags in SR1.
quint8 StepperModel::registerValue(quint8 address) const
{
    const FirmwareLock lock(m_board->mutex());
    return valueLocked(address);
}

void StepperModel::setRegisterValue(quint8 address, quint8 value)
{
    const FirmwareLock lock(m_board->mutex());
    writeLocked(address, value);
}

// Works even when stall detection is not armed. Without too fast a clock behind it, a stall set
// here lasts until a frame reads SR1.
void StepperModel::setStalled(bool stalled)
{
    const FirmwareLock lock(m_board->mutex());
    latchStallLocked(stalled);
}

bool StepperModel::stalled() const
{
    const FirmwareLock lock(m_board->mutex());
    return m_rotorLock;
}

void StepperModel::setFaultBits(quint8 address, quint8 bits)
{
    const FirmwareLock lock(m_board->mutex());
    // Replaces the address's earlier bits rather than adding to them, so 0 clears them; reads over
    // SPI never do.
    m_faults[address] = bits & kFaultMask;
}

qint64 StepperModel::pulsesReceived() const
{
    const FirmwareLock lock(m_board->mutex());
    return m_pulses;
}

int StepperModel::microStep() const
{
    const FirmwareLock lock(m_board->mutex());
    return m_position;
}

double StepperModel::clockHz() const
{
    const FirmwareLock lock(m_board->mutex());
    return m_clockHz;
}

int StepperModel::bemfCode() const
{
    const FirmwareLock lock(m_board->mutex());
    return bemfCodeLocked();
}

int StepperModel::framesReceived() const
{
    const FirmwareLock lock(m_board->mutex());
    return m_frames;
}

} // namespace sim
