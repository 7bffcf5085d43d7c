/*
 * Drives a FrameWindow against simulated boards and checks three records: the bytes a board
 * received, the text of the status label and the list of steps the window logged. A test puts its
 * board into the Bench before it builds the window, because the window already looks for a board
 * and sends its commands while it is constructed. Link changes arrive later through the event
 * loop, so tests wait for Connected() and Disconnected() or poll with the QTRY macros. Windows
 * that get closed live on the heap behind a QPointer, which turns null once the window has deleted
 * itself. The last tests look at ConnectionDialog, alone and as part of a window's start-up.
 */
#include "bench.h"
#include "connectiondialog.h"
#include "framechecks.h"
#include "framewindow.h"
#include "modalanswerer.h"
#include "protocol.h"
#include "timing.h"
#include "windowdriving.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Qt Test runs the private slots in the order they are declared. A slot ending in _data only fills
// the rows for the slot of the same name, which then runs once for each row.
class TestFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void startUpRunsInOrderAndSendsItsCommands();
    void statusFollowsTheLink();
    void fileConnectVerifiesAgainAndShowsThePortAtOnce();
    void fileConnectWithoutBoardShowsDisconnected();
    void vanishedBoardResetsAndAsks();
    void boardFoundAgainAfterALossIsResetOnceMore();
    void dummyModeWindowKeepsItsInitialTextAndDropsCommands();
    void closeSequenceSendsStopThenReleasesThePort();
    void exitClosesTheWindow();
    void helpEntriesOpenTheirDocuments_data();
    void helpEntriesOpenTheirDocuments();
    void appNoteWithoutDocumentIsDisabled();
    void aboutBox();
    void pollsRestWhileAMessageBoxIsUp();

    void standAloneWatchOnlyWhereAsked();
    void standAloneLineResetsWarnsAndCloses_data();
    void standAloneLineResetsWarnsAndCloses();
    void standAloneWatchLooksOnlyAtAVerifiedBoard();
    void destroyingAWindowRunsNoSlot_data();
    void destroyingAWindowRunsNoSlot();

    void connectionDialogTexts();
    void connectionDialogIgnoresEscapeAndClose();
    void connectionDialogRetryThenDummyMode();
};

// Qt Test calls this once before the first test function, so the timing is in place before any
// window or board exists.
void TestFrame::initTestCase()
{
    installFastTiming();
}

// The test itself never enters the event loop, so both the steps and the bytes must be there by
// the time the constructor returns.
void TestFrame::startUpRunsInOrderAndSendsItsCommands()
{
    Bench bench;
    auto board = bench.addBoard();
    FrameWindow w;
    QCOMPARE(w.steps, QStringList({"Init_Variables", "Signal_Connections", "Device_Init"}));
    // The leading A is the verification, which File, Connect sends alone further down. The rest is
    // the start-up command: a letter directly followed by its first number, each number ended by a
    // newline.
    QCOMPARE(board->received(), QByteArray("AF2\n0\n"));
    // A window with this attribute must not be closed while it lives on the stack, since closing
    // it leads to a delete. Tests that close a window therefore create it with new.
    QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
}

void TestFrame::statusFollowsTheLink()
{
    Bench bench;
    bench.addBoard(QStringLiteral("COM3"));
    FrameWindow w;
    // The board has been verified by now, yet the label still has the text it was built with,
    // recognisable by its longer row of dots. Only a later status cycle replaces it.
    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected........."));
    // The spy is made before control goes back to the event loop, so the first Connected() of the
    // watch cannot slip past it.
    QSignalSpy connected(w.port, &Connect::Connected);
    QVERIFY(connected.wait(5000));
    QCOMPARE(w.label_21->text(), QStringLiteral("(COM3) Connected...."));
}

