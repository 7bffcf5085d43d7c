#pragma once

#include "portinfo.h"
#include "portscan.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

// One port tried by a search and what became of it.
struct PortAttempt
{
    enum Outcome {
        Verified,
        PermissionDenied,
        InUse,
        NotFound,
        OpenFailed,
        NoAnswer,
        WrongAnswer,
        UnknownBoard,
        // The verified board went away; the answer holds why.
        Lost,
        // The caller ended the search while the board at this port settled.
        Interrupted
    };
    QString port;
    QString description;
    Outcome outcome;
    QByteArray answer;
};

// The board search over the listed ports, apart from how one port is tried.
// - Which ports: those whose name, description or hardware id holds one of
//   the patterns, letter case counting (portscan::matchingPorts).
// - In which order: pattern by pattern, in the system's order within a
//   pattern; a port matching two patterns is tried twice.
// - Each port tried has exactly one outcome, in the order tried, with the
//   description the listing gives it (under the verdict's port name, where
//   the verdict gives one).
// - The search ends at the first port verified, or at one where the caller
//   ended it (Interrupted): later ports are not tried.
class PortSearch
{
public:
    // What trying one port came to, and the answer that decided it.
    struct Verdict
    {
        PortAttempt::Outcome outcome;
        QByteArray answer;
        // The name the port object gives the port, where it differs from
        // the listed one (a serial port drops /dev/): the attempt is
        // recorded under it.
        QString portName = {};
    };
    using TryPort = std::function<Verdict(const QString &port)>;

    explicit PortSearch(QList<PortInfo> listed, QStringList patterns = portscan::searchPatterns());

    // The ports to try, in order.
    QStringList candidates() const;
    // Tries ports in order until one is verified; returns that port, or an
    // empty name when none was.
    QString run(const QStringList &ports, const TryPort &tryPort);
    QString run(const TryPort &tryPort) { return run(candidates(), tryPort); }

    const QList<PortAttempt> &attempts() const { return m_attempts; }

    // The description a listing gives port; empty when it is not listed.
    static QString description(const QList<PortInfo> &listed, const QString &port);

private:
    QList<PortInfo> m_listed;
    QStringList m_patterns;
    QList<PortAttempt> m_attempts;
};
