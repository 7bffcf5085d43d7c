/*
 * Operates the complementary PWM window through its widgets and compares the exact bytes or
 * commands that reach a virtual board. A test that needs a board adds it to its Bench before
 * building the window, because the window connects and sets its outputs while it is constructed.
 * Clearing the board's log then leaves only what the next click, choice or key press sends. Two
 * command sequences recur: run() for starting a pair and stops() for halting the three pairs, the
 * latter also as raw bytes in kStops. Some tests go on to read the simulated pins, to see that the
 * commands had their effect.
 */
#include "bench.h"
#include "framechecks.h"
#include "timing.h"
#include "top_Comp_PWM_Gen.h"

#include <QAbstractItemView>
#include <QtTest>

namespace {

// The same six commands as stops(), as raw bytes for comparison with received(); the two have to
// be changed together. The pins come pair by pair, and within a pair the last number is 1 for the
// first pin and 0 for the second.
const QByteArray kStops = "G5\n0\n1\nG6\n0\n0\nG9\n0\n1\nG10\n0\n0\nG3\n0\n1\nG11\n0\n0\n";

// Chooses an item the way the user does, through the list's popup, so that
// choosing the item already shown counts as a choice too.
void choose(QComboBox *list, int row)
{
    // Setting the view's index only moves the highlight; Return makes the choice. QComboBox then
    // reports an activation even if the index is the old one, whereas setCurrentIndex() on the box
    // itself would report no change.
    list->showPopup();
    QAbstractItemView *view = list->view();
    view->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
    // A closed popup shows that the key was taken as a choice. A failure here leaves only
    // choose(); the calling test runs on but counts as failed.
    QVERIFY(!view->isVisible());
}

// The handler that was active before dropPopupWarnings(); initTestCase() fills it in. Messages
// that are not dropped go on to it, so Qt Test still logs them.
QtMessageHandler g_testHandler = nullptr;

// The offscreen platform warns that it cannot raise a popup or grab the
// keyboard for it, as often as it pleases; that says nothing about the window.
void dropPopupWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Both conditions have to hold, so a warning with any other text still shows up in the test
    // log.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    g_testHandler(type, context, message);
}

// The commands that start one pair, in the order they are sent. run(5, 6, 1, "50") gives L 5 1, L
// 6 1, J 6, M 5 50, M 6 50: the code goes to both pins, J only to the second, then the duty to
// both. The duty is text because the window passes it on as typed.
QStringList run(int first, int second, int code, const QString &duty)
{
    return {QStringLiteral("L %1 %2").arg(first).arg(code),
            QStringLiteral("L %1 %2").arg(second).arg(code), QStringLiteral("J %1").arg(second),
            QStringLiteral("M %1 %2").arg(first).arg(duty),
            QStringLiteral("M %1 %2").arg(second).arg(duty)};
}

QStringList stops()
{
    return {"G 5 0 1", "G 6 0 0", "G 9 0 1", "G 10 0 0", "G 3 0 1", "G 11 0 0"};
}

} // namespace

class TestCompPwmGen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void form();
    void helpEntriesOpenTemplateDocuments_data();
    void helpEntriesOpenTemplateDocuments();
    void startUpSetsSixOutputs();

    void defaultsRunD5AndD6();
    void pairAndFrequencyChosenWhileStopped_data();
    void pairAndFrequencyChosenWhileStopped();
    void secondPairStartsAndFirstKeepsRunning();
    void frequency61WhileRunning();
    void choosingTheShownItemSendsAgain();
    void dutyGoesAsTyped_data();
    void dutyGoesAsTyped();
    void enterWhileStoppedSendsStopsAgain();

    void fileConnectPutsWindowAndBoardBackToStartUp();
};

void TestCompPwmGen::initTestCase()
{
    // Runs once before the tests. The timing and the message handler are the only state the tests
    // share; each builds its own bench and window.
    installFastTiming();
    g_testHandler = qInstallMessageHandler(dropPopupWarnings);
}

