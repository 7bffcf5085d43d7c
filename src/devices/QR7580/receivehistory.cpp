/*
 * Spools received lines to a temporary file, copies that file out on request, and measures how
 * fast lines arrive. The first storage error sticks until clear(), and it stops further writes
 * while counting goes on. RateMeter works apart from this, on times its caller passes in.
 */
#include "receivehistory.h"

#include <QDir>
#include <QSaveFile>

namespace qr7580 {

ReceiveHistory::ReceiveHistory()
    : m_file(QDir::temp().filePath(QStringLiteral("velbrook-qr7580-XXXXXX.txt")))
{ }

bool ReceiveHistory::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    if (!m_file.open()) {
        fail(m_file.errorString());
        return false;
    }
    return true;
}

void ReceiveHistory::fail(const QString &error)
{
    // The first error is kept, as later ones may only follow from it.
    if (m_error.isEmpty())
        m_error = error;
}

void ReceiveHistory::add(const QString &line)
{
    ++m_lines;
    // After a failure nothing more is written, so the file never resumes beyond a gap.
    if (!complete() || !ensureOpen())
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_file.write(bytes) != bytes.size())
        fail(m_file.errorString());
}

void ReceiveHistory::clear()
{
    m_lines = 0;
    m_error.clear();
    if (m_file.isOpen() && !(m_file.resize(0) && m_file.seek(0)))
        fail(m_file.errorString());
}

bool ReceiveHistory::saveTo(const QString &path, QString *error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    QString why;
    if (m_file.isOpen()) {
        // The write position marks how far to copy and where add() must continue. If no line ever
        // opened the file, an empty one is saved.
        const qint64 end = m_file.pos();
        bool ok = m_file.flush() && m_file.seek(0);
        while (ok && m_file.pos() < end) {
            const QByteArray chunk = m_file.read(qMin<qint64>(64 * 1024, end - m_file.pos()));
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        if (!ok)
            why = out.error() != QFileDevice::NoError ? out.errorString() : m_file.errorString();
        // Further lines go on after the last one.
        if (!m_file.seek(end))
            fail(m_file.errorString());
    }
    // QSaveFile::commit() does not notice a failed final flush (a full disk)
    // and would put a cut-off file in place of the old one: flush first.
    if (why.isEmpty() && !(out.flush() && out.commit()))
        why = out.errorString();
    if (!why.isEmpty()) {
        out.cancelWriting();
        *error = why;
        return false;
    }
    return true;
}

void RateMeter::restart(qint64 nowMs)
{
    m_startMs = nowMs;
    m_counts.clear();
}

void RateMeter::add(qint64 nowMs, int lines)
{
    if (lines > 0)
        m_counts.emplace_back(nowMs, lines);
}

double RateMeter::rate(qint64 nowMs)
{
    // Only the front is checked, so times must not run backwards. With a 5000 ms window at 12000,
    // entries stamped 7000 or earlier go.
    while (!m_counts.empty() && m_counts.front().first <= nowMs - m_windowMs)
        m_counts.pop_front();
    qint64 lines = 0;
    for (const auto &count : m_counts)
        lines += count.second;
    const qint64 spanMs = qBound<qint64>(1000, nowMs - m_startMs, m_windowMs);
    return lines * 1000.0 / spanMs;
}

} // namespace qr7580
