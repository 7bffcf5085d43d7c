/*
 * Runs the QM3140_top window against a simulated interface board and judges it by the bytes the
 * board received, the pin states its firmware holds and the texts the window shows. A window case
 * builds its own Bench, adds a board first where one is wanted, and then constructs the window,
 * which connects and sends the pin set-up at once. Cases about later commands clear the board's
 * log beforehand, because it still holds the start-up traffic. Readings come from a direct call of
 * ADP1() or from the window's poll timer, and the last cases close, restart, unplug or replace the
 * board.
 */
#include "bench.h"
#include "chipmodels.h"
#include "constants.h"
#include "framechecks.h"
#include "tenths.h"
#include "timing.h"
#include "top_QM3140.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// One command letter with its pin, then its arguments, each on a line of its own. F with 0 makes a
// pin an output and with 1 an input, so pins 3, 4, 14 and 2 end as outputs and 15 as an input. G3
// drives pin 3 high. The tests compare this byte for byte, so the order of the commands counts.
const QByteArray kStartUp = "F3\n0\nI\n3\nJ\n3\nG3\n1\n1\nF4\n0\nF14\n0\nF15\n1\nF2\n0\n";

// Puts the conversion result n on the ADP1 input.
void setAdp1Count(sim::VirtualBoard &board, int n)
{
    // The inverse of the conversion, where 1023 stands for 5 V: count 512 puts about 2.502 V on
    // input 15, the one the window asks for with H15.
    board.firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, n * 5.0 / 1023.0);
}

// The command expected for a duty on pin 3, in whole percent of 12 V: 6 V gives 50.
QByteArray pwm(int duty)
{
    return "K3\n20000\n" + QByteArray::number(duty) + "\n0\n";
}

} // namespace

// Qt Test calls initTestCase() first and then runs the private slots in order, feeding a test from
// the slot of the same name ending in _data. Bench is declared before the window in the tests, so
// a window on the stack is destroyed while its bench still exists.
class TestQM3140 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void form();
    void helpEntriesOpenTemplateDocuments_data();
    void helpEntriesOpenTemplateDocuments();
    void startUpSendsPinSetUpAndStartsThePoll();

    void voltageBecomesDuty_data();
    void voltageBecomesDuty();
    void tenthsAreDecidedOnTheExactDouble_data();
    void tenthsAreDecidedOnTheExactDouble();
    void enterWithCtlUncheckedSendsNothing();
    void pinSwitches_data();
    void pinSwitches();

    void adp1ReadingShowsVolts_data();
    void adp1ReadingShowsVolts();
    void badReplyKeepsTheReading_data();
    void badReplyKeepsTheReading();
    void pollRunsByItself();
    void demoBoardFollowsSupplyAndSpeed();
    void closeEndsThePoll();

    void fileConnectPutsWindowAndBoardBackToStartUp();
    void boardFoundAgainAfterALossGetsTheSetUp();
    void anotherDeviceInTheBoardsPlaceHearsOnlyTheHandshake();
};

void TestQM3140::initTestCase()
{
    // Has to come before the first window is built. The tests take their waits and the expected
    // timer interval from Timing::current(), so both sides use the same shortened times.
    installFastTiming();
}

void TestQM3140::form()
{
    Bench bench;
    // No board was added to this bench, which is why the status label below still reads as
    // disconnected.
    QM3140_top w;
    QCOMPARE(w.windowTitle(), QStringLiteral("QM3140"));
    QCOMPARE(w.size(), QSize(491, 160));
    QCOMPARE(w.port->board(), QStringLiteral("Motor Driver"));

    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected........."));
    const QFont status = w.label_21->font();
    QVERIFY(status.bold() && status.italic());
    QCOMPARE(status.pointSize(), 12);

    QCOMPARE(w.checkBox_3->text(), QStringLiteral("CTL: "));
    QCOMPARE(w.lineEdit->text(), QStringLiteral("0"));
    QCOMPARE(w.lineEdit->maximumWidth(), 70);
    QCOMPARE(w.checkBox_4->text(), QStringLiteral("F/R"));
    QCOMPARE(w.checkBox_5->text(), QStringLiteral("DPL"));
    QCOMPARE(w.checkBox_6->text(), QStringLiteral("ADP1"));
    QCOMPARE(w.label_2->text(), QStringLiteral("0 "));
    for (QWidget *control :
         {static_cast<QWidget *>(w.checkBox_3), static_cast<QWidget *>(w.lineEdit),
          static_cast<QWidget *>(w.checkBox_6), static_cast<QWidget *>(w.label_2)}) {
        QVERIFY2(control->font().bold(), qPrintable(control->objectName()));
        QCOMPARE(control->font().pointSize(), 10);
    }

    QCOMPARE(menuLayout(w), kStandardMenuLayout);
}

