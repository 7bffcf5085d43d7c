/*
 * Keeps a list of the modal windows now shown, fed by an event filter on the application object,
 * and signals only when that list stops or starts being empty. The filter returns false
 * throughout, so the events still reach their receivers.
 */
#include "modalwatch.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

ModalWatch *ModalWatch::instance()
{
    static QPointer<ModalWatch> watch;
    // The QPointer turns null when the application deletes the watch, so a later application
    // object gets a new one.
    if (!watch && qApp) {
        watch = new ModalWatch(qApp);
        qApp->installEventFilter(watch);
    }
    return watch;
}

ModalWatch::ModalWatch(QObject *parent) : QObject(parent) { }

bool ModalWatch::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
        return false;
    if (type == QEvent::Show) {
        if (widget->windowModality() == Qt::NonModal)
            return false;
        for (const QPointer<QWidget> &shown : qAsConst(m_shown)) {
            if (shown == widget)
                return false;
        }
        const bool first = m_shown.isEmpty();
        m_shown << widget;
        // A dialog deleted while shown sends no hide event of its own.
        connect(widget, &QObject::destroyed, this, &ModalWatch::forget, Qt::UniqueConnection);
        if (first)
            emit activeChanged(true);
    } else {
        forget(widget);
    }
    return false;
}

void ModalWatch::forget(const QObject *widget)
{
    const bool wasActive = active();
    m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(),
                                 [widget](const QPointer<QWidget> &shown) {
                                     // A QPointer is already null when destroyed is emitted, so
                                     // comparing addresses alone would leave a deleted dialog
                                     // listed and active() true.
                                     return !shown || shown == widget;
                                 }),
                  m_shown.end());
    if (wasActive && !active())
        emit activeChanged(false);
}
