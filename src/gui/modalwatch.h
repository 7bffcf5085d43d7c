#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class QWidget;

// Whether a modal dialog is up anywhere in the program: a message box, a
// file dialog, the connection question. Windows rest their polls while one
// is, so that nothing reaches a board behind the user's back while they read
// or answer it. Watches the application's show and hide events; made on
// first use and kept for the application's life.
class ModalWatch : public QObject
{
    Q_OBJECT
public:
    static ModalWatch *instance();

    bool active() const { return !m_shown.isEmpty(); }

Q_SIGNALS:
    // The first modal dialog has come up, or the last one has gone.
    void activeChanged(bool active);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ModalWatch(QObject *parent);
    void forget(const QObject *widget);

    QVector<QPointer<QWidget>> m_shown;
};