void TestQM3140::helpEntriesOpenTemplateDocuments_data()
{
    // Supplies the "entry" and "relative" columns that the test fetches.
    addDocumentRows(QStringLiteral("Template"));
}

void TestQM3140::helpEntriesOpenTemplateDocuments()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Bench bench;
    QM3140_top w;
    DocumentRecorder documents;
    // The whole list is compared, so an entry that opened a second document would fail as well as
    // one that opened the wrong one.
    QCOMPARE(documents.trigger(w, entry), QStringList {DocumentRecorder::expectedPath(relative)});
}

void TestQM3140::startUpSendsPinSetUpAndStartsThePoll()
{
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    // "I" and "J" go with a line feed right after the letter.
    QCOMPARE(board->received(), "A" + kStartUp);
    QVERIFY(w.Timer->isActive());
    QCOMPARE(w.Timer->interval(), Timing::current().ms(qm3140::kAnalogPoll));
    // What the firmware made of the set-up on the CTL pin: an output resting high, with its timer
    // prepared and its PWM inverted, but no duty sent yet.
    const sim::PinState ctl = board->firmware<sim::InterfaceFirmware>()->pin(3);
    QVERIFY(ctl.mode == sim::PinMode::Output && ctl.level && ctl.timerPrepared && ctl.pwmInverted);
}

// The voltage is rounded to tenths, held within 0 to 12 V and turned into percent of 12 V with the
// fraction cut off. An empty "sent" means that the text is refused and no command goes out.
void TestQM3140::voltageBecomesDuty_data()
{
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QByteArray>("sent"); // by checking CTL, and again by Enter

    QTest::newRow("6 V") << "6" << pwm(50);
    QTest::newRow("12 V") << "12" << pwm(100);
    QTest::newRow("13 V, clamped") << "13" << pwm(100);
    QTest::newRow("-1 V, clamped") << "-1" << pwm(0);
    QTest::newRow("0 V") << "0" << pwm(0);
    QTest::newRow("0.1 V") << "0.1" << pwm(0);
    // 5.5 x 100 / 12 is 45.83, so 45 shows that the percent is cut off and not rounded.
    QTest::newRow("5.5 V") << "5.5" << pwm(45);
    // 10.2 x 100 / 12 lies just below 85 in double precision.
    QTest::newRow("10.2 V") << "10.2" << pwm(84);
    // 2.25 is exact and a half: 2.3 V.
    QTest::newRow("2.25 V") << "2.25" << pwm(19);
    // The double of 2.15 lies just below the half: 2.1 V, not 2.2 V (18).
    QTest::newRow("2.15 V") << "2.15" << pwm(17);
    QTest::newRow("blanks around") << " 6 " << pwm(50);
    QTest::newRow("not a number") << "six" << QByteArray();
    QTest::newRow("unit typed") << "6V" << QByteArray();
    QTest::newRow("decimal comma") << "5,5" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    // Qt's text-to-double conversion accepts "nan" and "inf" as numbers, so a successful
    // conversion alone is not enough to let a voltage through.
    QTest::newRow("nan") << "nan" << QByteArray();
    QTest::newRow("inf") << "inf" << QByteArray();
}

void TestQM3140::voltageBecomesDuty()
{
    QFETCH(QString, voltage);
    QFETCH(QByteArray, sent);
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    // Set while CTL is still unchecked, so the click below is what sends the duty for this text.
    w.lineEdit->setText(voltage);
    board->clearLog();
    w.checkBox_3->click();
    QCOMPARE(board->received(), sent);
    board->clearLog();
    // Nothing has changed since the click, yet Enter must send the same command again.
    QTest::keyClick(w.lineEdit, Qt::Key_Return);
    QCOMPARE(board->received(), sent);
    // The field keeps what was typed even when the value was clamped or refused: "13" stays "13"
    // although 12 V is what the duty stands for.
    QCOMPARE(w.lineEdit->text(), voltage);
}

