/*
 * Simulates a PMBus power controller as a register model: bus traffic enters through read() and
 * write(), which look the command up in one table, then work on state held under m_mutex. Settings
 * and latched status bits are stored, while the output state, voltage, current and summary status
 * are worked out from them on demand. Both entry points first run refreshLocked(), the step where
 * the load can trip the over-current latch. Methods ending in Locked expect m_mutex to be held
 * already; the public ones take it themselves, so calling one of those from inside would deadlock.
 */
#include "qp6470model.h"

#include "interfacefirmware.h"

#include <QtMath>

#include <chrono>
#include <cmath>

namespace sim {

namespace {

enum Access { ReadOnly, WriteOnly, ReadWrite };

struct CommandInfo
{
    quint8 code;
    int bytes;
    Access access;
};

// The one list of what the chip answers to. A new entry also needs a case in valueLocked(), and
// one in write() if it is writable; without them it reads 0 and drops what is written.
constexpr CommandInfo kCommands[] = {
    {Qp6470Model::OPERATION, 1, ReadWrite},    {Qp6470Model::ON_OFF_CONFIG, 1, ReadWrite},
    {Qp6470Model::CLEAR_FAULTS, 1, WriteOnly}, {Qp6470Model::CAPABILITY, 1, ReadOnly},
    {Qp6470Model::VOUT_MODE, 1, ReadOnly},     {Qp6470Model::VOUT_COMMAND, 2, ReadWrite},
    {Qp6470Model::VOUT_MAX, 2, ReadWrite},     {Qp6470Model::VOUT_MIN, 2, ReadWrite},
    {Qp6470Model::TON_DELAY, 2, ReadWrite},    {Qp6470Model::STATUS_BYTE, 1, ReadOnly},
    {Qp6470Model::STATUS_WORD, 2, ReadOnly},   {Qp6470Model::STATUS_VOUT, 1, ReadOnly},
    {Qp6470Model::STATUS_IOUT, 1, ReadOnly},   {Qp6470Model::STATUS_CML, 1, ReadOnly},
    {Qp6470Model::STATUS_ALERT, 1, ReadOnly},  {Qp6470Model::READ_VOUT, 2, ReadOnly},
    {Qp6470Model::READ_IOUT, 2, ReadOnly},     {Qp6470Model::MFR_ID, 1, ReadOnly},
    {Qp6470Model::MFR_MODEL, 2, ReadOnly},     {Qp6470Model::MFR_REVISION, 1, ReadOnly},
    {Qp6470Model::LOCK_RESET, 1, ReadWrite},   {Qp6470Model::VOUT_SLEW_RATE, 1, ReadWrite},
    {Qp6470Model::READ_IMAX, 2, ReadOnly},     {Qp6470Model::MASK_ALERT, 1, ReadWrite},
};

// Null means the chip lacks the command, so callers must test the result before using it.
const CommandInfo *info(quint8 command)
{
    for (const CommandInfo &c : kCommands) {
        if (c.code == command)
            return &c;
    }
    return nullptr;
}

// ON_OFF_CONFIG bits.
constexpr quint8 kFollowCommands = 0x10;
constexpr quint8 kOperationCounts = 0x08;
constexpr quint8 kOperationOn = 0x80;

// Faults after which the output stays off until CLEAR_FAULTS.
constexpr quint8 kShutdownVout = Qp6470Model::kVoutOvFault | Qp6470Model::kVoutUvFault;
// Only fault bits shut the output down; a latched warning leaves it on.
constexpr quint8 kShutdownIout = Qp6470Model::kIoutOcFault;
constexpr quint8 kShutdownByte = Qp6470Model::VIN_UV | Qp6470Model::TEMPERATURE;
// What STATUS_BYTE latches of its own.
constexpr quint8 kOwnStatusBits
    = Qp6470Model::BUSY | Qp6470Model::VIN_UV | Qp6470Model::TEMPERATURE | Qp6470Model::OTHER;

constexpr int kMaxCode = 255;
// TON_DELAY's milliseconds.
constexpr quint16 kTonDelayBits = 0x0f00;

} // namespace

Qp6470Model::Qp6470Model() = default;

std::shared_ptr<Qp6470Model> Qp6470Model::install(InterfaceFirmware &board, int address)
{
    auto chip = std::make_shared<Qp6470Model>();
    board.attachI2cDevice(address, chip);
    return chip;
}

bool Qp6470Model::hasCommand(quint8 command)
{
    return info(command) != nullptr;
}

int Qp6470Model::byteCount(quint8 command)
{
    const CommandInfo *c = info(command);
    return c ? c->bytes : 0;
}

bool Qp6470Model::readable(quint8 command)
{
    const CommandInfo *c = info(command);
    return c && c->access != WriteOnly;
}

bool Qp6470Model::writable(quint8 command)
{
    const CommandInfo *c = info(command);
    return c && c->access != ReadOnly;
}

// Code 151 gives 0.25 + 150 x 0.005 = 1.0 V. Code 0 stands apart from the line, as 0 V rather than
// 0.245 V.
double Qp6470Model::codeVolts(int code)
{
    return code <= 0 ? 0.0 : 0.25 + (code - 1) * 0.005;
}

bool Qp6470Model::read(quint8 reg, int count, QByteArray &out)
{
    // The answer's length comes from the command table, not from the caller's count.
    Q_UNUSED(count)
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Runs before the value is taken, so a read at 350 A already sees the fault it causes:
    // READ_IOUT gives 0 and STATUS_IOUT has its fault bit.
    refreshLocked();
    const CommandInfo *c = info(reg);
    if (!c) {
        m_statusCml |= kCmlInvalidCommand;
        return false;
    }
    // The write-only CLEAR_FAULTS has nothing to give and reads 0x00.
    const quint16 v = c->access == WriteOnly ? 0 : valueLocked(reg);
    out.clear();
    // Low byte first: 0x6470 goes out as 0x70, 0x64.
    out.append(char(v & 0xff));
    if (c->bytes == 2)
        out.append(char(v >> 8));
    return true;
}

bool Qp6470Model::write(quint8 reg, const QByteArray &data)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Judges the load against the settings in force before this write, so a command that turns the
    // output off cannot hide an overload already there.
    refreshLocked();
    const CommandInfo *c = info(reg);
    if (!c || c->access == ReadOnly) {
        m_statusCml |= kCmlInvalidCommand;
        // A read-only command is still acknowledged (true); only an unknown one is refused.
        return c != nullptr;
    }
    if (reg == CLEAR_FAULTS) {
        // A send-byte command: whatever data byte comes along is ignored.
        m_statusByte = 0;
        m_statusVout = 0;
        m_statusIout = 0;
        m_statusCml = 0;
        m_statusAlert = 0;
        ++m_clearFaults;
        // If the commands still hold the output on and the load is still above 300 A, the fault
        // latches again at once. The turn-on delay does not start over.
        refreshLocked();
        return true;
    }
    // Also guards the indexing below: past this point data holds exactly one or two bytes.
    if (data.size() != c->bytes) {
        m_statusCml |= kCmlInvalidData;
        return true;
    }
    // The quint8 casts keep a byte of 0x80 or more from being sign-extended into the upper bits.
    quint16 v = quint8(data[0]);
    if (c->bytes == 2)
        v |= quint16(quint8(data[1])) << 8;
    // Must be taken before the switch changes the settings, so that followCommandsLocked() can
    // recognise the change from off to on.
    const bool wasCommandedOn = commandedOnLocked();
    switch (reg) {
    case OPERATION:
        m_operation = quint8(v);
        break;
    case ON_OFF_CONFIG:
        m_onOffConfig = quint8(v);
        break;
    case VOUT_COMMAND:
        m_voutCommand = v;
        break;
    case VOUT_MAX:
        m_voutMax = v;
        break;
    case VOUT_MIN:
        m_voutMin = v;
        break;
    case TON_DELAY:
        m_tonDelay = v;
        break;
    case LOCK_RESET:
        m_lockReset = quint8(v);
        break;
    case VOUT_SLEW_RATE:
        m_slewRate = quint8(v);
        break;
    case MASK_ALERT:
        m_maskAlert = quint8(v);
        break;
    default:
        break;
    }
    // Has to come before refreshLocked(), which asks whether the output is on and so depends on
    // the new turn-on time and delay.
    followCommandsLocked(wasCommandedOn);
    refreshLocked();
    return true;
}

