/*
 * Plays the radio board's side of its command line, turning received bytes into replies and
 * keeping the radio's state. receive() gathers a line and runLine() finds the handler for its
 * first word, which ends in answer() or done(). Nothing ticks while packets are transmitted: their
 * number is worked out from the clock whenever it is asked for, and endMode() adds it to the total
 * before the mode changes. Received packets do run on a schedule, which nextEvent() announces and
 * advance() carries out. The public calls take the firmware mutex, while the private helpers
 * expect it to be held already.
 */
#include "radiofirmware.h"

#include "simlog.h"
#include "virtualboard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace sim {

namespace {

const QByteArray kPowerUpPayload = QByteArrayLiteral("Hello World!");

// Empty for text that is not a whole base-10 number or does not fit 64 bits, so callers need only
// check the range.
std::optional<qint64> decimal(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// QByteArray::fromHex() skips characters that are not hex digits, so they have to be refused
// before it is called.
bool isHexDigits(const QByteArray &text)
{
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return !text.isEmpty();
}

// Only the low byte is printed: 5 gives "05" and 0x1FF gives "FF".
QByteArray twoHexDigits(int value)
{
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

} // namespace

// Each handler that takes arguments checks them all before it changes anything, so a refused
// command leaves the radio and a run in progress as they were.
RadioFirmware::RadioFirmware() : m_payload(kPowerUpPayload), m_dataLineMaker(&defaultDataLine)
{
    // Every line whose first word is not among these gets the unknown-command answer.
    const auto invalid = [this] {
        answer(kRadioInvalidArgument);
    };

    addCommand("setch", [this, invalid](const QByteArrayList &args) {
        bool ok = false;
        // Exactly two characters are required, so "0B" is channel 11 but "B" is refused. With the
        // wrong shape ok stays false and the 0 is never used.
        const int channel = args.size() == 1 && args[0].size() == 2 ? args[0].toInt(&ok, 16) : 0;
        if (!ok || channel < 11 || channel > 26)
            return invalid();
        m_channel = channel;
        done();
    });
    addCommand("settxpower", [this, invalid](const QByteArrayList &args) {
        const auto power = args.size() == 1 ? decimal(args[0]) : std::nullopt;
        if (!power || *power < -20 || *power > 10)
            return invalid();
        m_power = int(*power);
        done();
    });
    addCommand("setpayload", [this, invalid](const QByteArrayList &args) {
        const auto length = args.size() == 2 ? decimal(args[0]) : std::nullopt;
        // The length announces the bytes that follow; a payload of another
        // length is refused rather than cut or padded.
        if (!length || *length < 1 || *length > kMaxPayload || !isHexDigits(args[1])
            || args[1].size() != 2 * *length)
            return invalid();
        m_payload = QByteArray::fromHex(args[1]);
        done();
    });
    addCommand("tx", [this, invalid](const QByteArrayList &args) {
        const auto packets = args.size() == 2 ? decimal(args[0]) : std::nullopt;
        const auto interval = args.size() == 2 ? decimal(args[1]) : std::nullopt;
        if (!packets || !interval || *packets < 1 || *interval < 0)
            return invalid();
        const Clock::time_point now = Clock::now();
        // The old run has to be closed while m_mode, m_runStart and the run's settings still
        // describe it, or its packets would be missing from the total.
        endMode(now);
        m_mode = Mode::Transmitting;
        m_runStart = now;
        m_runPackets = *packets;
        m_runInterval = std::chrono::milliseconds(*interval);
        done();
    });
    addCommand("txstreammode", [this](const QByteArrayList &) {
        const Clock::time_point now = Clock::now();
        endMode(now);
        m_mode = Mode::Streaming;
        m_runStart = now;
        done();
    });
    addCommand("rxmode", [this](const QByteArrayList &) {
        const Clock::time_point now = Clock::now();
        endMode(now);
        // The prompt goes out before the schedule starts, so it comes ahead of the first packet
        // line.
        done();
        startReceiving(now);
    });
    addCommand("e", [this](const QByteArrayList &) {
        endMode(Clock::now());
        done();
    });
    // The packet totals, data rate, line limit and fixed answers are not part of a reset and stay
    // as they are.
    addCommand("reset", [this](const QByteArrayList &) {
        endMode(Clock::now());
        m_channel = kPowerUpChannel;
        m_power = kPowerUpPower;
        m_payload = kPowerUpPayload;
        done();
    });
    addCommand("getcca", [this](const QByteArrayList &) { answer(m_channelClear ? "1" : "0"); });
    addCommand("geted",
               [this](const QByteArrayList &) { answer("ED: " + twoHexDigits(m_energyLevel)); });
    addCommand("getlqi",
               [this](const QByteArrayList &) { answer("LQI: " + twoHexDigits(m_linkQuality)); });
}

// The number is padded but never cut, so packet 100000 takes six digits and makes the line one
// byte longer than the usual 50. The payload shown is the power-up one, whatever setpayload has
// stored.
QByteArray RadioFirmware::defaultDataLine(qint64 n)
{
    return "Data: " + QByteArray::number(n).rightJustified(5, '0') + ' '
        + kPowerUpPayload.toHex(' ').toUpper() + QByteArray(1, '\0') + "\r\n";
}

void RadioFirmware::receive(char byte)
{
    const FirmwareLock lock(mutex());
    if (byte != '\n') {
        if (m_line.size() < kMaxLineLength)
            m_line.append(byte);
        else
            m_lineTooLong = true;
        return;
    }
    // An overlong line is run as an empty one and gets the unknown-command answer. Running its
    // first 128 bytes instead could carry out a command that was never sent whole.
    const QByteArray line = m_lineTooLong ? QByteArray() : m_line;
    m_line.clear();
    m_lineTooLong = false;
    if (m_echo)
        reply(line + "\r\n");
    runLine(line);
}

void RadioFirmware::addCommand(const QByteArray &word, Handler handler)
{
    m_commands.insert(word, std::move(handler));
}

void RadioFirmware::answer(const QByteArray &text)
{
    // These lines come on top of the schedule: m_nextData does not move, but they count towards
    // the line limit and use up packet numbers. done() prints none of them.
    for (int i = 0; i < m_dataBeforeAnswers && m_mode == Mode::Receiving && dataLineDue(); ++i)
        reply(nextDataLine());
    reply(text + "\r\n" + kRadioPrompt);
}

void RadioFirmware::done()
{
    reply(kRadioPrompt);
}

void RadioFirmware::runLine(const QByteArray &line)
{
    ReceivedCommand command;
    // simplified() turns tabs and a carriage return before the line feed into blanks and trims the
    // ends, so "setch  0B\r" gives "setch" and "0B". Splitting an empty line leaves one empty
    // field, which is removed next.
    command.fields = line.simplified().split(' ');
    command.fields.removeAll(QByteArray());
    // Reported before the lookup, so unknown and empty lines are reported too.
    report(command);

    const QByteArray word = command.fields.isEmpty() ? QByteArray() : command.fields.first();
    const Handler handler = m_commands.value(word);
    if (!handler) {
        qCInfo(lcSim).noquote() << "radio: unknown command line" << command.text();
        reply(kRadioUnknownCommandReply);
        return;
    }
    // A fixed answer replaces the handler altogether: with one set for "setch", the channel no
    // longer changes. It works only for words that have a handler.
    const auto fixed = m_answers.constFind(word);
    if (fixed != m_answers.constEnd()) {
        answer(*fixed);
        return;
    }
    handler(command.fields.mid(1));
}

// Packets of the tx or stream run in progress sent by now; a tx run sends
// its first packet at once.
qint64 RadioFirmware::packetsInRun(Clock::time_point now) const
{
    const auto elapsed = now - m_runStart;
    switch (m_mode) {
    case Mode::Transmitting:
        // An interval of 0 sends the whole run at once, and must not reach the division below.
        if (m_runInterval.count() == 0)
            return m_runPackets;
        // With "tx 10 100", 250 ms after the start gives 250 / 100 + 1 = 3 packets. The cap holds
        // the count at 10 however late it is asked for.
        return std::min<qint64>(m_runPackets, elapsed / m_runInterval + 1);
    case Mode::Streaming:
        return elapsed / kStreamPacketTime + 1;
    case Mode::Idle:
    case Mode::Receiving:
        break;
    }
    return 0;
}

// Idle and Receiving add 0 packets, so calling this twice in a row counts nothing twice.
void RadioFirmware::endMode(Clock::time_point now)
{
    m_packetsDone += packetsInRun(now);
    m_mode = Mode::Idle;
}

void RadioFirmware::startReceiving(Clock::time_point now)
{
    m_mode = Mode::Receiving;
    // At a set rate the first line comes one interval after the start, 200 ms at 5 lines a second;
    // at rate 0 it is due at once.
    m_nextData = m_dataRate > 0 ? now + dataInterval() : now;
}

RadioFirmware::Clock::duration RadioFirmware::dataInterval() const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1 / m_dataRate));
}