// Halves go away from zero, and whether a value is a half is decided on the double itself.
// Multiplying by ten first would lose that: the double of 2.15 lies below the half, but 2.15 x 10
// comes out as exactly 21.5 and would round to 2.2.
void TestQM3140::tenthsAreDecidedOnTheExactDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("tenths");
    QTest::newRow("exact half up") << 2.25 << 2.3;
    QTest::newRow("exact half, negative") << -2.25 << -2.3;
    QTest::newRow("just below the half") << 2.15 << 2.1;
    QTest::newRow("just below, negative") << -2.15 << -2.1;
    QTest::newRow("0.05 lies above the half") << 0.05 << 0.1;
    // The same trap as 2.15: 0.15 x 10 gives exactly 1.5 in double arithmetic, though the double
    // of 0.15 is slightly less than 0.15.
    QTest::newRow("0.15 lies below the half") << 0.15 << 0.1;
    QTest::newRow("0.25") << 0.25 << 0.3;
    QTest::newRow("already tenths") << 10.2 << 10.2;
    QTest::newRow("tiny") << 1e-300 << 0.0;
    // 2^53 + 1 has no double of its own, so both literals become the same neighbouring whole
    // number. Doubles this large have no tenths and must come back unchanged.
    QTest::newRow("whole and huge") << 9007199254740993.0 << 9007199254740993.0;
}

void TestQM3140::tenthsAreDecidedOnTheExactDouble()
{
    QFETCH(double, value);
    QFETCH(double, tenths);
    // QCOMPARE allows doubles a small relative difference. Against 0.0 that allowance is nothing,
    // so the "tiny" row needs a true zero.
    QCOMPARE(qm3140::roundToTenths(value), tenths);
}

void TestQM3140::enterWithCtlUncheckedSendsNothing()
{
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    board->clearLog();
    w.lineEdit->setText(QStringLiteral("6"));
    // Enter is ignored while CTL is off; the voltage just waits in the field.
    QTest::keyClick(w.lineEdit, Qt::Key_Return);
    QCOMPARE(board->received(), QByteArray());

    // Checking CTL sends the PWM for the text as it is now.
    w.lineEdit->setText(QStringLiteral("12"));
    w.checkBox_3->click();
    QCOMPARE(board->received(), pwm(100));

    board->clearLog();
    // The second click unchecks CTL. The window then drives the pin high with a plain G command,
    // which also ends the PWM in the firmware.
    w.checkBox_3->click();
    QCOMPARE(board->received(), QByteArray("G3\n1\n1\n"));
    const sim::PinState ctl = board->firmware<sim::InterfaceFirmware>()->pin(3);
    QVERIFY(!ctl.pwmRunning && ctl.level);
}

void TestQM3140::pinSwitches_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("on");
    QTest::addColumn<QByteArray>("off");
    // Pins 4 and 2 were made outputs by the start-up set-up, so these two switches need just the
    // level command.
    QTest::newRow("F/R") << "checkBox_4" << QByteArray("G4\n1\n1\n") << QByteArray("G4\n0\n1\n");
    QTest::newRow("DPL") << "checkBox_5" << QByteArray("G2\n1\n1\n") << QByteArray("G2\n0\n1\n");
    // The supply goes low before its pin is released.
    QTest::newRow("ADP1 supply") << "checkBox_6" << QByteArray("F14\n0\nG14\n1\n1\n")
                                 << QByteArray("G14\n0\n1\nF14\n1\n");
}

void TestQM3140::pinSwitches()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, on);
    QFETCH(QByteArray, off);
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    // Looked up by object name, so the names in the data rows must match those in the form.
    auto *check = w.findChild<QCheckBox *>(box);
    board->clearLog();
    check->click();
    QCOMPARE(board->received(), on);
    board->clearLog();
    check->click();
    QCOMPARE(board->received(), off);
}

// The text is count x 5 / 1023 with one decimal, kept even when it is zero: 512 gives 2.502 and
// shows "2.5", 100 gives 0.4888 and shows "0.5".
void TestQM3140::adp1ReadingShowsVolts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full scale") << 1023 << "5.0";
    QTest::newRow("mid scale") << 512 << "2.5";
    QTest::newRow("zero") << 0 << "0.0";
    QTest::newRow("0.4888 V") << 100 << "0.5";
    QTest::newRow("1.2317 V") << 252 << "1.2";
}

void TestQM3140::adp1ReadingShowsVolts()
{
    QFETCH(int, count);
    QFETCH(QString, shown);
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    setAdp1Count(*board, count);
    board->clearLog();
    // ADP1() sends the request and waits for the reply itself, so the label can be checked right
    // after the call. The timer must be running when it returns, or the poll would stop after one
    // reading.
    w.ADP1();
    QCOMPARE(board->received(), QByteArray("H15\n"));
    QCOMPARE(w.label_2->text(), shown);
    QVERIFY(w.Timer->isActive());
}