void Qp6470Model::followCommandsLocked(bool wasCommandedOn)
{
    // Only the step from off to on restarts the delay; writing OPERATION again while on changes
    // nothing. A TON_DELAY of 0x0300 gives 3 ms.
    if (!wasCommandedOn && commandedOnLocked()) {
        m_commandedOnAt = std::chrono::steady_clock::now();
        // The delay in force as it turns on; a later TON_DELAY counts at the next turn-on.
        m_turnOnDelay = std::chrono::milliseconds((m_tonDelay & kTonDelayBits) >> 8);
    }
}

// The load decides the over-current warning and fault, at the moment the
// bus looks.
void Qp6470Model::refreshLocked()
{
    // An output that is off carries no current, so no load can trip it.
    if (!outputOnLocked())
        return;
    const double load = loadLocked();
    if (load > kImaxAmps)
        m_statusIout |= kIoutOcFault;
}

double Qp6470Model::loadLocked() const
{
    // The source runs with m_mutex held and must not call back into this model. It may be asked
    // several times in one transaction, so a moving load can differ slightly between steps.
    // Negative loads count as 0.
    return qMax(0.0, m_loadSource ? m_loadSource() : m_load);
}

// With the power-up ON_OFF_CONFIG of 0x1A both tested bits are set, so the output waits for
// OPERATION bit 7.
bool Qp6470Model::commandedOnLocked() const
{
    if (!(m_onOffConfig & kFollowCommands))
        return true;
    // The EN pin is tied to its active level on the evaluation board.
    return !(m_onOffConfig & kOperationCounts) || (m_operation & kOperationOn);
}

