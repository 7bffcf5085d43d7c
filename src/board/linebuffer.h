#pragma once

#include <QByteArray>

#include <deque>
#include <functional>

// What a port keeps of the bytes it received, as lines. A port fills it with
// every byte as soon as the byte arrives and the link's reads take from it,
// so the port is always read to its end, however little of that the link
// wants; what it keeps stays bounded all the same:
// - A line is the bytes up to and including a line feed. A line of at most
//   maxLine bytes, its line feed included, is kept whole.
// - A run of maxLine bytes without a line feed is cut: those bytes are kept
//   as a line of their own, without a line feed, and the rest of the run,
//   its line feed included, is dropped as it arrives.
// - Once more than capacity bytes are kept, the oldest lines, whole or cut,
//   are dropped until the rest fits. The unfinished line is never dropped
//   for room: it holds fewer than maxLine bytes.
// One thread fills and reads a buffer.
class LineBuffer
{
public:
    // capacity is at least maxLine.
    LineBuffer(qint64 maxLine, qint64 capacity);

    void append(const char *data, qint64 size);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }

    qint64 maxLine() const { return m_maxLine; }
    // Bytes kept, the unfinished line's included.
    qint64 size() const { return m_data.size() - m_begin; }
    // Whether a line, whole or cut, can be taken.
    bool hasLine() const { return m_lines > 0; }

    // The oldest line: a whole one ends with its line feed, a cut one does
    // not. Empty when there is none.
    QByteArray takeLine();
    // Up to maxBytes of what is kept, oldest first, whether or not they make
    // up lines (an answer that ends without a line feed).
    QByteArray takeBytes(qint64 maxBytes);
    // Bytes without their line feed are no line: the unfinished line goes.
    void dropUnfinished();
    void clear();

    // Lines dropped for room since the buffer was made.
    qint64 droppedLines() const { return m_dropped; }

private:
    qint64 oldestLineEnd() const;
    void keepWithinCapacity();
    void compact();

    qint64 m_maxLine;
    qint64 m_capacity;
    // The kept bytes are m_data from m_begin; the lines in it end at m_done,
    // the unfinished one follows.
    QByteArray m_data;
    qint64 m_begin = 0;
    qint64 m_done = 0;
    qint64 m_lines = 0;
    // Where each cut line in m_data ends, oldest first.
    std::deque<qint64> m_cuts;
    // A cut line's rest is being dropped up to its line feed.
    bool m_skipping = false;
    qint64 m_dropped = 0;
};

// The waiting reads of a port kept in a LineBuffer, with the time-outs and
// limits of BoardPort (boardport.h). waitForBytes waits at most ms for new
// bytes, appends them to the buffer and says whether any came; false also
// once the port failed.
namespace linereads {

using WaitForBytes = std::function<bool(int ms)>;

// A reply line of at most kMaxReplyLine bytes (BoardPort::readLine).
QByteArray reply(LineBuffer &buffer, int timeoutMs, const WaitForBytes &waitForBytes);
// A whole or cut line of the buffer's own length (BoardPort::readLongLine).
QByteArray longLine(LineBuffer &buffer, int timeoutMs, const WaitForBytes &waitForBytes);
// Up to maxBytes (BoardPort::read).
QByteArray bytes(LineBuffer &buffer, qint64 maxBytes, int timeoutMs,
                 const WaitForBytes &waitForBytes);

} // namespace linereads
