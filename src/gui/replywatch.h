#pragma once

#include "timing.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class TrafficLog;

namespace noreply {
// How long a poll whose last exchange got no reply waits before it asks
// again: the board is not asked every period while it keeps silent, so the
// window is free for the user between the reply waits.
inline constexpr Period Backoff {"poll after no reply", 2000};
} // namespace noreply

// What a window knows about its board's answers, from its link's traffic
// log: whether the last reply it waited for failed to come (a time-out) and
// how many have failed so far. A sequence of exchanges (Read All, Write All,
// a bit-field change, a sweep step) ends at its first exchange without a
// whole reply (ReplyRun) and says so in the window's status bar; a poll
// (pace) asks less often while the board keeps silent. The first whole
// reply clears the message and brings the polls back to their periods. A
// board verified anew (or lost) counts as not silent.
//
// One watch per window, a child of the window: the frame makes it with the
// link, an engine bound to a chip makes it for a window without the frame.
class ReplyWatch : public QObject
{
    Q_OBJECT
public:
    // The window's watch over the log, made on first use.
    static ReplyWatch *attach(QWidget *window, TrafficLog *log);
    // The watch of the window the object belongs to; nullptr when it has none.
    static ReplyWatch *of(const QObject *object);

    // How many replies failed to come since the watch began.
    quint64 missed() const { return m_missed; }
    // Whether the last reply waited for failed to come.
    bool silent() const { return m_silent; }

    // "No reply from the board at MRCONF3: Read All stopped."
    static QString stoppedText(const QString &where, const QString &action);
    // "No reply from the board at the FG period: the tachometer asks again
    // in 2 s." (the back-off's length under the installed timing).
    static QString pollText(const QString &where, const QString &poll);
    // The message in the window's status bar until the next whole reply.
    void tell(const QString &message);
    // The message shown now; empty once a whole reply cleared it.
    QString told() const { return m_told; }
    // missed() when the message was told.
    quint64 toldAt() const { return m_toldAt; }
    // What the window's status bar shows now.
    QString shown() const;

    // While the board is silent the timer waits noreply::Backoff between its
    // timeouts, and its period again from the first whole reply on. The
    // timer's handler stops and starts it as before; only its interval changes.
    void pace(QTimer *timer, const Period &period);
    // The poll timer of a window takes its period and is paced by the
    // window's watch (the timer's owner's window); without a watch it keeps
    // its period.
    static void paced(QTimer *timer, const Period &period);

Q_SIGNALS:
    void silenceChanged(bool silent);

private:
    ReplyWatch(QWidget *window, TrafficLog *log);
    void onRecorded(int kind);
    void setSilent(bool silent);
    void applyPace();

    struct Paced
    {
        QPointer<QTimer> timer;
        Period period;
    };
    QPointer<QWidget> m_window;
    quint64 m_missed = 0;
    bool m_silent = false;
    QString m_told;
    quint64 m_toldAt = 0;
    QList<Paced> m_paced;
};

// One run of exchanges that ends at its first exchange without a whole
// reply. After each step the caller asks answered(where): false means a
// reply failed to come during that step, the user has been told ("No reply
// from the board at WHERE: ACTION stopped.") and nothing more may be sent
// for the run. A window without a watch (no link) answers true throughout.
// A poll's tick is a run too (Kind::Poll): its message says when it asks
// again, and covers no message shown from before the tick (a stopped
// sequence's, or the window's own).
class ReplyRun
{
public:
    enum class Kind { Sequence, Poll };
    ReplyRun(const QObject *inWindow, QString action, Kind kind = Kind::Sequence);
    bool answered(const QString &where);
    // Whether a step got no whole reply: the run stopped there.
    bool stopped() const { return m_stopped; }

private:
    QPointer<ReplyWatch> m_watch;
    quint64 m_missed = 0;
    QString m_action;
    Kind m_kind;
    bool m_stopped = false;
};