bool Qp6470Model::outputOnLocked() const
{
    if (!commandedOnLocked() || (m_statusVout & kShutdownVout) || (m_statusIout & kShutdownIout)
        || (m_statusByte & kShutdownByte))
        return false;
    return m_turnOnDelay.count() == 0
        || std::chrono::steady_clock::now() - m_commandedOnAt >= m_turnOnDelay;
}

int Qp6470Model::voutCodeLocked() const
{
    // A commanded code of 0 means 0 V and skips the limits, so VOUT_MIN does not lift it.
    if (!outputOnLocked() || m_voutCommand == 0)
        return 0;
    // Sorting the two limits keeps qBound's lower bound at or below its upper one even when
    // VOUT_MIN is written above VOUT_MAX.
    const int target = qBound(int(qMin(m_voutMin, m_voutMax)), int(m_voutCommand),
                              int(qMax(m_voutMin, m_voutMax)));
    const int sag = qRound(loadLocked() / kDroopAmpsPerCode);
    // Sag comes off after the limits, so a loaded output can fall below VOUT_MIN, but not below
    // code 1, since 0 would read as off. At 120 A, code 151 sags by 2 to 149, or 0.99 V.
    return qBound(1, qMin(target, kMaxCode) - sag, kMaxCode);
}

int Qp6470Model::ioutCodeLocked() const
{
    if (!outputOnLocked())
        return 0;
    // 120 A reads 120 x 255 / 300 = 102.
    return qBound(0, qRound(loadLocked() * kMaxCode / kImaxAmps), kMaxCode);
}

// Adds live summary bits to the latched ones. After an over-current trip alone it gives OFF and
// IOUT_OC, 0x50.
quint8 Qp6470Model::statusByteLocked() const
{
    quint8 status = m_statusByte & kOwnStatusBits;
    if (!outputOnLocked())
        status |= OFF;
    if (m_statusVout & kVoutOvFault)
        status |= VOUT_OV;
    if (m_statusIout & kIoutOcFault)
        status |= IOUT_OC;
    if (m_statusCml)
        status |= CML;
    return status;
}

