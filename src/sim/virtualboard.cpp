/*
 * Feeds each byte written to a board into its firmware and holds what comes back until the moment
 * a reader could have received it. Replies pass through the configured faults, then join a single
 * queue of chunks, each with a due time; what the firmware sends on its own joins the same queue
 * without the faults. Readers first let the firmware catch up, then look only at chunks already
 * due. State is guarded by the firmware's own recursive mutex, so a callback running inside write
 * can call back into the board.
 */
#include "virtualboard.h"

#include "simlog.h"

#include <thread>

namespace sim {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// Cuts after each line feed and keeps the line ends, so the pieces joined give the input again.
// "A\r\nB" becomes "A\r\n" and "B"; empty input gives no lines.
QByteArrayList splitLines(const QByteArray &bytes)
{
    QByteArrayList lines;
    int start = 0;
    while (start < bytes.size()) {
        const int end = bytes.indexOf('\n', start);
        const int next = end < 0 ? bytes.size() : end + 1;
        lines.append(bytes.mid(start, next - start));
        start = next;
    }
    return lines;
}

} // namespace

// The mutex must come from m_firmware, since the parameter is already moved from by then. This
// relies on m_firmware being declared before m_mutex in the class.
VirtualBoard::VirtualBoard(std::unique_ptr<Firmware> firmware)
    : m_firmware(std::move(firmware)), m_mutex(m_firmware->mutex())
{
    m_firmware->setSinks([this](const QByteArray &reply) { queueReply(reply); },
                         [this](const ReceivedCommand &command) {
                             m_commands.append(command);
                             if (m_commandListener)
                                 m_commandListener(command);
                         });
    m_firmware->setTimedSink(
        [this](const QByteArray &bytes, Clock::time_point at) { return queueAt(bytes, at); });
}

// Expects the lock to be held. Readers call it before looking at m_output, which otherwise lags
// behind what the firmware should have sent by now.
void VirtualBoard::catchUp() const
{
    m_firmware->advance(Clock::now());
}

std::optional<VirtualBoard::Clock::time_point> VirtualBoard::queueAt(const QByteArray &bytes,
                                                                     Clock::time_point at)
{
    // Bytes not yet due count too, and a chunk that does not fit is dropped whole: with 65530
    // bytes queued, 6 more are taken but 10 are refused. Command replies do not pass this check.
    if (m_outputBytes + bytes.size() > kReaderBuffer)
        return std::nullopt;
    queue(bytes, at);
    return m_outboundFree;
}

void VirtualBoard::write(const QByteArray &bytes)
{
    const Lock lock(m_mutex);
    // What the firmware sent on its own before these bytes came goes first.
    catchUp();
    m_received += bytes;
    const Clock::time_point now = Clock::now();
    // An idle line starts now, a busy one goes on from its last byte. With pacing, three bytes on
    // an idle line arrive about 260, 521 and 781 microseconds from now. Only the time stamps move:
    // the firmware decodes every byte before write returns.
    m_inboundFree = std::max(m_inboundFree, now);
    for (char byte : bytes) {
        if (m_paced) {
            m_inboundFree += kByteTime;
            m_arrival = m_inboundFree;
        } else {
            m_arrival = now;
        }
        m_firmware->receive(byte);
    }
}

void VirtualBoard::queueReply(const QByteArray &reply)
{
    // The count is checked before it is lowered, so setSilentAfter(2) lets two replies out (2 to 1
    // to 0) and the third starts the silence. At -1 nothing is counted.
    if (m_repliesBeforeSilence == 0) {
        m_silent = true;
        m_repliesBeforeSilence = -1;
    } else if (m_repliesBeforeSilence > 0 && !m_silent) {
        --m_repliesBeforeSilence;
    }
    // Returning before the garble and cut steps keeps those faults armed for the first reply that
    // really goes out.
    if (m_silent) {
        qCDebug(lcSim) << "silent board kept its reply" << reply;
        return;
    }
    QByteArrayList lines = splitLines(reply);
    if (m_garbleNext) {
        m_garbleNext = false;
        for (QByteArray &line : lines)
            line = kGarbledLine;
    }
    // An empty reply has no line to spoil, so the chosen line numbers wait for the next one.
    // Numbers past the end of a reply are dropped with it.
    if (!lines.isEmpty()) {
        for (int line : qAsConst(m_garbleLines)) {
            if (line < lines.size())
                lines[line] = kGarbledLine;
        }
        m_garbleLines.clear();
    }
    if (m_cutLine >= 0 && m_cutLine < lines.size()) {
        // Half of the line's text: what a reader gets is never a whole line.
        QByteArray text = lines.at(m_cutLine);
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        lines = lines.mid(0, m_cutLine);
        // Rounding up leaves at least one character of a line that has text: "123\r\n" becomes
        // "12", and "5\r\n" becomes "5" without its line end. The lines after it are gone.
        lines << text.left((text.size() + 1) / 2);
    }
    if (!lines.isEmpty())
        m_cutLine = -1;

    // The delay runs from the arrival of the byte that completed the command, not from the call to
    // write. All lines share this start; queue() puts them one behind the other.
    const Clock::time_point start = m_arrival + m_replyDelay;
    for (const QByteArray &line : qAsConst(lines)) {
        if (m_splitLines && line.size() > 1) {
            // "OK\r\n" goes out as "OK" and, 5 ms after that is due, "\r\n". The line feed is in
            // the second piece, so no reader sees a full line before then.
            const int half = line.size() / 2;
            queue(line.left(half), start);
            queue(line.mid(half), m_outboundFree + kSplitGap);
        } else {
            queue(line, start);
        }
    }
}

