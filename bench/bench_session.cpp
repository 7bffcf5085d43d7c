// What the velbrook Python module wraps, without Python: the QM5360's 31
// register reads through chips::Session on its demo board paced at 38400
// baud, each round on a new link, against their wire time. bench_python runs
// it as the floor under its Python job: the program's share of an exchange.
//
//   build/bench/bench_session [rounds]
//
// One line a round: the exchanges, their bytes (from the link's traffic
// log), the wire time and the time taken.

#include "Serial_Connect.h"
#include "bank.h"
#include "chip.h"
#include "chipmodels.h"
#include "linkenvironment.h"
#include "timing.h"
#include "trafficlog.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <sys/prctl.h>

namespace {

constexpr double kByteMs = 10.0 / 38400.0 * 1e3;
const QString kChip = QStringLiteral("QM5360_EVB_v2_0");

bool readAll(const chips::Chip &chip)
{
    sim::VirtualPortHub hub;
    const auto board = sim::boardCarrying(kChip);
    board->setWirePacing(true);
    hub.addPort(QStringLiteral("demo1"), QStringLiteral("Arduino Uno (virtual board)"),
                QStringLiteral("VIRTUAL demo1"), board);
    LinkEnvironment env;
    env.lister = hub.lister();
    env.factory = hub.factory();
    ScopedLinkEnvironment scope(env);
    Timing timing = Timing::product();
    timing.openSettleMs = 0;
    Connect link(BoardKind::interfaceBoard(), LinkOptions::script(timing));
    if (!link.serial_flag())
        return false;
    chips::Session session(chip, link);
    if (!session.startUp())
        return false;
    // The start-up set-up goes off the wire first.
    QThread::msleep(30);
    const quint64 mark = link.traffic()->lastNumber();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < chip.registers.size(); ++i) {
        if (!session.read(i))
            return false;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    int bytes = 0;
    int exchanges = 0;
    for (const TrafficLog::Entry &e : link.traffic()->since(mark)) {
        bytes += e.size;
        exchanges += e.kind == TrafficLog::Kind::Sent;
    }
    const double wire = bytes * kByteMs;
    std::printf("%d reads through chips::Session: %d exchanges, %d bytes, wire time %.3f ms, "
                "took %.3f ms = %.4f x, %.1f us an exchange beyond its wire time\n",
                int(chip.registers.size()), exchanges, bytes, wire, ms, ms / wire,
                (ms - wire) * 1e3 / exchanges);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // The paced board's replies are read when due, not up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;
    const chips::Chip *chip = chips::find(kChip);
    if (!chip)
        return 1;
    for (int i = 0; i < rounds; ++i) {
        if (!readAll(*chip)) {
            std::fprintf(stderr, "the demo board's reads failed\n");
            return 1;
        }
    }
    return 0;
}