quint16 Qp6470Model::valueLocked(quint8 command) const
{
    switch (command) {
    case OPERATION:
        return m_operation;
    case ON_OFF_CONFIG:
        return m_onOffConfig;
    case CAPABILITY:
        return kCapability;
    case VOUT_MODE:
        return kVoutMode;
    case VOUT_COMMAND:
        return m_voutCommand;
    case VOUT_MAX:
        return m_voutMax;
    case VOUT_MIN:
        return m_voutMin;
    case TON_DELAY:
        return m_tonDelay;
    case STATUS_BYTE:
        return statusByteLocked();
    case STATUS_WORD: {
        // The same trip gives 0x4850. At 280 A, with only the warning present, the word is 0x4000
        // and its low byte stays 0.
        quint16 word = statusByteLocked();
        if (statusVoutLocked())
            word |= kStatusWordVout;
        if (statusIoutLocked())
            word |= kStatusWordIout;
        if (!outputOnLocked())
            word |= kStatusWordPowerGoodNot;
        return word;
    }
    case STATUS_VOUT:
        return statusVoutLocked();
    case STATUS_IOUT:
        return statusIoutLocked();
    case STATUS_CML:
        return m_statusCml;
    case STATUS_ALERT:
        return m_statusAlert;
    case READ_VOUT:
        return quint16(voutCodeLocked());
    case READ_IOUT:
        return quint16(ioutCodeLocked());
    case MFR_ID:
        return kMfrId;
    case MFR_MODEL:
        return kMfrModel;
    case MFR_REVISION:
        return kMfrRevision;
    case LOCK_RESET:
        return m_lockReset;
    case VOUT_SLEW_RATE:
        return m_slewRate;
    case READ_IMAX:
        return quint16(kImaxAmps);
    case MASK_ALERT:
        return m_maskAlert;
    default:
        return 0;
    }
}

quint8 Qp6470Model::statusVoutLocked() const
{
    return m_statusVout;
}

// The warning is a condition of the moment; the fault stays latched.
quint8 Qp6470Model::statusIoutLocked() const
{
    quint8 status = m_statusIout;
    // Once the fault has shut the output off, the warning disappears and only the fault bit
    // remains.
    if (outputOnLocked() && loadLocked() > kOcWarningAmps)
        status |= kIoutOcWarning;
    return status;
}

// Does not run refreshLocked(), so asking here never latches an over-current fault.
quint16 Qp6470Model::value(quint8 command) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return valueLocked(command);
}

void Qp6470Model::setValue(quint8 command, quint16 v)
{
    // Turned away here, a wrong command leaves no invalid-command bit in STATUS_CML, and
    // CLEAR_FAULTS neither wipes the latches nor counts.
    if (!writable(command) || command == CLEAR_FAULTS)
        return;
    QByteArray data(1, char(v & 0xff));
    if (byteCount(command) == 2)
        data.append(char(v >> 8));
    write(command, data);
}

// Has no effect on readings while a load source is set.
void Qp6470Model::setLoad(double amps)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_load = amps;
}

// An empty source brings the setLoad() value back into use.
void Qp6470Model::setLoadSource(LoadSource source)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_loadSource = std::move(source);
}

Qp6470Model::LoadSource Qp6470Model::wanderingLoad()
{
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        const double s
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Starts at 120 A and stays within 50 to 190 A, below the 270 A warning.
        return 120.0 + 50.0 * std::sin(2.0 * M_PI * s / 40.0)
            + 20.0 * std::sin(2.0 * M_PI * s / 7.0);
    };
}

void Qp6470Model::latchFaults(quint8 statusCommand, quint8 bits)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    switch (statusCommand) {
    case STATUS_BYTE:
        // The other STATUS_BYTE bits are derived in statusByteLocked(), so they are masked out
        // rather than latched.
        m_statusByte |= bits & kOwnStatusBits;
        break;
    case STATUS_VOUT:
        m_statusVout |= bits;
        break;
    case STATUS_IOUT:
        m_statusIout |= bits;
        break;
    case STATUS_CML:
        m_statusCml |= bits;
        break;
    case STATUS_ALERT:
        m_statusAlert |= bits;
        break;
    default:
        break;
    }
}

int Qp6470Model::clearFaultsCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_clearFaults;
}

bool Qp6470Model::outputOn() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return outputOnLocked();
}

int Qp6470Model::voutCode() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return voutCodeLocked();
}

} // namespace sim