// Whether the radio, receiving, has packets left to print.
bool RadioFirmware::dataLineDue() const
{
    // m_dataPrinted runs on across receive sessions, so the limit covers them all together. Any
    // negative limit means none.
    return m_mode == Mode::Receiving && (m_dataLimit < 0 || m_dataPrinted < m_dataLimit);
}

QByteArray RadioFirmware::nextDataLine()
{
    // Incremented first, so numbering starts at 1. A line that is then lost has still used its
    // number.
    return m_dataLineMaker(++m_dataPrinted);
}

RadioFirmware::Clock::time_point RadioFirmware::nextEvent() const
{
    const FirmwareLock lock(mutex());
    return dataLineDue() ? m_nextData : Clock::time_point::max();
}

// Catches up on every line due by now, each sent at its own due time rather than at the time of
// the call, so late calls do not shift the schedule.
void RadioFirmware::advance(Clock::time_point now)
{
    const FirmwareLock lock(mutex());
    while (dataLineDue() && m_nextData <= now) {
        const QByteArray line = nextDataLine();
        const Clock::time_point start = m_nextData;
        const std::optional<Clock::time_point> end = sendAt(line, start);
        if (!end)
            ++m_dataLost;
        if (m_dataRate > 0) {
            // Stepping from the due time, not from now, keeps the average rate exact.
            m_nextData += dataInterval();
        } else {
            // Back to back at the wire's pace, whether or not the board
            // paces what it sends.
            m_nextData
                = std::max(end.value_or(start), start + VirtualBoard::kByteTime * line.size());
        }
    }
}