// The line is one stream: a chunk never overtakes the one before it, and
// with pacing each byte takes its time on the wire.
void VirtualBoard::queue(const QByteArray &bytes, Clock::time_point start)
{
    if (bytes.isEmpty())
        return;
    // A chunk becomes readable as a whole, when its last byte is in: four paced bytes on an idle
    // line are due about 1.04 ms after start. Due times therefore never fall from front to back of
    // m_output, which lets the readers stop at the first chunk not yet due.
    Clock::time_point due = std::max(start, m_outboundFree);
    if (m_paced)
        due += kByteTime * bytes.size();
    m_outboundFree = due;
    m_sentCount += bytes.size();
    m_outputBytes += bytes.size();
    m_output.push_back({bytes, due});
    m_outputChanged.notify_all();
    if (m_outputListener)
        m_outputListener();
}

// Goes straight to queue(), so silence, garbling, cutting and the reply delay do not touch these
// bytes; pacing does.
void VirtualBoard::sendUnprompted(const QByteArray &bytes)
{
    const Lock lock(m_mutex);
    queue(bytes, Clock::now());
}

QByteArray VirtualBoard::received() const
{
    const Lock lock(m_mutex);
    return m_received;
}

qint64 VirtualBoard::sentCount() const
{
    const Lock lock(m_mutex);
    return m_sentCount;
}

QList<ReceivedCommand> VirtualBoard::commands() const
{
    const Lock lock(m_mutex);
    return m_commands;
}

QStringList VirtualBoard::commandTexts() const
{
    const Lock lock(m_mutex);
    QStringList texts;
    for (const ReceivedCommand &command : m_commands)
        texts.append(command.text());
    return texts;
}

void VirtualBoard::clearLog()
{
    const Lock lock(m_mutex);
    m_received.clear();
    m_commands.clear();
    m_sentCount = 0;
}

void VirtualBoard::setCommandListener(CommandListener listener)
{
    const Lock lock(m_mutex);
    m_commandListener = std::move(listener);
}

// The logs and the fault settings survive. The byte count has to be cleared together with the
// queue, as queueAt() measures free space by it.
void VirtualBoard::restart()
{
    const Lock lock(m_mutex);
    m_firmware->restart();
    m_output.clear();
    m_outputBytes = 0;
    ++m_restarts;
}

void VirtualBoard::setRestartOnOpen(bool restarts)
{
    const Lock lock(m_mutex);
    m_restartOnOpen = restarts;
}

bool VirtualBoard::restartsOnOpen() const
{
    const Lock lock(m_mutex);
    return m_restartOnOpen;
}

int VirtualBoard::restarts() const
{
    const Lock lock(m_mutex);
    return m_restarts;
}

void VirtualBoard::setSilent(bool silent)
{
    const Lock lock(m_mutex);
    m_silent = silent;
    m_repliesBeforeSilence = -1;
}

void VirtualBoard::setSilentAfter(int replies)
{
    // Zero or less is silent at once; a positive count also ends a silence already in force.
    const Lock lock(m_mutex);
    m_silent = replies <= 0;
    m_repliesBeforeSilence = replies <= 0 ? -1 : replies;
}

void VirtualBoard::garbleNextReply()
{
    const Lock lock(m_mutex);
    m_garbleNext = true;
}

void VirtualBoard::garbleNextReply(int line)
{
    const Lock lock(m_mutex);
    m_garbleLines << qMax(0, line);
}

void VirtualBoard::cutNextReply(int line)
{
    const Lock lock(m_mutex);
    m_cutLine = qMax(0, line);
}

void VirtualBoard::setSplitLines(bool split)
{
    const Lock lock(m_mutex);
    m_splitLines = split;
}

void VirtualBoard::setReplyDelay(int milliseconds)
{
    const Lock lock(m_mutex);
    m_replyDelay = std::chrono::milliseconds(qMax(0, milliseconds));
}

void VirtualBoard::setWirePacing(bool paced)
{
    const Lock lock(m_mutex);
    m_paced = paced;
}

