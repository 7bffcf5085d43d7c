/*
 * Keeps the most recent events of a board link in a fixed-size ring and turns them into readable
 * text. Recording numbers and times each entry, overwrites the oldest once the ring is full, then
 * signals the entry's kind. Readers index from the oldest entry held, or ask for what came after a
 * number they have already seen. Descriptions depend on the kind and, for sent bytes, on the
 * dialect; byte text goes through one escaping routine.
 */
#include "trafficlog.h"

namespace {

bool isCommandLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Lines without their line ends, a carriage return before a line feed
// included; an empty line shows as such.
QString textLines(const QByteArray &bytes)
{
    QByteArray body = bytes;
    // Without this, split would add an empty last piece and "A\n" would show an extra "(empty
    // line)".
    if (body.endsWith('\n'))
        body.chop(1);
    QStringList lines;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << (line.isEmpty() ? QStringLiteral("(empty line)") : TrafficLog::visible(line));
    }
    return lines.join(QStringLiteral(" | "));
}

// "E1\n10\n19\n0\n" (or "E\n1\n...", the other layout) reads "E 1 10 19 0".
QString commandText(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !isCommandLetter(bytes.at(0)))
        return textLines(bytes);
    QStringList parts {QString(QLatin1Char(bytes.at(0)))};
    const QByteArray fields = bytes.mid(1);
    // Skipping empty fields makes both layouts read alike: "E\n1\n" leaves an empty piece right
    // after the letter.
    for (const QByteArray &field : fields.split('\n')) {
        if (!field.isEmpty())
            parts << TrafficLog::visible(field);
    }
    if (!fields.isEmpty() && !fields.endsWith('\n'))
        parts << QStringLiteral("(unfinished)");
    return parts.join(QLatin1Char(' '));
}

} // namespace

// A capacity of at least 1 keeps the modulo in record() and at() from dividing by zero.
TrafficLog::TrafficLog(QObject *parent, int capacity)
    : QObject(parent), m_capacity(qMax(1, capacity))
{
    m_clock.start();
}

void TrafficLog::record(Kind kind, const QByteArray &bytes, const QString &note)
{
    Entry entry;
    entry.number = ++m_lastNumber;
    entry.ms = m_clock.elapsed();
    entry.kind = kind;
    // Only the start of a long transfer is kept; size holds the full length, which visible() uses
    // to mark the cut.
    entry.bytes = bytes.size() > kMaxBytes ? bytes.left(kMaxBytes) : bytes;
    entry.size = bytes.size();
    entry.note = note;
    if (m_ring.size() < m_capacity) {
        m_ring.append(std::move(entry));
    } else {
        // m_head is the oldest entry once the ring is full, and stays 0 until then.
        m_ring[m_head] = std::move(entry);
        m_head = (m_head + 1) % m_capacity;
        ++m_dropped;
    }
    Q_EMIT recorded(kind);
}

const TrafficLog::Entry &TrafficLog::at(int index) const
{
    return m_ring.at((m_head + index) % m_capacity);
}

QVector<TrafficLog::Entry> TrafficLog::since(quint64 number) const
{
    QVector<Entry> out;
    const int held = m_ring.size();
    const quint64 oldest = m_lastNumber - quint64(held) + 1;
    // With entries 7 to 10 held, since(8) starts at index 2 and gives 9 and 10; since(3) gives all
    // four.
    const int first = number < oldest ? 0 : int(qMin<quint64>(number - oldest + 1, held));
    out.reserve(held - first);
    for (int i = first; i < held; ++i)
        out << at(i);
    return out;
}

void TrafficLog::clear()
{
    // m_lastNumber runs on, so a number a reader remembers stays valid for since().
    m_ring.clear();
    m_head = 0;
    m_dropped = 0;
}

QString TrafficLog::direction(const Entry &entry)
{
    switch (entry.kind) {
    case Kind::Sent:
        return QStringLiteral("out");
    case Kind::Received:
    case Kind::Timeout:
        return QStringLiteral("in");
    default:
        return QString();
    }
}

QString TrafficLog::describe(const Entry &entry) const
{
    switch (entry.kind) {
    case Kind::Sent:
        return m_dialect == Dialect::Commands ? commandText(entry.bytes) : textLines(entry.bytes);
    case Kind::Received:
        return textLines(entry.bytes);
    case Kind::Timeout:
        return QStringLiteral("time-out: no reply");
    case Kind::Error:
        return QStringLiteral("serial error: %1").arg(entry.note);
    case Kind::Verified:
        return QStringLiteral("verified: %1").arg(entry.note);
    case Kind::Lost:
        return QStringLiteral("lost: %1").arg(entry.note);
    }
    return QString();
}

QString TrafficLog::visible(const Entry &entry)
{
    QString text = visible(entry.bytes);
    if (entry.size > entry.bytes.size())
        text += QStringLiteral("... (%1 bytes)").arg(entry.size);
    return text;
}

QString TrafficLog::visible(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c >= 32 && c < 127)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}