void TestFrame::fileConnectVerifiesAgainAndShowsThePortAtOnce()
{
    Bench bench;
    auto board = bench.addBoard();
    FrameWindow w;
    // Both records are emptied so that they hold only what the menu entry causes, not the
    // start-up.
    board->clearLog();
    w.steps.clear();
    w.actionConnect->trigger();
    // The verification is repeated but the start-up command is not: its F2 would show up here.
    QCOMPARE(board->received(), QByteArray("A"));
    // Nothing waits between the trigger and this line, so the label has to be set within the
    // action itself, not by the next watch cycle.
    QCOMPARE(w.label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QCOMPARE(w.steps, QStringList({"reset"}));
    QVERIFY(bench.questions().isEmpty());
}

// The hub holds no port at all, so the constructor already asks what to do. The Bench answers in
// place of the real dialog, which appears only after useRealDialog().
void TestFrame::fileConnectWithoutBoardShowsDisconnected()
{
    Bench bench;
    FrameWindow w;
    w.steps.clear();
    w.actionConnect->trigger();
    QCOMPARE(bench.questions().size(), 2); // at start-up and again now
    // The short row of dots proves that the action set the label; the initial text has more of
    // them.
    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected...."));
    // The reset routine runs once for File, Connect and once in Create.
    QCOMPARE(w.steps, QStringList({"reset", "reset"}));
}

void TestFrame::vanishedBoardResetsAndAsks()
{
    Bench bench;
    bench.addBoard();
    FrameWindow w;
    // The connected state is reached first, so that the loss below is a change from a window that
    // shows its port.
    QSignalSpy connected(w.port, &Connect::Connected);
    QVERIFY(connected.wait(5000));
    w.steps.clear();
    QSignalSpy disconnected(w.port, &Connect::Disconnected);
    bench.hub.vanish(QStringLiteral("ttyACM0"));
    QVERIFY(disconnected.wait(5000));
    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected...."));
    QCOMPARE(w.steps, QStringList({"reset"}));
    // The question need not have been asked yet when Disconnected() is emitted, hence the polling
    // instead of a plain comparison.
    QTRY_COMPARE_WITH_TIMEOUT(bench.questions().size(), 1, 5000);
}

// The reset at the loss could not reach the board; the board found again
// restarted meanwhile, so the reset runs once more when Retry verifies it,
// before the first Connected().
void TestFrame::boardFoundAgainAfterALossIsResetOnceMore()
{
    Bench bench;
    bench.addBoard();
    FrameWindow w;
    // The scripted Retry only helps if the port is back by then. The callback runs while the
    // question is open and lets the port reappear just in time.
    bench.answer({ConnectionChoice::Retry});
    bench.whileAsking([&] { bench.hub.reappear(QStringLiteral("ttyACM0")); });
    w.steps.clear();
    // Both spies exist before the port vanishes. QSignalSpy::wait() counts only emissions during
    // the wait, so the order Disconnected, then Connected is checked as well.
    QSignalSpy disconnected(w.port, &Connect::Disconnected);
    QSignalSpy connected(w.port, &Connect::Connected);
    bench.hub.vanish(QStringLiteral("ttyACM0"));
    QVERIFY(disconnected.wait(5000));
    // At this moment only the reset of the loss has run; the second entry must come from finding
    // the board again.
    QCOMPARE(w.steps, QStringList({"reset"}));
    QVERIFY(connected.wait(5000));
    QCOMPARE(w.steps, QStringList({"reset", "reset"}));
    QCOMPARE(w.label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    // Only once: later cycles only show the status.
    QVERIFY(connected.wait(5000));
    QCOMPARE(w.steps, QStringList({"reset", "reset"}));
}

void TestFrame::dummyModeWindowKeepsItsInitialTextAndDropsCommands()
{
    Bench bench;
    // A port that opens but never answers: the window tries it, gets no reply and ends in Dummy
    // Mode.
    auto stranger = std::make_shared<sim::VirtualBoard>();
    stranger->setSilent(true);
    bench.hub.addPort(QStringLiteral("ttyUSB0"), QStringLiteral("FTDI"), QString(), stranger);
    QPointer<FrameWindow> w = new FrameWindow;
    QVERIFY(w->port->Dummy_Mode());
    // Three watch cycles give a status update ample time to overwrite the label, if one were made
    // in Dummy Mode.
    QTest::qWait(3 * Timing::current().watchCycleMs);
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected........."));
    w->close();
    // close() only schedules the delete, so the event loop has to run before the QPointer turns
    // null.
    QTRY_VERIFY(w.isNull());
    QCOMPARE(stranger->received(), QByteArray("A")); // neither start-up nor close reached it
}

void TestFrame::closeSequenceSendsStopThenReleasesThePort()
{
    Bench bench;
    auto board = bench.addBoard();
    QPointer<FrameWindow> w = new FrameWindow;
    // The link is looked at after close(). That works because the window, deleted later, is still
    // there until QTRY_VERIFY at the end lets the event loop run.
    Connect *link = w->port;
    board->clearLog();
    QVERIFY(w->close());
    QCOMPARE(w->steps.last(), QStringLiteral("close"));
    // The same command reads "G 2 0 0" in commandTexts(): the letter and its numbers, without the
    // newlines that end them on the wire.
    QCOMPARE(board->received(), QByteArray("G2\n0\n0\n"));
    QVERIFY(!link->serial_flag());
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
    QTRY_VERIFY(w.isNull());
}

void TestFrame::exitClosesTheWindow()
{
    Bench bench;
    bench.addBoard();
    QPointer<FrameWindow> w = new FrameWindow;
    // Shown first, because isVisible() would be false for a window that was never shown and the
    // check after the trigger would prove nothing.
    w->show();
    w->actionExit->trigger();
    QVERIFY(!w->isVisible());
    QTRY_VERIFY(w.isNull());
}

// The timer T exists only in a window asked to watch; otherwise the pointer stays null. Watching
// adds no step of its own to the start-up.
void TestFrame::standAloneWatchOnlyWhereAsked()
{
    Bench bench;
    auto board = bench.addBoard();
    FrameWindow plain;
    QVERIFY(!plain.T);
    FrameWindow watching(FrameWindow::Watch::StandAlone);
    QVERIFY(watching.T);
    QCOMPARE(watching.T->interval(), Timing::current().ms(standalone::Poll));
    QVERIFY(watching.T->isActive());
    QCOMPARE(watching.steps, QStringList({"Init_Variables", "Signal_Connections", "Device_Init"}));
}

// The rows show that the word may stand anywhere in a line and that a line may end in a bare
// newline as well as in a carriage return and newline.
void TestFrame::standAloneLineResetsWarnsAndCloses_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("its own line") << QByteArray("StandAlone\r\n");
    QTest::newRow("among other words") << QByteArray("Switch: StandAlone mode\n");
    // Every line already waiting is looked at, not only the first.
    QTest::newRow("after other lines") << QByteArray("Ready\r\nnoise\nStandAlone\r\n");
}

// The frame's watch: the window's reset (default_ unless it has its own),
// then the warning, and the window closes once it is dismissed.
void TestFrame::standAloneLineResetsWarnsAndCloses()
{
    QFETCH(QByteArray, lines);
    Bench bench;
    auto board = bench.addBoard();
    QPointer<FrameWindow> w = new FrameWindow(FrameWindow::Watch::StandAlone);
    w->steps.clear();
    board->clearLog();
    QStringList stepsAtBox;
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    // The steps are copied while the box is still up. Once it is dismissed the window closes and
    // deletes itself, so its list can no longer be read, and "close" would have joined it.
    answerer.beforeEachClick([&] {
        if (w)
            stepsAtBox = w->steps;
    });
    board->sendUnprompted(lines);
    QTRY_VERIFY(w.isNull());
    QCOMPARE(stepsAtBox, QStringList({"default"}));
    // One box, although the watch polls repeatedly: the line is reported once.
    QCOMPARE(answerer.seen().size(), 1);
    const ModalAnswerer::Seen box = answerer.seen().first();
    QCOMPARE(box.title, QStringLiteral("StandAlone Mode Activated......"));
    QCOMPARE(box.text,
             QStringLiteral("Please change the standalone switch to GUI mode and Restart GUI."));
    QCOMPARE(box.buttons, QStringList({"Close"}));
    // The close sequence's own command is all the board heard.
    QCOMPARE(board->commandTexts(), QStringList({"G 2 0 0"}));
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

// Without a verified board (Dummy Mode) the poll runs and reads nothing.
void TestFrame::standAloneWatchLooksOnlyAtAVerifiedBoard()
{
    Bench bench;
    auto stranger = std::make_shared<sim::VirtualBoard>();
    stranger->setSilent(true);
    bench.hub.addPort(QStringLiteral("ttyUSB0"), QStringLiteral("FTDI"), QString(), stranger);
    FrameWindow w(FrameWindow::Watch::StandAlone);
    QVERIFY(w.port->Dummy_Mode());
    // Counting three timeouts proves that the poll really ran, so the empty result below is not
    // just a timer that never fired.
    QSignalSpy polls(w.T, &QTimer::timeout);
    QTRY_VERIFY(polls.count() >= 3);
    QVERIFY(w.T->isActive());
    QVERIFY(!w.steps.contains(QStringLiteral("default")));
    QCOMPARE(stranger->received(), QByteArray("A"));
}

void TestFrame::destroyingAWindowRunsNoSlot_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("deleted") << false;
    QTest::newRow("closed, then deleted") << true;
}

// A focused entry loses its focus while ~QWidget runs, after the window's
// own part is gone: its editingFinished must reach no slot of the window.
void TestFrame::destroyingAWindowRunsNoSlot()
{
    QFETCH(bool, closeFirst);
    Bench bench;
    auto board = bench.addBoard();
    QPointer<FrameWindow> w = new FrameWindow;
    // The entry must truly have the focus, as it is the loss of focus during destruction that
    // emits editingFinished. setText() on the next line emits no such signal.
    QVERIFY(focusInActiveWindow(w, w->lineEdit));
    w->lineEdit->setText(QStringLiteral("2000"));
    board->clearLog();
    if (closeFirst) {
        QVERIFY(w->close());
        // The stop command of the close sequence is expected and then cleared, so the last
        // comparison covers the destruction alone. The other branch deletes without closing, and
        // there not even the stop command is sent.
        QCOMPARE(board->commandTexts(), QStringList({"G 2 0 0"}));
        board->clearLog();
        QTRY_VERIFY(w.isNull());
    } else {
        delete w.data();
    }
    QVERIFY(w.isNull());
    QCOMPARE(board->commandTexts(), QStringList());
}

void TestFrame::helpEntriesOpenTheirDocuments_data()
{
    addDocumentRows(QStringLiteral("Template"));
}

// Paths are relative to the working directory, whether or not the file exists.
void TestFrame::helpEntriesOpenTheirDocuments()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Bench bench;
    FrameWindow w;
    DocumentRecorder documents;
    // The comparison with a list of one also proves that the entry opens no second document.
    QCOMPARE(documents.trigger(w, entry), QStringList {DocumentRecorder::expectedPath(relative)});
}

