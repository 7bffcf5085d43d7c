#pragma once

#include "portinfo.h"

#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// One watch cycle of a link: sleep, list the ports, and say so when the
// watched port is no longer among them. The link starts it again after each
// cycle while its board stays verified.
class Connect_Thread : public QThread
{
    Q_OBJECT
public:
    Connect_Thread(const QString &port, PortLister lister, QStringList patterns, int cycleMs,
                   QObject *parent = nullptr);
    ~Connect_Thread() override;

    QString watchedPort() const { return m_port; }

    // Ends the current cycle at once, without a verdict.
    void cancel();
    // Whether a cycle found the port gone: set before Check_Connection is
    // emitted, so a caller that runs no event loop sees it at its next call.
    bool foundLoss() const { return m_foundLoss.load(); }

Q_SIGNALS:
    void Check_Connection();

protected:
    void run() override;

private:
    const QString m_port;
    const PortLister m_lister;
    const QStringList m_patterns;
    const int m_cycleMs;
    QSemaphore m_cancel;
    std::atomic<bool> m_foundLoss {false};
};