int RadioFirmware::channel() const
{
    const FirmwareLock lock(mutex());
    return m_channel;
}

int RadioFirmware::power() const
{
    const FirmwareLock lock(mutex());
    return m_power;
}

QByteArray RadioFirmware::payload() const
{
    const FirmwareLock lock(mutex());
    return m_payload;
}

RadioFirmware::Mode RadioFirmware::mode() const
{
    const FirmwareLock lock(mutex());
    // No timer ends a tx run, so m_mode stays Transmitting until the next command that changes it.
    // "tx 3 100" reads as Idle from 200 ms on, when its third packet has gone.
    if (m_mode == Mode::Transmitting && packetsInRun(Clock::now()) >= m_runPackets)
        return Mode::Idle;
    return m_mode;
}

qint64 RadioFirmware::transmittedPackets() const
{
    const FirmwareLock lock(mutex());
    return m_packetsDone + packetsInRun(Clock::now());
}

void RadioFirmware::setDataRate(double linesPerSecond)
{
    const FirmwareLock lock(mutex());
    // Negative, infinite and NaN rates all become 0, which means back to back.
    m_dataRate = std::isfinite(linesPerSecond) ? std::max(0.0, linesPerSecond) : 0.0;
    // The pending due time was set under the old rate, so a radio that is receiving starts its
    // schedule afresh.
    if (m_mode == Mode::Receiving)
        startReceiving(Clock::now());
}

void RadioFirmware::setDataLineLimit(qint64 count)
{
    const FirmwareLock lock(mutex());
    m_dataLimit = count;
}

void RadioFirmware::setDataLineMaker(DataLineMaker maker)
{
    const FirmwareLock lock(mutex());
    // An empty maker brings back the default, so nextDataLine() always has something to call.
    m_dataLineMaker = maker ? std::move(maker) : DataLineMaker(&defaultDataLine);
}

qint64 RadioFirmware::dataLinesPrinted() const
{
    const FirmwareLock lock(mutex());
    return m_dataPrinted;
}

qint64 RadioFirmware::dataLinesLost() const
{
    const FirmwareLock lock(mutex());
    return m_dataLost;
}

void RadioFirmware::setChannelClear(bool clear)
{
    const FirmwareLock lock(mutex());
    m_channelClear = clear;
}

void RadioFirmware::setEnergyLevel(int level)
{
    const FirmwareLock lock(mutex());
    m_energyLevel = level;
}

void RadioFirmware::setLinkQuality(int quality)
{
    const FirmwareLock lock(mutex());
    m_linkQuality = quality;
}

void RadioFirmware::setAnswer(const QByteArray &word, const QByteArray &text)
{
    const FirmwareLock lock(mutex());
    if (text.isEmpty())
        m_answers.remove(word);
    else
        m_answers.insert(word, text);
}

void RadioFirmware::setEcho(bool echo)
{
    const FirmwareLock lock(mutex());
    m_echo = echo;
}

void RadioFirmware::setDataBeforeAnswers(int lines)
{
    const FirmwareLock lock(mutex());
    m_dataBeforeAnswers = qMax(0, lines);
}

} // namespace sim
