#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>

// What one link wrote and read, for the window's traffic panel: each command
// as it went out, each reply line, time-outs, serial errors, and the board
// verified or lost. It keeps the last entries in a ring and counts the ones
// it dropped. Recording is a time stamp and a shared copy of the bytes; the
// texts are made only when somebody looks.
class TrafficLog : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Sent, Received, Timeout, Error, Verified, Lost };
    // How to read what the program sent: commands of the interface board
    // (a letter and fields) or the radio's text lines.
    enum class Dialect { Commands, TextLines };

    struct Entry
    {
        quint64 number = 0; // every entry since the log began counts, from 1
        qint64 ms = 0; // since the log began, when its window opened
        Kind kind = Kind::Sent;
        QByteArray bytes; // as written or read, the first kMaxBytes of them
        int size = 0; // how many bytes there were
        QString note; // the port, the board kind or the error
    };

    static constexpr int kDefaultCapacity = 20000;
    // A longer run of bytes is kept cut; a reply line is far shorter.
    static constexpr int kMaxBytes = 1024;

    explicit TrafficLog(QObject *parent = nullptr, int capacity = kDefaultCapacity);

    void setDialect(Dialect dialect) { m_dialect = dialect; }
    Dialect dialect() const { return m_dialect; }

    void record(Kind kind, const QByteArray &bytes = {}, const QString &note = {});

    int capacity() const { return m_capacity; }
    // Entries held, oldest first.
    int size() const { return m_ring.size(); }
    const Entry &at(int index) const;
    // The number of the newest entry (0 before the first).
    quint64 lastNumber() const { return m_lastNumber; }
    // Entries pushed out of the ring since the log began or was cleared.
    quint64 dropped() const { return m_dropped; }
    // The entries held that are numbered after `number`, oldest first.
    QVector<Entry> since(quint64 number) const;
    // Forgets the entries; numbers and the clock go on.
    void clear();

    // The texts the panel and the saved files show.
    static QString direction(const Entry &entry);
    // The command decoded ("E 1 10 19 0") or the text line, the reply's text,
    // or what happened ("time-out: no reply").
    QString describe(const Entry &entry) const;
    // The bytes with line ends and other control bytes made visible (\r, \n, \x07).
    static QString visible(const Entry &entry);
    static QString visible(const QByteArray &bytes);

Q_SIGNALS:
    // Each entry as it is recorded, for whoever follows the board's answers
    // (a window that tells the user when replies stop coming).
    void recorded(TrafficLog::Kind kind);

private:
    int m_capacity;
    Dialect m_dialect = Dialect::Commands;
    QVector<Entry> m_ring;
    int m_head = 0; // where the oldest entry stands once the ring is full
    quint64 m_lastNumber = 0;
    quint64 m_dropped = 0;
    QElapsedTimer m_clock;
};