bool VirtualBoard::wirePacing() const
{
    const Lock lock(m_mutex);
    return m_paced;
}

bool VirtualBoard::outputDue(Clock::time_point now) const
{
    return !m_output.empty() && m_output.front().due <= now;
}

qint64 VirtualBoard::bytesAvailable() const
{
    const Lock lock(m_mutex);
    catchUp();
    const Clock::time_point now = Clock::now();
    qint64 count = 0;
    for (const Chunk &chunk : m_output) {
        if (chunk.due > now)
            break;
        count += chunk.bytes.size();
    }
    return count;
}

bool VirtualBoard::lineAvailable() const
{
    const Lock lock(m_mutex);
    catchUp();
    const Clock::time_point now = Clock::now();
    for (const Chunk &chunk : m_output) {
        if (chunk.due > now)
            break;
        if (chunk.bytes.contains('\n'))
            return true;
    }
    return false;
}

// A negative maxBytes sets no limit. With "12", "\r\n" and "7\r\n" due, toLineEnd returns
// "12\r\n"; a limit of 3 returns "12\r" and leaves "\n" in front. If no line feed has arrived, the
// part of the line that is there is returned.
QByteArray VirtualBoard::takeOutput(qint64 maxBytes, bool toLineEnd)
{
    const Lock lock(m_mutex);
    catchUp();
    const Clock::time_point now = Clock::now();
    QByteArray taken;
    while (outputDue(now) && (maxBytes < 0 || taken.size() < maxBytes)) {
        QByteArray &bytes = m_output.front().bytes;
        qint64 count = bytes.size();
        if (maxBytes >= 0)
            count = qMin(count, maxBytes - taken.size());
        const int lineEnd = toLineEnd ? bytes.indexOf('\n') : -1;
        if (lineEnd >= 0 && lineEnd < count)
            count = lineEnd + 1;
        taken += bytes.left(int(count));
        bytes.remove(0, int(count));
        m_outputBytes -= count;
        // `bytes` refers into the front chunk, so it must not be used after this.
        if (bytes.isEmpty())
            m_output.pop_front();
        if (toLineEnd && taken.endsWith('\n'))
            break;
    }
    return taken;
}

void VirtualBoard::discardOutput()
{
    const Lock lock(m_mutex);
    catchUp();
    const Clock::time_point now = Clock::now();
    while (outputDue(now)) {
        m_outputBytes -= m_output.front().bytes.size();
        m_output.pop_front();
    }
}

bool VirtualBoard::hasPendingOutput() const
{
    const Lock lock(m_mutex);
    catchUp();
    return !m_output.empty();
}

VirtualBoard::Clock::time_point VirtualBoard::nextOutputTime() const
{
    const Lock lock(m_mutex);
    catchUp();
    const Clock::time_point next
        = m_output.empty() ? Clock::time_point::max() : m_output.front().due;
    // The firmware's next event counts as well, because it may queue output of its own.
    return std::min(next, m_firmware->nextEvent());
}

// Call it without holding the board's lock: waiting gives up one level of the recursive mutex, so
// an outer level would keep writers out. Output already due wins over a passed deadline or a
// wake-up.
bool VirtualBoard::waitForOutput(Clock::time_point deadline)
{
    Lock lock(m_mutex);
    // New output and wakeWaiters() signal the same condition; a changed count tells the second
    // from the first. Wake-ups from before this call do not count.
    const quint64 wakeCount = m_wakeCount;
    for (;;) {
        catchUp();
        const Clock::time_point now = Clock::now();
        if (outputDue(now))
            return true;
        if (now >= deadline || m_wakeCount != wakeCount)
            return false;
        const Clock::time_point until
            = std::min(m_output.empty() ? deadline : std::min(deadline, m_output.front().due),
                       m_firmware->nextEvent());
        // A paced reply is taken the moment its last byte is due: a sleeping
        // reader wakes too late by a scheduler's tick, which would show up in
        // a comparison with the wire time. The last stretch is spun instead.
        if (m_paced && !m_output.empty() && until - now < kPacedSpin) {
            // Others can write while this thread spins, so the queue may have changed; the loop
            // starts over and judges everything afresh.
            lock.unlock();
            while (Clock::now() < until)
                std::this_thread::yield();
            lock.lock();
            continue;
        }
        // Pacing ends the sleep 400 microseconds early to leave the rest to the spin: a reply due
        // in 1 ms is slept on for about 600. Early or spurious wake-ups only cost another pass.
        m_outputChanged.wait_until(lock, m_paced ? until - kPacedSpin : until);
    }
}

void VirtualBoard::wakeWaiters()
{
    const Lock lock(m_mutex);
    ++m_wakeCount;
    m_outputChanged.notify_all();
}

void VirtualBoard::setOutputListener(OutputListener listener)
{
    const Lock lock(m_mutex);
    m_outputListener = std::move(listener);
}

} // namespace sim
