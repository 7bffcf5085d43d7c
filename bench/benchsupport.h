#pragma once

// What the benchmark programs share: their process set-up, a quiet standard
// output, one virtual board on one port, and the process's memory as the
// kernel counts it.

#include "linkenvironment.h"
#include "timing.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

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

// Standard output goes nowhere for the object's lifetime: the windows print
// trace lines, which are not what is measured.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int m_saved;
};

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