void TestQM3140::badReplyKeepsTheReading_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent") << "silent";
    QTest::newRow("garbled") << "garbled";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("out of range") << "range";
}

void TestQM3140::badReplyKeepsTheReading()
{
    QFETCH(QString, fault);
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    setAdp1Count(*board, 512);
    w.ADP1();
    QCOMPARE(w.label_2->text(), QStringLiteral("2.5"));

    // The input moves to full scale before the fault, so a reply taken by mistake would change the
    // label from 2.5.
    setAdp1Count(*board, 1023);
    if (fault == QLatin1String("silent"))
        board->setSilent(true);
    else if (fault == QLatin1String("garbled"))
        board->garbleNextReply();
    else if (fault == QLatin1String("cut"))
        board->cutNextReply();
    else {
        // No 10-bit conversion gives this; it is a line that lost its separator.
        board->setSilent(true);
        board->sendUnprompted("10231023\r\n");
    }
    board->clearLog();
    w.ADP1();
    // Exactly one request: a bad reply is not asked for again within the same call.
    QCOMPARE(board->received(), QByteArray("H15\n"));
    QCOMPARE(w.label_2->text(), QStringLiteral("2.5"));
    QVERIFY(w.Timer->isActive());

    // The poll goes on and shows the next good reply.
    board->setSilent(false);
    setAdp1Count(*board, 1023);
    // No call of ADP1() here. The wait runs the event loop, so the new value can arrive by the
    // poll timer alone.
    QTRY_COMPARE(w.label_2->text(), QStringLiteral("5.0"));
}

void TestQM3140::pollRunsByItself()
{
    Bench bench;
    auto board = bench.addBoard();
    QM3140_top w;
    setAdp1Count(*board, 512);
    QTRY_COMPARE(w.label_2->text(), QStringLiteral("2.5"));
    // Two requests show that the timer repeats and did not just fire once.
    QTRY_VERIFY(board->commandTexts().count(QStringLiteral("H 15")) >= 2);
}

// Follows the simulated chip through its states. The readings with the supply on fit 0.5 V plus 4
// V times the duty: 0.5 standing, 2.5 at 50 % and 4.5 at 100 %.
void TestQM3140::demoBoardFollowsSupplyAndSpeed()
{
    Bench bench;
    auto board = bench.addBoard();
    sim::installChipModel(*board, QStringLiteral("QM3140"));
    QM3140_top w;
    w.ADP1();
    QCOMPARE(w.label_2->text(), QStringLiteral("0.0"));

    w.checkBox_6->click(); // supply on, the fan stands
    w.ADP1();
    QCOMPARE(w.label_2->text(), QStringLiteral("0.5"));

    w.lineEdit->setText(QStringLiteral("6"));
    w.checkBox_3->click();
    w.ADP1();
    QCOMPARE(w.label_2->text(), QStringLiteral("2.5"));

    w.lineEdit->setText(QStringLiteral("12"));
    // CTL is already checked, so Enter is the way to send the new duty without switching the
    // output off first.
    QTest::keyClick(w.lineEdit, Qt::Key_Return);
    w.ADP1();
    QCOMPARE(w.label_2->text(), QStringLiteral("4.5"));

    w.checkBox_6->click(); // supply off
    // CTL is still checked at 12 V, so the reading falls to zero because of the supply alone.
    w.ADP1();
    QCOMPARE(w.label_2->text(), QStringLiteral("0.0"));
}

