// The QM5360 windows, the register tool, the QH9730, QP6470 and stepper
// windows: how long each takes to build and first show (the board's 2 s
// settle after open excluded), what some of them add to the memory, and Read
// All Registers against a virtual board paced at 38400 baud, next to the wire
// time of the bytes it exchanges, with the traffic panel hidden and shown.
//
//   build/bench/bench_windows [rounds]

#include "benchsupport.h"
#include "bitfieldeditor.h"
#include "chipmodels.h"
#include "choose_device.h"
#include "interfacefirmware.h"
#include "linkenvironment.h"
#include "qm5360model.h"
#include "qp6470model.h"
#include "registertoolfirmware.h"
#include "timing.h"
#include "top_Orrin_2Hz.h"
#include "top_QH9730.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"
#include "trafficlog.h"
#include "trafficpanel.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr double kByteSeconds = 10.0 / 38400.0;

using bench::QuietStdout;

std::shared_ptr<sim::VirtualBoard> qm5360Board(const sim::Qm5360Model::Pins &pins)
{
    auto board = std::make_shared<sim::VirtualBoard>();
    auto *firmware = board->firmware<sim::InterfaceFirmware>();
    sim::FirmwareLock lock(firmware->mutex());
    sim::Qm5360Model::install(*firmware, pins);
    return board;
}

// A world with one board on one port, for one window at a time.
using World = bench::World;

// Milliseconds from construction to the window shown and painted once.
double readyMs(const std::function<QMainWindow *()> &make)
{
    QElapsedTimer clock;
    clock.start();
    QMainWindow *window = make();
    window->show();
    QApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    window->close();
    delete window;
    QApplication::processEvents();
    return ms;
}

void reportReady(const char *name, const std::function<std::shared_ptr<sim::VirtualBoard>()> &board,
                 const std::function<QMainWindow *()> &make, int rounds)
{
    QVector<double> times;
    for (int i = 0; i < rounds; ++i) {
        World world(board());
        QuietStdout quiet;
        times << readyMs(make);
    }
    const double first = times.first();
    std::sort(times.begin(), times.end());
    std::printf("%-28s ready in %6.1f ms first, %6.1f ms median of %d (target 30 ms)\n", name,
                first, times[times.size() / 2], rounds);
}

// An interface board carrying the chip model registered under that name.
std::shared_ptr<sim::VirtualBoard> chipBoard(const QString &chip)
{
    auto board = std::make_shared<sim::VirtualBoard>();
    auto *firmware = board->firmware<sim::InterfaceFirmware>();
    sim::FirmwareLock lock(firmware->mutex());
    sim::findChipModel(chip)->install(*firmware);
    return board;
}

// The process's resident memory, in KiB.
long residentKiB()
{
    return long(bench::statusKiB("VmRSS:"));
}

// The heap the process holds now, in bytes.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// What one window, built, shown and painted, adds to the process: the
// resident memory (on the first window of the run, right after the
// launcher, so that no memory freed by an earlier window is reused) and the
// heap it holds while it is open.
void reportMemory(const char *name,
                  const std::function<std::shared_ptr<sim::VirtualBoard>()> &board,
                  const std::function<QMainWindow *()> &make, double targetMiB)
{
    long before = 0;
    long after = 0;
    double heapBefore = 0;
    double heapAfter = 0;
    {
        World world(board());
        QuietStdout quiet;
        before = residentKiB();
        heapBefore = heapInUse();
        QMainWindow *window = make();
        window->show();
        QApplication::processEvents();
        after = residentKiB();
        heapAfter = heapInUse();
        window->close();
        delete window;
        QApplication::processEvents();
    }
    std::printf("%-28s adds %6.2f MiB resident, holds %5.2f MiB of heap while open "
                "(target +%.0f MiB)\n",
                name, (after - before) / 1024.0, (heapAfter - heapBefore) / (1024.0 * 1024.0),
                targetMiB);
}

// The QP6470 window: its time to be ready, what it adds to the process's
// memory, and how long its lists of 65,536 entries take to drop down.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void reportQp6470(int rounds)
{
    const auto board = [] {
        auto b = std::make_shared<sim::VirtualBoard>();
        auto *firmware = b->firmware<sim::InterfaceFirmware>();
        sim::FirmwareLock lock(firmware->mutex());
        sim::Qp6470Model::install(*firmware);
        return b;
    };
    // Memory first, before any QP6470 window has been built in this process.
    long before = 0;
    long ready = 0;
    long listsOpened = 0;
    QVector<double> wideCurrent;
    QVector<double> hex16;
    {
        World world(board());
        QuietStdout quiet;
        before = residentKiB();
        auto *window = new QP6470_top;
        window->show();
        QApplication::processEvents();
        ready = residentKiB();
        window->tabWidget->setCurrentIndex(1);
        QApplication::processEvents();
        for (int row : {70, 65}) {
            QComboBox *list = window->fields()->comboBox(window->tableWidget_3, row);
            for (int i = 0; i < rounds; ++i) {
                QElapsedTimer clock;
                clock.start();
                list->showPopup();
                QApplication::processEvents();
                (row == 70 ? wideCurrent : hex16) << clock.nsecsElapsed() / 1e6;
                list->hidePopup();
                QApplication::processEvents();
            }
        }
        listsOpened = residentKiB();
        window->close();
        delete window;
        QApplication::processEvents();
    }
    QVector<double> times;
    for (int i = 0; i < rounds; ++i) {
        World world(board());
        QuietStdout quiet;
        times << readyMs([] { return new QP6470_top; });
    }
    std::printf("%-28s ready in %6.1f ms first, %6.1f ms median of %d (target 30 ms)\n", "QP6470",
                times.first(), median(times), rounds);
    std::printf("%-28s memory +%.1f MiB when ready, +%.1f MiB with both long lists opened "
                "(target +15 MiB)\n",
                "QP6470", (ready - before) / 1024.0, (listsOpened - before) / 1024.0);
    std::printf("%-28s 65,536-entry list opens in %.1f ms first, %.1f ms median (Read_IMAX); "
                "%.1f ms first, %.1f ms median (MFR_MODEL) (target 10 ms)\n",
                "QP6470", wideCurrent.first(), median(wideCurrent), hex16.first(), median(hex16));
}

} // namespace

