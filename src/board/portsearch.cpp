/*
 * Picks the candidates out of a fixed listing and passes them one at a time to the caller's
 * function, logging every outcome; the log is cleared when the next run starts.
 */
#include "portsearch.h"

PortSearch::PortSearch(QList<PortInfo> listed, QStringList patterns)
    : m_listed(std::move(listed)), m_patterns(std::move(patterns))
{ }

QStringList PortSearch::candidates() const
{
    return portscan::matchingPorts(m_listed, m_patterns);
}

QString PortSearch::run(const QStringList &ports, const TryPort &tryPort)
{
    m_attempts.clear();
    for (const QString &port : ports) {
        const Verdict verdict = tryPort(port);
        const QString recorded = verdict.portName.isEmpty() ? port : verdict.portName;
        m_attempts << PortAttempt {recorded, description(m_listed, recorded), verdict.outcome,
                                   verdict.answer};
        // The name returned is the one passed in, even when the attempt was recorded under the
        // verdict's own port name.
        if (verdict.outcome == PortAttempt::Verified)
            return port;
        if (verdict.outcome == PortAttempt::Interrupted)
            break;
    }
    return {};
}

QString PortSearch::description(const QList<PortInfo> &listed, const QString &port)
{
    for (const PortInfo &p : listed) {
        if (p.name == port)
            return p.description;
    }
    return {};
}
