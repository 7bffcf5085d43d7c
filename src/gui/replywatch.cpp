/*
 * Turns the link log's time-outs into one running count and one silent flag for each top-level
 * window. The count only grows; a run of exchanges copies it at its start and stops once the two
 * differ. The flag sets the intervals of the registered poll timers, and a whole reply drops it
 * and takes back the message this code put in the status bar.
 */
#include "replywatch.h"

#include "trafficlog.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

ReplyWatch::ReplyWatch(QWidget *window, TrafficLog *log) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("replyWatch"));
    connect(log, &TrafficLog::recorded, this,
            [this](TrafficLog::Kind kind) { onRecorded(int(kind)); });
}

ReplyWatch *ReplyWatch::attach(QWidget *window, TrafficLog *log)
{
    if (!window || !log)
        return nullptr;
    if (ReplyWatch *watch = of(window))
        return watch;
    // Parented to the top-level window, because of() looks only among that window's direct
    // children. A later attach returns this watch and ignores the log it is given.
    return new ReplyWatch(window->window(), log);
}

ReplyWatch *ReplyWatch::of(const QObject *object)
{
    // A timer or engine is no widget, so the walk goes up its parents to the first one that is.
    while (object && !object->isWidgetType())
        object = object->parent();
    if (!object)
        return nullptr;
    const QWidget *window = static_cast<const QWidget *>(object)->window();
    return window->findChild<ReplyWatch *>(QString(), Qt::FindDirectChildrenOnly);
}

QString ReplyWatch::stoppedText(const QString &where, const QString &action)
{
    return QStringLiteral("No reply from the board at %1: %2 stopped.").arg(where, action);
}

QString ReplyWatch::pollText(const QString &where, const QString &poll)
{
    const int ms = Timing::current().ms(noreply::Backoff);
    // 2000 reads "2 s", 1500 reads "1500 ms".
    const QString wait
        = ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("No reply from the board at %1: %2 asks again in %3.")
        .arg(where, poll, wait);
}

void ReplyWatch::tell(const QString &message)
{
    m_told = message;
    m_toldAt = m_missed;
    auto *window = qobject_cast<QMainWindow *>(m_window.data());
    if (window)
        window->statusBar()->showMessage(message);
}

QString ReplyWatch::shown() const
{
    auto *window = qobject_cast<QMainWindow *>(m_window.data());
    return window ? window->statusBar()->currentMessage() : QString();
}

void ReplyWatch::onRecorded(int kind)
{
    switch (TrafficLog::Kind(kind)) {
    case TrafficLog::Kind::Timeout:
        // Counted even when already silent, so a run that starts during the silence still notices
        // its own time-out.
        ++m_missed;
        setSilent(true);
        break;
    case TrafficLog::Kind::Received:
    case TrafficLog::Kind::Verified:
    case TrafficLog::Kind::Lost:
        setSilent(false);
        break;
    case TrafficLog::Kind::Sent:
    case TrafficLog::Kind::Error:
        break;
    }
}

void ReplyWatch::setSilent(bool silent)
{
    // Comes before the unchanged-state return: a time-out followed by a reply within one step
    // leaves the flag false when the message is told, and the next reply must still clear it.
    if (!silent && !m_told.isEmpty()) {
        // The board answers again: what the message said holds no more. A
        // message somebody else put up since stays.
        auto *window = qobject_cast<QMainWindow *>(m_window.data());
        if (window && window->statusBar()->currentMessage() == m_told)
            window->statusBar()->clearMessage();
        m_told.clear();
    }
    if (silent == m_silent)
        return;
    m_silent = silent;
    applyPace();
    Q_EMIT silenceChanged(silent);
}

void ReplyWatch::pace(QTimer *timer, const Period &period)
{
    m_paced << Paced {timer, period};
    // A timer added during silence gets the longer interval at once.
    applyPace();
}

void ReplyWatch::paced(QTimer *timer, const Period &period)
{
    timer->setInterval(Timing::current().ms(period));
    if (ReplyWatch *watch = of(timer))
        watch->pace(timer, period);
}

void ReplyWatch::applyPace()
{
    const int backoff = Timing::current().ms(noreply::Backoff);
    for (const Paced &p : qAsConst(m_paced)) {
        if (!p.timer)
            continue;
        // With a back-off of 2000, a 500 ms poll slows to 2000 while a 5000 ms poll keeps 5000.
        const int ms = m_silent ? qMax(backoff, Timing::current().ms(p.period))
                                : Timing::current().ms(p.period);
        // setInterval restarts a running timer: only a change may do that.
        if (p.timer->interval() != ms)
            p.timer->setInterval(ms);
    }
}

ReplyRun::ReplyRun(const QObject *inWindow, QString action, Kind kind)
    : m_watch(ReplyWatch::of(inWindow)), m_action(std::move(action)), m_kind(kind)
{
    if (m_watch)
        m_missed = m_watch->missed();
}

bool ReplyRun::answered(const QString &where)
{
    if (m_stopped)
        return false;
    // Compares counts, not silent(), which a later reply in the same step would have reset.
    if (!m_watch || m_watch->missed() == m_missed)
        return true;
    m_stopped = true;
    if (m_kind == Kind::Sequence)
        m_watch->tell(ReplyWatch::stoppedText(where, m_action));
    else if (m_watch->shown().isEmpty()
             || (m_watch->shown() == m_watch->told() && m_watch->toldAt() > m_missed))
        m_watch->tell(ReplyWatch::pollText(where, m_action));
    return false;
}
