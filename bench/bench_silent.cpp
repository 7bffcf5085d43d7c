// Each register window on a board that answered its handshake and then fell
// silent, with the product's one-second reply wait: how long a click on Read
// All, Write All or one bit-field choice holds the window, whether the status
// bar then tells the user (and after how long), and what an idle window's
// poll costs: the longest stretch the window was deaf and the share of a
// 10 s stretch it spent waiting for replies.
//
//   build/bench/bench_silent [seconds of idle poll, default 10]

#include "benchsupport.h"
#include "bitfieldeditor.h"
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "registertoolfirmware.h"
#include "top_Orrin_2Hz.h"
#include "top_QH9730.h"
#include "top_QM3140.h"
#include "top_QM4250.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using bench::QuietStdout;

// One row of main's table: the board to build, the window to open on it and which optional
// measurements apply. A nullptr fieldTable or startPoll skips its measurement.
struct Window
{
    const char *name;
    const char *chip; // the chip model on the board (if any); nullptr: the register tool
    std::function<DeviceWindow *()> make;
    const char *fieldTable; // nullptr: no bit-field table
    // Row of fieldTable whose combo box is changed; not read when fieldTable is nullptr.
    int fieldRow;
    // Starts the window's poll; nullptr: the window polls nothing.
    std::function<void(DeviceWindow *)> startPoll;
};

// Builds a fresh board for one row of the table. The firmware's mutex is held from before the chip
// model is installed until the return. A chip name that findChipModel does not know leaves the
// board without a chip and raises no error.
std::shared_ptr<sim::VirtualBoard> boardFor(const Window &w)
{
    if (!w.chip)
        return std::make_shared<sim::VirtualBoard>(std::make_unique<sim::RegisterToolFirmware>());
    auto board = std::make_shared<sim::VirtualBoard>();
    auto *firmware = board->firmware<sim::InterfaceFirmware>();
    sim::FirmwareLock lock(firmware->mutex());
    if (const auto model = sim::findChipModel(QString::fromLatin1(w.chip)))
        model->install(*firmware);
    return board;
}