void TestCompPwmGen::form()
{
    // No board is added to this bench, so the window comes up unconnected and only its start-up
    // look is checked.
    Bench bench;
    Comp_PWM_Gen_top w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Comp_PWM_Gen"));
    QCOMPARE(w.size(), QSize(400, 198));
    QCOMPARE(w.port->board(), QStringLiteral("Motor Driver"));
    QVERIFY(w.font().bold());
    QCOMPARE(w.font().pointSize(), 10);

    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected........."));
    QVERIFY(w.label_21->font().bold() && w.label_21->font().italic());
    QCOMPARE(w.label_21->font().pointSize(), 12);

    QCOMPARE(w.checkBox->text(), QStringLiteral("PWM"));
    QVERIFY(!w.checkBox->isChecked());
    QCOMPARE(w.label->text(), QStringLiteral("Complementary O/P Pins: "));
    QCOMPARE(w.label_2->text(), QStringLiteral("Frequency (Hz): "));
    QCOMPARE(w.label_3->text(), QStringLiteral("DutyCycle: "));
    QCOMPARE(w.lineEdit->text(), QStringLiteral("50"));
    // The order of the items matters as much as their texts: the row picks the pins, and the
    // frequency row plus 1 is the code sent.
    QStringList pairs, frequencies;
    for (int i = 0; i < w.comboBox_2->count(); ++i)
        pairs << w.comboBox_2->itemText(i);
    for (int i = 0; i < w.comboBox->count(); ++i)
        frequencies << w.comboBox->itemText(i);
    QCOMPARE(pairs, QStringList({"(D5, D6)", "(D9, D10)", "(D3, D11)"}));
    QCOMPARE(frequencies, QStringList({"62500", "7812.5", "976.6", "244.1", "61"}));
    QCOMPARE(w.comboBox_2->currentIndex(), 0);
    QCOMPARE(w.comboBox->currentIndex(), 0);

    QCOMPARE(menuLayout(w), kStandardMenuLayout);
}

void TestCompPwmGen::helpEntriesOpenTemplateDocuments_data()
{
    addDocumentRows(QStringLiteral("Template"));
}

void TestCompPwmGen::helpEntriesOpenTemplateDocuments()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Bench bench;
    Comp_PWM_Gen_top w;
    DocumentRecorder documents;
    // Comparing with a list of one path also checks that the entry opens exactly one document.
    QCOMPARE(documents.trigger(w, entry), QStringList {DocumentRecorder::expectedPath(relative)});
}

void TestCompPwmGen::startUpSetsSixOutputs()
{
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    // The leading A is the handshake. After it each pin gets one F command with 0, pair by pair,
    // which the pin states below show as output mode.
    QCOMPARE(board->received(), QByteArray("AF5\n0\nF6\n0\nF9\n0\nF10\n0\nF3\n0\nF11\n0\n"));
    // Only the modes: no pin is driven yet.
    for (int pin : {3, 5, 6, 9, 10, 11}) {
        const sim::PinState p = board->firmware<sim::InterfaceFirmware>()->pin(pin);
        QVERIFY(p.mode == sim::PinMode::Output && !p.level && !p.pwmRunning);
    }
}

void TestCompPwmGen::defaultsRunD5AndD6()
{
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    board->clearLog();
    w.checkBox->click();
    QCOMPARE(board->received(), QByteArray("L5\n1\nL6\n1\nJ6\nM5\n50\nM6\n50\n"));
    auto *firmware = board->firmware<sim::InterfaceFirmware>();
    QCOMPARE(firmware->pin(5).frequencyHz(), 62500.0);
    // At 50 percent an inverted pin is high for as long as a plain one, so this value does not
    // show the inversion; pairAndFrequencyChosenWhileStopped() checks that flag.
    QCOMPARE(firmware->pin(6).highPercent(), 50.0);

    board->clearLog();
    w.checkBox->click();
    QCOMPARE(board->received(), kStops);
    QVERIFY(!firmware->pin(5).pwmRunning && !firmware->pin(5).level);
    // Stopping leaves the two pins at opposite levels: the first low, the second high.
    QVERIFY(!firmware->pin(6).pwmRunning && firmware->pin(6).level);
}