int main(int argc, char *argv[])
{
    bench::quietOffscreen();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 20;
    bench::productTiming();

    // The program shows its launcher before any device window: Qt's one-time
    // set-up (fonts, style) is paid there, not by the windows.
    {
        Choose_Device launcher({});
        launcher.show();
        QApplication::processEvents();
    }

    // First, so that its memory is not taken from what earlier windows freed.
    reportQp6470(rounds);
    reportMemory(
        "QH9730", [] { return chipBoard(QStringLiteral("QH9730")); }, [] { return new QH9730_top; },
        15);

    using Chip = sim::Qm5360Model;
    reportReady(
        "QM5360_EVB_v2_0", [] { return qm5360Board(Chip::kBoardV2); },
        [] { return new QM5360_top(QM5360_top::BoardRevision::V2_0); }, rounds);
    reportReady(
        "QM5360_EVB_v1_0", [] { return qm5360Board(Chip::kBoardV1); },
        [] { return new QM5360_top(QM5360_top::BoardRevision::V1_0); }, rounds);
    reportReady(
        "QM5360_Reg_EEPROM_Flash",
        [] {
            return std::make_shared<sim::VirtualBoard>(
                std::make_unique<sim::RegisterToolFirmware>());
        },
        [] { return new Orrin_2Hz_top; }, rounds);
    reportReady(
        "QH9730", [] { return chipBoard(QStringLiteral("QH9730")); }, [] { return new QH9730_top; },
        rounds);

    // The stepper windows; their 0.25 s start pause is left out like the
    // board's settle.
    Timing::setWait(qs8610::kStartPause, 0);
    const auto qs8610 = [] {
        return chipBoard(QStringLiteral("QS8610"));
    };
    const auto qs8620 = [] {
        return chipBoard(QStringLiteral("QS8620"));
    };
    reportMemory(
        "QS8610", qs8610, [] { return new QS8610_top; }, 15);
    reportReady(
        "QS8610", qs8610, [] { return new QS8610_top; }, rounds);
    reportMemory(
        "QS8620", qs8620, [] { return new QS8620_top; }, 15);
    reportReady(
        "QS8620", qs8620, [] { return new QS8620_top; }, rounds);

    // Read All with the traffic panel hidden and shown, in turns on one
    // window; shown, the panel's taking up of the new entries is counted too.
    World world(qm5360Board(Chip::kBoardV2));
    QM5360_top *window;
    {
        QuietStdout quiet;
        window = new QM5360_top(QM5360_top::BoardRevision::V2_0);
        window->show();
        QApplication::processEvents();
    }
    world.board->setWirePacing(true);
    QVector<double> ratios[2];
    QVector<double> takeUpMs;
    int commands = 0;
    qint64 bytes = 0;
    double wireMs = 0;
    const int readRounds = qMax(3, rounds / 2);
    for (int i = 0; i < 2 * readRounds; ++i) {
        const bool shown = i % 2 == 1;
        TrafficPanel *panel = window->trafficPanel();
        panel->setVisible(shown);
        QApplication::processEvents();
        QuietStdout quiet;
        world.board->clearLog();
        QElapsedTimer clock;
        clock.start();
        window->registers()->Read_All_Registers();
        const qint64 readNs = clock.nsecsElapsed();
        if (shown)
            panel->refresh();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (shown)
            takeUpMs << ms - readNs / 1e6;
        commands = int(world.board->commands().size());
        bytes = world.board->received().size() + world.board->sentCount();
        wireMs = bytes * kByteSeconds * 1e3;
        ratios[shown] << ms / wireMs;
    }
    // A busy machine only adds time: the best round shows the program's own
    // share best, the median what a user would see meanwhile.
    for (bool shown : {false, true}) {
        QVector<double> &r = ratios[shown];
        std::sort(r.begin(), r.end());
        std::printf("Read All Registers, traffic panel %s: %d commands, %lld bytes on the wire, "
                    "wire time %.1f ms: %.3f x the wire time best, %.3f median of %d (target "
                    "1.02)\n",
                    shown ? "shown " : "hidden", commands, bytes, wireMs, r.first(),
                    r[r.size() / 2], int(r.size()));
    }
    std::sort(takeUpMs.begin(), takeUpMs.end());
    // What recording costs, apart from the wire: as many entries as one Read All makes.
    TrafficLog spare;
    const int perReadAll = 3 * commands;
    const QByteArray line("0x1f\r\n");
    QElapsedTimer recordClock;
    recordClock.start();
    for (int i = 0; i < 100 * perReadAll; ++i)
        spare.record(TrafficLog::Kind::Received, line);
    const double recordMs = recordClock.nsecsElapsed() / 1e6 / 100;
    std::printf("  traffic log: %.3f ms of recording per Read All (%.2f %% of the wire time); "
                "the shown panel takes up its %d new rows in %.2f ms (median)\n",
                recordMs, 100 * recordMs / wireMs, perReadAll, takeUpMs[takeUpMs.size() / 2]);
    std::printf("  traffic log: %d entries held, %llu dropped\n", window->port->traffic()->size(),
                static_cast<unsigned long long>(window->port->traffic()->dropped()));
    window->close();
    delete window;
    return 0;
}
