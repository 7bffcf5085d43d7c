/*
 * Waits one cycle on a semaphore, which lets cancel() cut the wait short, then lists the ports
 * once and reports a missing one by flag and signal.
 */
#include "Connect_Thread.h"

#include "portscan.h"

Connect_Thread::Connect_Thread(const QString &port, PortLister lister, QStringList patterns,
                               int cycleMs, QObject *parent)
    : QThread(parent), m_port(port), m_lister(std::move(lister)), m_patterns(std::move(patterns)),
      m_cycleMs(cycleMs)
{ }

Connect_Thread::~Connect_Thread()
{
    // Destroying a QThread that is still running aborts the program, so run() is woken and joined
    // first.
    cancel();
    wait();
}

void Connect_Thread::cancel()
{
    if (m_cancel.available() == 0)
        m_cancel.release();
}

void Connect_Thread::run()
{
    if (m_cancel.tryAcquire(1, m_cycleMs)) {
        m_cancel.release(); // stays cancelled for any later start
        return;
    }
    const QStringList present = portscan::matchingPorts(m_lister(), m_patterns);
    if (!present.contains(m_port)) {
        m_foundLoss.store(true);
        Q_EMIT Check_Connection();
    }
}