// Finds a button by its exact label, at any depth below w. It returns nullptr when there is none,
// which the caller turns into a Click that is not done.
QPushButton *button(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// What one action cost. done stays false when the window lacks the control, and report then prints
// no row for it.
struct Click
{
    bool done = false;
    double seconds = 0;
    int commands = 0;
    QString told;
};

// Runs act synchronously, so the time until it returns is the time the event loop was held. The
// status bar and the board's log are cleared first, so that the message and the command count read
// afterwards come from this action alone.
Click timed(DeviceWindow *window, sim::VirtualBoard &board, const std::function<bool()> &act)
{
    Click c;
    window->statusBar()->clearMessage();
    board.clearLog();
    QElapsedTimer clock;
    clock.start();
    {
        QuietStdout quiet;
        c.done = act();
    }
    c.seconds = clock.nsecsElapsed() / 1e9;
    c.commands = int(board.commands().size());
    c.told = window->statusBar()->currentMessage();
    return c;
}

void report(const char *window, const char *action, const Click &c)
{
    if (!c.done)
        return;
    // The temporaries behind qPrintable live until the whole printf expression ends, so the
    // pointer is still valid when it is printed.
    std::printf(
        "%-16s %-17s %6.2f s unresponsive, %3d commands, %s\n", window, action, c.seconds,
        c.commands,
        c.told.isEmpty()
            ? "the user is told nothing"
            : qPrintable(
                QStringLiteral("told after %1 s: \"%2\"").arg(c.seconds, 0, 'f', 2).arg(c.told)));
    // Rows can come seconds apart; without the flush they would sit in stdio's buffer when stdout
    // is a pipe or a file.
    std::fflush(stdout);
}

// Picks an item from a list's popup, as the user does.
void choose(QComboBox *list, int index)
{
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex() on the box
    // itself. So the item is made current in the popup's view and committed there with Return.
    list->showPopup();
    QAbstractItemView *view = list->view();
    view->setCurrentIndex(view->model()->index(index, list->modelColumn()));
    QTest::keyClick(view, Qt::Key_Return);
}

// The idle window's poll for `seconds`: a 5 ms heartbeat measures how long
// the event loop was held at a time.
void reportPoll(const char *window, DeviceWindow *w, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 held = 0;
    qint64 toldAt = -1;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - last;
        // A gap above 50 ms counts as a hold, in full: beats at 100 ms and 1105 ms add 1005 ms to
        // held. Shorter gaps are taken as ordinary timer jitter and add nothing.
        if (gap > 50) {
            held += gap;
            longest = qMax(longest, gap);
        }
        last = now;
        // Seen only when a beat gets through, so a message set during a hold is dated to the end
        // of that hold.
        if (toldAt < 0 && !w->statusBar()->currentMessage().isEmpty())
            toldAt = now;
    });
    beat.start();
    {
        QuietStdout quiet;
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // held and longest are in milliseconds: 2500 ms held in a 10 s run prints as 25.0 %.
    std::printf("%-16s %-17s longest hold %5.2f s, %4.1f %% of %d s held, %s\n", window,
                "idle poll", longest / 1e3, 100.0 * held / (seconds * 1000.0), seconds,
                toldAt < 0 ? "the user is told nothing"
                           : qPrintable(QStringLiteral("told after %1 s: \"%2\"")
                                            .arg(toldAt / 1e3, 0, 'f', 2)
                                            .arg(w->statusBar()->currentMessage())));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before QApplication, which picks its platform plugin as it is constructed.
    bench::quietOffscreen();
    QApplication app(argc, argv);
    bench::productTiming();
    // atoi gives 0 for text that is no number, so such an argument runs the poll for one second.
    const int pollSeconds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;

    // Looks the tab up by its label, not its index. The cast holds because only the two QM5360
    // rows use this function.
    const auto showTab = [](DeviceWindow *w) {
        auto *qm5360 = static_cast<QM5360_top *>(w);
        for (int i = 0; i < qm5360->tabWidget->count(); ++i) {
            if (qm5360->tabWidget->tabText(i) == QLatin1String("Tachometer"))
                qm5360->tabWidget->setCurrentIndex(i);
        }
    };
    // An empty startPoll function is not the same as nullptr: it marks a window whose poll needs
    // no starting but is still measured.
    const Window windows[] = {
        {"QM5360_EVB_v2_0", "QM5360_EVB_v2_0",
         [] { return new QM5360_top(QM5360_top::BoardRevision::V2_0); }, "tableWidget_5", 0,
         showTab},
        {"QM5360_EVB_v1_0", "QM5360_EVB_v1_0",
         [] { return new QM5360_top(QM5360_top::BoardRevision::V1_0); }, "tableWidget_5", 0,
         showTab},
        {"QP6470", "QP6470", [] { return new QP6470_top; }, "tableWidget_3", 1,
         [](DeviceWindow *w) {
             static_cast<QP6470_top *>(w)->groupBox_5->setChecked(true);
         }},
        {"QS8610", "QS8610", [] { return new QS8610_top; }, "tableWidget_2", 0,
         [](DeviceWindow *) {
         }},
        {"QS8620", "QS8620", [] { return new QS8620_top; }, "tableWidget_2", 0, nullptr},
        {"QH9730", "QH9730", [] { return new QH9730_top; }, nullptr, 0, nullptr},
        {"QM3140", "QM3140", [] { return new QM3140_top; }, nullptr, 0,
         [](DeviceWindow *) {
         }},
        {"QM4250", "QM4250", [] { return new QM4250_top; }, nullptr, 0, nullptr},
        {"Orrin_2Hz", nullptr, [] { return new Orrin_2Hz_top; }, nullptr, 0, nullptr},
    };
    for (const Window &entry : windows) {
        // Made before the window, so that the port is there when the window looks for its board,
        // and destroyed after it at the end of the pass.
        bench::World world(boardFor(entry));
        DeviceWindow *w = nullptr;
        {
            QuietStdout quiet;
            w = entry.make();
            w->show();
            QApplication::processEvents();
        }
        // Only now, with the window built and shown: silenced earlier, the board would not have
        // answered the handshake.
        world.board->setSilent(true);
        const auto press = [w](const QString &text) {
            // The text is captured by copy, since the returned function is called after press and
            // its reference parameter are gone.
            return [w, text] {
                QPushButton *b = button(w, text);
                if (b)
                    b->click();
                return b != nullptr;
            };
        };
        // All three labels are tried on every window; those it has no button for print nothing.
        report(entry.name, "Read All", timed(w, *world.board, press("Read All Registers")));
        report(entry.name, "Write All", timed(w, *world.board, press("Write All Registers")));
        report(entry.name, "Read Registers", timed(w, *world.board, press("Read Registers")));
        if (entry.fieldTable) {
            report(entry.name, "bit-field change", timed(w, *world.board, [&] {
                       auto *fields = w->findChild<BitFieldEditor *>();
                       auto *table
                           = w->findChild<QTableWidget *>(QString::fromLatin1(entry.fieldTable));
                       QComboBox *combo
                           = fields && table ? fields->comboBox(table, entry.fieldRow) : nullptr;
                       // Steps to the next item and wraps, so that the choice is a real change
                       // when the list has more than one: with four items, index 3 goes to 0.
                       if (combo)
                           choose(combo, (combo->currentIndex() + 1) % combo->count());
                       return combo != nullptr;
                   }));
        }
        // The stand-alone poll only takes lines that have come: it never waits.
        if (w->T) {
            QElapsedTimer clock;
            clock.start();
            // One check is short, so the mean of 100 is printed: 2,500,000 ns in all would be
            // 0.025 ms a check.
            const int rounds = 100;
            for (int i = 0; i < rounds; ++i)
                w->StandAlone_Check();
            std::printf("%-16s %-17s %6.3f ms a check (%d checks on the silent board)\n",
                        entry.name, "stand-alone poll", clock.nsecsElapsed() / 1e6 / rounds,
                        rounds);
        }
        if (entry.startPoll) {
            // Clears what the clicks above left in the status bar, which the first beat would
            // otherwise take for a message from the poll.
            w->statusBar()->clearMessage();
            entry.startPoll(w);
            reportPoll(entry.name, w, pollSeconds);
        }
        {
            QuietStdout quiet;
            // The window goes while its board still exists, and events left pending are handled
            // before the next window opens.
            w->close();
            delete w;
            QApplication::processEvents();
        }
    }
    // The figures are only reported, not held to a target, so a slow or mute window does not
    // change the exit status.
    return 0;
}
