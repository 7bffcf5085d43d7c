#pragma once

#include <QString>
#include <QTemporaryFile>

#include <deque>
#include <utility>

namespace qr7580 {

// Every data line received since the fields were last reset. The lines go to
// a temporary file as they arrive, so the window's memory stays the same
// however long the radio talks, while the box shows only the last lines;
// saving copies that file.
class ReceiveHistory
{
public:
    ReceiveHistory();

    void add(const QString &line);
    void clear();

    qint64 lines() const { return m_lines; }
    // False once a line could not be kept (no temporary file, a full disk);
    // error() says why.
    bool complete() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Writes every line, each ended by a line feed, to a new file that takes
    // the place of any file of that name only once it is whole.
    bool saveTo(const QString &path, QString *error);

private:
    bool ensureOpen();
    void fail(const QString &error);

    QTemporaryFile m_file;
    qint64 m_lines = 0;
    QString m_error;
};

// Lines a second over the last few seconds.
class RateMeter
{
public:
    explicit RateMeter(qint64 windowMs = 5000) : m_windowMs(windowMs) { }

    void restart(qint64 nowMs);
    void add(qint64 nowMs, int lines);
    // Over the window, or over the time since the restart while that is
    // shorter, but never less than a second.
    double rate(qint64 nowMs);

private:
    qint64 m_windowMs;
    qint64 m_startMs = 0;
    std::deque<std::pair<qint64, int>> m_counts;
};

} // namespace qr7580
