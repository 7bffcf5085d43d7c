#include "linebuffer.h"

#include "boardport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

LineBuffer::LineBuffer(qint64 maxLine, qint64 capacity)
    : m_maxLine(qMax<qint64>(1, maxLine)), m_capacity(qMax(capacity, m_maxLine))
{ }

void LineBuffer::append(const char *data, qint64 size)
{
    while (size > 0) {
        if (m_skipping) {
            const auto *lineFeed = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
            if (!lineFeed)
                return;
            const qint64 skipped = lineFeed - data + 1;
            data += skipped;
            size -= skipped;
            m_skipping = false;
            continue;
        }
        const qint64 room = m_maxLine - (m_data.size() - m_done);
        const auto *lineFeed
            = static_cast<const char *>(std::memchr(data, '\n', size_t(qMin(size, room))));
        qint64 taken = size;
        if (lineFeed)
            taken = lineFeed - data + 1;
        else if (size >= room)
            taken = room;
        m_data.append(data, int(taken));
        if (lineFeed || size >= room) {
            m_done = m_data.size();
            ++m_lines;
            if (!lineFeed) {
                m_cuts.push_back(m_done);
                m_skipping = true;
            }
        }
        data += taken;
        size -= taken;
        keepWithinCapacity();
    }
}

qint64 LineBuffer::oldestLineEnd() const
{
    // Whole lines hold exactly one line feed, at their end; cut lines none.
    const qint64 end = m_cuts.empty() ? m_done : m_cuts.front();
    const char *begin = m_data.constData() + m_begin;
    const auto *lineFeed = static_cast<const char *>(std::memchr(begin, '\n', size_t(end - m_begin)));
    return lineFeed ? m_begin + (lineFeed - begin) + 1 : end;
}

QByteArray LineBuffer::takeLine()
{
    if (m_lines == 0)
        return {};
    const qint64 end = oldestLineEnd();
    const QByteArray line = m_data.mid(int(m_begin), int(end - m_begin));
    if (!m_cuts.empty() && m_cuts.front() == end)
        m_cuts.pop_front();
    m_begin = end;
    --m_lines;
    compact();
    return line;
}

QByteArray LineBuffer::takeBytes(qint64 maxBytes)
{
    const qint64 count = qBound<qint64>(0, maxBytes, size());
    const QByteArray bytes = m_data.mid(int(m_begin), int(count));
    m_begin += count;
    m_done = qMax(m_done, m_begin);
    while (!m_cuts.empty() && m_cuts.front() <= m_begin)
        m_cuts.pop_front();
    // What is left of a line taken in part is still a line.
    m_lines = qint64(m_cuts.size())
        + std::count(m_data.constBegin() + m_begin, m_data.constBegin() + m_done, '\n');
    compact();
    return bytes;
}

void LineBuffer::dropUnfinished()
{
    m_data.truncate(int(m_done));
    compact();
}

void LineBuffer::clear()
{
    m_data.clear();
    m_begin = m_done = m_lines = 0;
    m_cuts.clear();
    m_skipping = false;
}

void LineBuffer::keepWithinCapacity()
{
    while (size() > m_capacity && m_lines > 0) {
        const qint64 end = oldestLineEnd();
        if (!m_cuts.empty() && m_cuts.front() == end)
            m_cuts.pop_front();
        m_begin = end;
        --m_lines;
        ++m_dropped;
    }
    compact();
}

void LineBuffer::compact()
{
    if (m_begin == m_data.size()) {
        const bool skipping = m_skipping;
        clear();
        m_skipping = skipping;
        return;
    }
    // The taken front goes once it is the larger part, so that taking many
    // short lines costs no more than their bytes.
    if (m_begin < 64 * 1024 || m_begin < m_data.size() / 2)
        return;
    m_data.remove(0, int(m_begin));
    m_done -= m_begin;
    for (qint64 &cut : m_cuts)
        cut -= m_begin;
    m_begin = 0;
}

namespace linereads {

namespace {

// Takes lines until one is accepted, waiting for more bytes as BoardPort's
// reads do; at the end, whatever is unfinished goes if dropUnfinished.
template<typename Accept>
QByteArray waitForLine(LineBuffer &buffer, int timeoutMs, const WaitForBytes &waitForBytes,
                       bool dropUnfinished, Accept accept)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (buffer.hasLine()) {
            const QByteArray line = buffer.takeLine();
            if (accept(line))
                return line;
        }
        const qint64 left = timeoutMs + kMaxReplyWireMs - clock.elapsed();
        if (left <= 0 || !waitForBytes(int(qMin<qint64>(timeoutMs, left)))) {
            if (dropUnfinished)
                buffer.dropUnfinished();
            return {};
        }
    }
}

} // namespace

QByteArray reply(LineBuffer &buffer, int timeoutMs, const WaitForBytes &waitForBytes)
{
    // A cut line or a whole one longer than a reply may be is no reply; a
    // fragment left at the time-out would only spoil the next one.
    return waitForLine(buffer, timeoutMs, waitForBytes, true, [](const QByteArray &line) {
        return line.endsWith('\n') && line.size() <= kMaxReplyLine;
    });
}

QByteArray longLine(LineBuffer &buffer, int timeoutMs, const WaitForBytes &waitForBytes)
{
    // A long line may take many seconds on the wire: its start stays for the
    // next read.
    return waitForLine(buffer, timeoutMs, waitForBytes, false,
                       [](const QByteArray &) { return true; });
}

QByteArray bytes(LineBuffer &buffer, qint64 maxBytes, int timeoutMs,
                 const WaitForBytes &waitForBytes)
{
    QElapsedTimer clock;
    clock.start();
    while (buffer.size() < maxBytes) {
        const qint64 left = timeoutMs + kMaxReplyWireMs - clock.elapsed();
        if (left <= 0 || !waitForBytes(int(qMin<qint64>(timeoutMs, left))))
            break;
    }
    return buffer.takeBytes(maxBytes);
}

} // namespace linereads