void TestFrame::appNoteWithoutDocumentIsDisabled()
{
    Bench bench;
    FrameWindow w;
    QVERIFY(!w.actionAppNote->isEnabled());
    QCOMPARE(w.actionAppNote->text(), QStringLiteral("AppNote"));
}

void TestFrame::aboutBox()
{
    Bench bench;
    FrameWindow w;
    ModalAnswerer answerer;
    // The click is arranged before the trigger, because the box is modal and trigger() does not
    // return until it is dismissed.
    answerer.clickInOrder({QStringLiteral("OK")});
    w.actionAbout->trigger();
    QCOMPARE(answerer.seen().size(), 1);
    const ModalAnswerer::Seen about = answerer.seen().first();
    QCOMPARE(about.title, QStringLiteral("About GUI"));
    QCOMPARE(about.text.split('\n').size(), 3);
    QCOMPARE(about.buttons, QStringList({"OK"}));
}

// The user reads a message box: the window's polls rest, so that nothing
// reaches the board meanwhile, while a timer that only takes in what the
// board sends on its own keeps going; once the box is gone both run again.
void TestFrame::pollsRestWhileAMessageBoxIsUp()
{
    Bench bench;
    auto board = bench.addBoard();
    FrameWindow w;
    auto *poll = new QTimer(&w);
    poll->setInterval(2);
    connect(poll, &QTimer::timeout, &w, [&w] { w.port->Send(protocol::readPin(5)); });
    auto *receive = new QTimer(&w);
    receive->setInterval(2);
    // This mark is what sets the two timers apart: the unmarked poll is paused while a box is up,
    // the marked one runs on.
    DeviceWindow::readsOnly(receive);
    int received = 0;
    connect(receive, &QTimer::timeout, &w, [&received] { ++received; });
    poll->start();
    receive->start();
    // The poll has to reach the board before the box opens, or its silence later would say
    // nothing.
    QTRY_VERIFY(board->commandTexts().contains(QStringLiteral("H 5")));

    // Looks at the box from a timer of the test's own, without a nested
    // event loop: the window's timers go on around it. Clicks OK once the
    // receive timer has run a few times with the box up, or after 2 s.
    QByteArray heardWhileUp;
    int receivedWhileUp = 0;
    bool pollActiveWhileUp = true;
    // Stays invalid until the box is first seen, so it serves both as the clock for the 2 s limit
    // and as the sign that the box came up.
    QElapsedTimer upFor;
    int receivedAtUp = 0;
    QTimer look;
    look.setInterval(3);
    connect(&look, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The first look that finds the box only sets the starting point: commands sent before are
        // cleared and the receive count is noted. With 40 runs noted here, the click comes once
        // the count reaches 43.
        if (!upFor.isValid()) {
            upFor.start();
            board->clearLog();
            receivedAtUp = received;
            return;
        }
        receivedWhileUp = received - receivedAtUp;
        if (receivedWhileUp < 3 && upFor.elapsed() < 2000)
            return;
        // Both results are taken before the click, since the polls start again when the box is
        // gone.
        heardWhileUp = board->received();
        pollActiveWhileUp = poll->isActive();
        look.stop();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    look.start();
    w.actionAbout->trigger();
    // Without this check a box that never opened could pass for silence, as heardWhileUp starts
    // out empty.
    QVERIFY(upFor.isValid());
    QCOMPARE(heardWhileUp, QByteArray());
    QVERIFY(!pollActiveWhileUp);
    QVERIFY(receivedWhileUp >= 3);

    QVERIFY(poll->isActive() && receive->isActive());
    // The log was cleared while the box was up and stayed empty until the click, so an "H 5" found
    // now was sent after it.
    QTRY_VERIFY(board->commandTexts().contains(QStringLiteral("H 5")));
}

void TestFrame::connectionDialogTexts()
{
    ConnectionDialog box(QStringLiteral("Ports tried:\n  ttyACM0: no answer"));
    QCOMPARE(box.windowTitle(), QStringLiteral("Connection Error......"));
    QCOMPARE(
        box.text(),
        QStringLiteral("Please make sure device is connected and USB drivers are "
                       "installed properly.\n Check if the StandAlone Switch is on GUI Mode."));
    QCOMPARE(box.icon(), QMessageBox::Warning);
    QCOMPARE(box.retryButton()->text(), QStringLiteral("Retry"));
    QCOMPARE(box.retryButton()->toolTip(),
             QStringLiteral("Press this button to rescan for COM ports.\n"));
    QCOMPARE(box.dummyButton()->text(), QStringLiteral("Dummy Mode"));
    QCOMPARE(box.dummyButton()->toolTip(),
             QStringLiteral("Press this button to open the GUI in Dummy mode."));
    QCOMPARE(box.detailedText(), QStringLiteral("Ports tried:\n  ttyACM0: no answer"));
    QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    const QList<QAbstractButton *> buttons = box.buttons();
    QVERIFY(buttons.indexOf(box.retryButton()) < buttons.indexOf(box.dummyButton()));
}

void TestFrame::connectionDialogIgnoresEscapeAndClose()
{
    ConnectionDialog box(QString {});
    // open() returns at once, unlike exec(), so the test can press keys and call close() while the
    // dialog is up.
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(box.isVisible());
    box.close();
    QVERIFY(box.isVisible());
    // Only a choice ends the dialog, and clickedButton() then tells which one was made.
    box.dummyButton()->click();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.clickedButton(), box.dummyButton());
}

void TestFrame::connectionDialogRetryThenDummyMode()
{
    Bench bench;
    bench.useRealDialog();
    ModalAnswerer answerer;
    // The dialogs run inside the window's constructor, so both answers must be waiting before the
    // window is built. Retry finds no port again and brings up the second dialog, where Dummy Mode
    // lets the constructor finish.
    answerer.clickInOrder({QStringLiteral("Retry"), QStringLiteral("Dummy Mode")});
    FrameWindow w;
    QCOMPARE(answerer.seen().size(), 2);
    QVERIFY(w.port->Dummy_Mode());
    QVERIFY(answerer.seen().first().detailedText.startsWith("No serial port"));
}

QTEST_MAIN(TestFrame)
#include "test_frame.moc"
