#pragma once

// What the benchmark programs share: their process set-up, one virtual board
// on one port, and the process's memory as the kernel counts it.

#include "linkenvironment.h"
#include "timing.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <memory>
#include <sys/prctl.h>

namespace bench {

// Before the application object: offscreen unless a platform is asked for,
// and the figures the only output: the windows' and Qt's own messages are
// not, but critical ones.
inline void quietOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

// Sleeps end when asked, not up to 50 us later, so paced replies are read on
// time; and the product's waits, but for the board's reset after open,
// which is not what is measured.
inline void productTiming()
{
    prctl(PR_SET_TIMERSLACK, 1UL);
    Timing timing = Timing::product();
    timing.openSettleMs = 0;
    Timing::install(timing);
}

// One board on one port ("bench0", an Arduino Uno), installed as what the
// links of this process list and open.
struct World
{
    explicit World(std::shared_ptr<sim::VirtualBoard> b) : board(std::move(b))
    {
        hub.addPort(QStringLiteral("bench0"), QStringLiteral("Arduino Uno"), QString(), board);
        LinkEnvironment env;
        env.lister = hub.lister();
        env.factory = hub.factory();
        LinkEnvironment::install(env);
    }
    std::shared_ptr<sim::VirtualBoard> board;
    sim::VirtualPortHub hub;
};

// A field of the process's status in KiB ("VmRSS:" resident, "VmHWM:" peak
// resident); -1 when it cannot be read.
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace bench