void TestQM3140::closeEndsThePoll()
{
    Bench bench;
    auto board = bench.addBoard();
    // On the heap because the window deletes itself after closing; the QPointer turns null when
    // that has happened.
    QPointer<QM3140_top> w = new QM3140_top;
    QVERIFY(w->close());
    // The port must be free as soon as close() returns, before the window object is gone.
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
    board->clearLog();
    QTRY_VERIFY(w.isNull());
    // Three poll periods give a surviving timer time to write to the board or take the port again,
    // which the two checks below would catch.
    QTest::qWait(3 * Timing::current().ms(qm3140::kAnalogPoll));
    QCOMPARE(board->received(), QByteArray());
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

// Everything switched on, then File > Connect: the board restarts when its
// port opens (a fresh board on the same port), so the window puts its
// controls back and the board gets the start-up set-up again.
void TestQM3140::fileConnectPutsWindowAndBoardBackToStartUp()
{
    Bench bench;
    bench.addBoard();
    QM3140_top w;
    // Puts every switch away from its start-up state, so the checks below can tell a reset from a
    // control that was never touched.
    for (QCheckBox *box : {w.checkBox_3, w.checkBox_4, w.checkBox_5, w.checkBox_6})
        box->click();
    w.lineEdit->setText(QStringLiteral("6"));
    QTest::keyClick(w.lineEdit, Qt::Key_Return);

    // A second board on the same port name stands for the restarted one; its log starts empty.
    auto restarted = bench.addBoard();
    w.actionConnect->trigger();
    // Equality also proves that unchecking the boxes sent the new board no switch commands of
    // their own.
    QCOMPARE(restarted->received(), "A" + kStartUp);
    for (QCheckBox *box : {w.checkBox_3, w.checkBox_4, w.checkBox_5, w.checkBox_6})
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QCOMPARE(w.lineEdit->text(), QStringLiteral("0"));
    QCOMPARE(w.label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QVERIFY(w.Timer->isActive());

    // The board now holds what the unchecked controls say.
    const auto pin = [&](int n) {
        return restarted->firmware<sim::InterfaceFirmware>()->pin(n);
    };
    QVERIFY(pin(3).mode == sim::PinMode::Output && pin(3).level && !pin(3).pwmRunning);
    for (int n : {2, 4, 14})
        QVERIFY2(pin(n).mode == sim::PinMode::Output && !pin(n).level,
                 qPrintable(QString::number(n)));
    QCOMPARE(pin(15).mode, sim::PinMode::Input);
}

// Unplugged and plugged in again while the dialog is up: the reset at the
// loss went nowhere, so the board found again gets the set-up once it is
// connected.
void TestQM3140::boardFoundAgainAfterALossGetsTheSetUp()
{
    Bench bench;
    bench.addBoard();
    QM3140_top w;
    w.checkBox_5->click();
    w.checkBox_6->click();
    std::shared_ptr<sim::VirtualBoard> replugged;
    // The answer is laid down before the loss, since the question comes up while the test is
    // waiting. The callback then brings the board back while that question is open.
    bench.answer({ConnectionChoice::Retry});
    bench.whileAsking([&] {
        replugged = bench.addBoard();
        bench.hub.reappear(QStringLiteral("ttyACM0"));
    });
    // Created before the port vanishes, so the signal cannot slip past the wait.
    QSignalSpy disconnected(w.port, &Connect::Disconnected);
    bench.hub.vanish(QStringLiteral("ttyACM0"));
    QVERIFY(disconnected.wait(5000));
    // The boxes are cleared at the loss itself, not at the later reconnect.
    QVERIFY(!w.checkBox_5->isChecked() && !w.checkBox_6->isChecked());
    QTRY_COMPARE(w.label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QVERIFY(replugged);
    // The poll may have asked for ADP1 before the set-up came.
    QByteArray heard = replugged->received();
    // The number of early polls depends on timing, so they are taken out before the exact
    // comparison.
    heard.replace("H15\n", "");
    QCOMPARE(heard, "A" + kStartUp);
    QCOMPARE(bench.questions().size(), 1);
}

// The board is unplugged and another device gets its port name: the poll's
// next write reopens the name, the device there fails the handshake, and
// the window says the board is lost instead of polling a stranger.
void TestQM3140::anotherDeviceInTheBoardsPlaceHearsOnlyTheHandshake()
{
    Bench bench;
    bench.addBoard();
    QM3140_top w;
    // The first board must be connected before the swap, or the window would meet the other device
    // at start-up instead of after a loss.
    QTRY_COMPARE(w.label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    auto stranger = std::make_shared<sim::VirtualBoard>();
    // An identification the window does not accept, which makes the handshake fail although the
    // port opens and answers.
    stranger->firmware<sim::InterfaceFirmware>()->setIdentificationReply(
        "Korvane interface board 11111\r\n");
    bench.hub.addPort(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"), QString(),
                      stranger);
    bench.hub.vanish(QStringLiteral("ttyACM0"));
    bench.hub.reappear(QStringLiteral("ttyACM0"));

    QTRY_VERIFY(!bench.questions().isEmpty());
    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected...."));
    // Waits for several poll periods so that a poll still running would show up as H15 after the
    // single "A".
    QTest::qWait(5 * Timing::current().ms(qm3140::kAnalogPoll));
    QCOMPARE(stranger->received(), QByteArray("A"));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestQM3140)
#include "test_qm3140.moc"