void TestCompPwmGen::pairAndFrequencyChosenWhileStopped_data()
{
    QTest::addColumn<int>("pair");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("code");
    const int pins[][2] = {{5, 6}, {9, 10}, {3, 11}};
    const char *texts[] = {"62500", "7812.5", "976.6", "244.1", "61"};
    // Fifteen rows, three pairs by five frequencies. The row "(D9, D10) at 976.6" has pair 1 and
    // frequency 2 as list positions, pins 9 and 10, and code 3.
    for (int p = 0; p < 3; ++p) {
        for (int f = 0; f < 5; ++f) {
            QTest::addRow("(D%d, D%d) at %s", pins[p][0], pins[p][1], texts[f])
                << p << f << pins[p][0] << pins[p][1] << f + 1;
        }
    }
}

// Each choice while stopped sends the stops again; checking PWM then starts
// the chosen pair at the chosen prescaler code.
void TestCompPwmGen::pairAndFrequencyChosenWhileStopped()
{
    QFETCH(int, pair);
    QFETCH(int, frequency);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, code);
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    board->clearLog();
    choose(w.comboBox_2, pair);
    choose(w.comboBox, frequency);
    w.checkBox->click();
    QCOMPARE(board->commandTexts(), stops() + stops() + run(first, second, code, "50"));
    // J is the only command that goes to the second pin alone, and the flag shows that the board
    // took it as the inversion.
    QVERIFY(board->firmware<sim::InterfaceFirmware>()->pin(second).pwmInverted);
}

// Choosing a pair while PWM runs starts it without any stop command, so four pins run at once.
// Unchecking therefore has to stop the three pairs, not just the one shown.
void TestCompPwmGen::secondPairStartsAndFirstKeepsRunning()
{
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    w.checkBox->click();
    board->clearLog();
    choose(w.comboBox_2, 1);
    QCOMPARE(board->received(), QByteArray("L9\n1\nL10\n1\nJ10\nM9\n50\nM10\n50\n"));
    auto *firmware = board->firmware<sim::InterfaceFirmware>();
    for (int pin : {5, 6, 9, 10})
        QVERIFY2(firmware->pin(pin).pwmRunning, qPrintable(QString::number(pin)));

    board->clearLog();
    w.checkBox->click();
    QCOMPARE(board->received(), kStops);
    for (int pin : {3, 5, 6, 9, 10, 11})
        QVERIFY(!firmware->pin(pin).pwmRunning);
}

void TestCompPwmGen::frequency61WhileRunning()
{
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    w.checkBox->click();
    board->clearLog();
    choose(w.comboBox, 4);
    QCOMPARE(board->received(), QByteArray("L5\n5\nL6\n5\nJ6\nM5\n50\nM6\n50\n"));
    // Item 4 is sent as code 5 and divides 62500 by 1024, which gives 61.03515625; the list shows
    // it as 61.
    QCOMPARE(board->firmware<sim::InterfaceFirmware>()->pin(6).frequencyHz(), 61.03515625);
}

// What choosing the item already shown sends depends on the check box: the stops while PWM is off,
// the full start sequence while it is on.
void TestCompPwmGen::choosingTheShownItemSendsAgain()
{
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    board->clearLog();
    choose(w.comboBox_2, 0);
    QCOMPARE(board->commandTexts(), stops());
    w.checkBox->click();
    board->clearLog();
    choose(w.comboBox, 0);
    choose(w.comboBox_2, 0);
    QCOMPARE(board->commandTexts(), run(5, 6, 1, "50") + run(5, 6, 1, "50"));
}

