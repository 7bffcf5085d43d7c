// The QR7580 window's receive box against a radio that prints "Data:" lines
// back to back, as fast as a 38400-baud line carries them.
//
// 1. Real time, paced at the wire: the board takes each byte's wire time, so
//    it sends what a real radio would. Lines a second the box takes, against
//    what the board sent; the backlog at the end; the process's CPU share.
// 2. Ten minutes of that flood: the number of lines ten minutes of the wire
//    carry goes through the window's real path (the 100 ms poll, the box,
//    the history file), sped up: the board prints them unpaced at a multiple
//    of the wire's rate, so each tick takes that many times more lines than
//    it would. Memory (resident set) is sampled every simulated minute; at
//    the end the history is saved and the file checked for every line, in
//    order. A speed-up of 1 runs it in real time on the paced board.
//
//   build/bench/bench_qr7580 [flood seconds, 20] [simulated minutes, 10] [speed-up, 20]

#include "benchsupport.h"
#include "filedialogs.h"
#include "radiofirmware.h"
#include "top_QR7580.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr double kBytesPerSecond = 38400.0 / 10;

// The radio on the bench's one port.
struct World : bench::World
{
    World()
        : bench::World(std::make_shared<sim::VirtualBoard>(std::make_unique<sim::RadioFirmware>()))
    { }
    sim::RadioFirmware *radio() const { return board->firmware<sim::RadioFirmware>(); }
};

// Resident and peak resident set of the process, in KiB.
QPair<long, long> memoryKiB()
{
    return {long(bench::statusKiB("VmRSS:")), long(bench::statusKiB("VmHWM:"))};
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// A window in receive mode on the world's radio.
QR7580_top *receivingWindow()
{
    auto *w = new QR7580_top;
    w->show();
    w->comboBox_3->setCurrentIndex(QR7580_top::RxMode);
    Q_EMIT w->comboBox_3->activated(QR7580_top::RxMode);
    w->pushButton_10->click();
    return w;
}

void realTimeFlood(int seconds, int lineBytes)
{
    World world;
    world.board->setWirePacing(true);
    world.radio()->setDataRate(0);
    QR7580_top *w = receivingWindow();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 taken = w->receivedLines();
    const qint64 sent = world.radio()->dataLinesPrinted();
    std::printf("Flood at 38400 baud, %d-byte lines, %.1f s in real time:\n", lineBytes, wall);
    std::printf("  the wire carries %.1f lines/s; the board sent %.1f lines/s; the box took "
                "%.1f lines/s (target: all the wire carries)\n",
                kBytesPerSecond / lineBytes, sent / wall, taken / wall);
    std::printf("  behind at the end: %lld lines (one 100 ms tick carries %.1f); lost on the "
                "board's side: %lld\n",
                sent - taken, kBytesPerSecond / lineBytes / 10, world.radio()->dataLinesLost());
    std::printf("  process CPU: %.1f %% of one core (window, poll and virtual board together)\n",
                100 * cpu / wall);
    w->close();
    delete w;
}

void tenMinutes(int minutes, int speedUp, int lineBytes)
{
    const double wireRate = kBytesPerSecond / lineBytes;
    const qint64 total = qint64(minutes * 60 * wireRate);
    World world;
    world.board->setWirePacing(speedUp == 1);
    world.radio()->setDataRate(speedUp == 1 ? 0 : wireRate * speedUp);
    world.radio()->setDataLineLimit(total);
    const auto before = memoryKiB();
    QR7580_top *w = receivingWindow();
    runFor(200);
    const auto open = memoryKiB();
    std::printf("%d minutes of the flood: %lld lines, at %d x the wire's rate%s:\n", minutes, total,
                speedUp, speedUp == 1 ? " (paced, real time)" : " (unpaced)");
    std::printf("  resident before the window %ld KiB, with the window open %ld KiB\n",
                before.first, open.first);
    QElapsedTimer clock;
    clock.start();
    for (int minute = 1; minute <= minutes; ++minute) {
        const qint64 due = qint64(minute * 60 * wireRate);
        while (w->receivedLines() < due) {
            runFor(50);
            if (clock.elapsed() > qint64(minutes) * 60000 * 2 / speedUp + 60000) {
                std::printf("  gave up waiting: the window took %lld lines\n", w->receivedLines());
                return;
            }
        }
        const auto now = memoryKiB();
        std::printf("  minute %2d: %6lld lines taken, box %d lines, resident %ld KiB (%+ld)\n",
                    minute, w->receivedLines(), w->textEdit->document()->blockCount(), now.first,
                    now.first - open.first);
    }
    const auto end = memoryKiB();
    std::printf("  peak resident %ld KiB; lines lost on the board's side: %lld\n", end.second,
                world.radio()->dataLinesLost());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("received.txt"));
    filedialogs::presetAnswers({path});
    QElapsedTimer saveClock;
    saveClock.start();
    w->rxSaveButton->click();
    const double saveMs = saveClock.nsecsElapsed() / 1e6;
    QFile file(path);
    qint64 lines = 0;
    bool inOrder = file.open(QIODevice::ReadOnly);
    while (inOrder && !file.atEnd()) {
        const QByteArray line = file.readLine();
        ++lines;
        // "Data: 00042 ...": the radio numbers its lines from 1.
        inOrder = line.mid(6, line.indexOf(' ', 6) - 6).toLongLong() == lines;
    }
    std::printf("  saved in %.0f ms: %lld lines, %lld bytes, %s\n", saveMs, lines, file.size(),
                inOrder && lines == total ? "every line, in order"
                                          : "LINES MISSING OR OUT OF ORDER");
    w->close();
    delete w;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::quietOffscreen();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 20;
    const int minutes = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 10;
    const int speedUp = argc > 3 ? qMax(1, QByteArray(argv[3]).toInt()) : 20;
    bench::productTiming();

    const int lineBytes = sim::RadioFirmware::defaultDataLine(1).size();
    realTimeFlood(seconds, lineBytes);
    tenMinutes(minutes, speedUp, lineBytes);
    return 0;
}