// The window neither parses nor limits the duty: 12.5, 150 and abc all reach both M commands
// unchanged. Each row also expects the complete start sequence, not the M commands alone.
void TestCompPwmGen::dutyGoesAsTyped_data()
{
    QTest::addColumn<QString>("duty");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("whole") << "75" << QByteArray("L5\n1\nL6\n1\nJ6\nM5\n75\nM6\n75\n");
    QTest::newRow("with decimals")
        << "12.5" << QByteArray("L5\n1\nL6\n1\nJ6\nM5\n12.5\nM6\n12.5\n");
    QTest::newRow("beyond 100") << "150" << QByteArray("L5\n1\nL6\n1\nJ6\nM5\n150\nM6\n150\n");
    QTest::newRow("not a number") << "abc" << QByteArray("L5\n1\nL6\n1\nJ6\nM5\nabc\nM6\nabc\n");
}

void TestCompPwmGen::dutyGoesAsTyped()
{
    QFETCH(QString, duty);
    QFETCH(QByteArray, sent);
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    w.checkBox->click();
    w.lineEdit->setText(duty);
    // Cleared after the text is set, so the bytes compared come from the Return key alone.
    board->clearLog();
    QTest::keyClick(w.lineEdit, Qt::Key_Return);
    QCOMPARE(board->received(), sent);
}

void TestCompPwmGen::enterWhileStoppedSendsStopsAgain()
{
    Bench bench;
    auto board = bench.addBoard();
    Comp_PWM_Gen_top w;
    // PWM is started and stopped once first, so Return is pressed in a window that has already
    // run.
    w.checkBox->click();
    w.checkBox->click();
    board->clearLog();
    QTest::keyClick(w.lineEdit, Qt::Key_Return);
    QCOMPARE(board->received(), kStops);
}

// Running on another pair, then File > Connect: the board restarts when its
// port opens (a fresh board on the same port); the window goes back to its
// start-up state and the board gets the six outputs again.
void TestCompPwmGen::fileConnectPutsWindowAndBoardBackToStartUp()
{
    Bench bench;
    bench.addBoard();
    Comp_PWM_Gen_top w;
    // Check box, pair, frequency and duty are all moved off their start-up values, so a control
    // that the reconnect fails to put back is noticed.
    w.checkBox->click();
    choose(w.comboBox_2, 1);
    choose(w.comboBox, 4);
    w.lineEdit->setText(QStringLiteral("30"));
    QTest::keyClick(w.lineEdit, Qt::Key_Return);

    // Adding a board again on the default port takes the place of the first one; its log starts
    // empty, so the handshake is part of what is compared.
    auto restarted = bench.addBoard();
    w.actionConnect->trigger();
    QCOMPARE(restarted->received(), QByteArray("AF5\n0\nF6\n0\nF9\n0\nF10\n0\nF3\n0\nF11\n0\n"));
    QVERIFY(!w.checkBox->isChecked());
    QCOMPARE(w.comboBox_2->currentIndex(), 0);
    QCOMPARE(w.comboBox->currentIndex(), 0);
    QCOMPARE(w.lineEdit->text(), QStringLiteral("50"));
    QCOMPARE(w.label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    for (int pin : {3, 5, 6, 9, 10, 11}) {
        const sim::PinState p = restarted->firmware<sim::InterfaceFirmware>()->pin(pin);
        QVERIFY2(p.mode == sim::PinMode::Output && !p.level && !p.pwmRunning,
                 qPrintable(QString::number(pin)));
    }
    // Checking PWM again runs the first pair at the start-up choices.
    restarted->clearLog();
    // Shows that the commands follow the restored controls: had the old choices been kept inside
    // the window, pins 9 and 10 with code 5 would be sent.
    w.checkBox->click();
    QCOMPARE(restarted->commandTexts(), run(5, 6, 1, QStringLiteral("50")));
}

// The window needs widgets, so this main creates a QApplication, unlike a test without a GUI.
QTEST_MAIN(TestCompPwmGen)
#include "test_comp_pwm_gen.moc"
