/*
 * Drives the QS8620 window against a simulated board and stepper chip, then compares the exact
 * bytes the board received, the cells shown and the registers the chip ends up with. A Rig brings
 * up window, board and chip together; a test then usually clears the board's log to drop the
 * start-up bytes, works a control and compares. The start-up test builds the window itself to see
 * the bytes from the first one on. File dialogs answer with a path preset just before the click.
 * The register table and the bit-field table number their rows separately, so a row constant
 * belongs to one of them.
 */
#include "constants.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "qs8620_tables.h"
#include "registerfilechecks.h"
#include "stepperrig.h"
#include "tablechecks.h"
#include "top_QS8620.h"

#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Chip = sim::StepperModel::Chip;

// Ties the shared rig to this window class and this chip model, so a test reaches the window as w,
// the chip as chip and the board's traffic as board.
struct Rig : StepperRig<QS8620_top>
{
    Rig() : StepperRig(Chip::QS8620) { }
};

// The bytes expected after the handshake letter, in exact order: SPI set-up, pin directions, and
// pin 3 prepared for PWM by "I3". "F3" appears twice and both count, because the comparison is
// byte for byte.
const QByteArray kSetUp = "B3\n1\n0\nF10\n0\nF3\n0\nI3\nF5\n0\nF4\n0\nF3\n0\n";

// Register addresses in table order.
const QVector<int> kAddresses {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x14, 0x08,
                               0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x1E, 0x1F};
// Index of 0x14 in kAddresses, and the last register row with a write button; the rows after it
// can only be read.
constexpr int kCR4ARow = 7;
// A row of the bit-field table, not of the register table: the last of the five CR1 rows.
constexpr int kThresholdRow = 4;

} // namespace

class TestQS8620 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void form();
    void startUpSendsTheSetUpAtOnce();
    void onlyTheCr1RowsCarryAnEditor();

    void garbledReplyLineKeepsTheCell_data();
    void garbledReplyLineKeepsTheCell();
    void choiceInACr1RowIsFiveTransfers_data();
    void choiceInACr1RowIsFiveTransfers();
    void rowsKeepTheirDisplayAfterReadAllAndLoad();
    void readAllReadsEveryRegister();
    void writeAllNeverLetsCr4aLandInCr4();
    void cr4aWriteIsRefused();
    void registerFileRoundTrip();
    void loadRefusesBadFiles_data();
    void loadRefusesBadFiles();

    void clockAndPins_data();
    void clockAndPins();
    void pulseGenerator_data();
    void pulseGenerator();

    void sweepWaitsItsSettleTimeAndReadsSr4();
};

void TestQS8620::initTestCase()
{
    // Runs once before the first test, whereas init() runs before each test function and each data
    // row.
    installFastTiming();
}

void TestQS8620::init()
{
    // Clears the preset answers, so a path left by one test cannot reach a file dialog opened in
    // the next.
    filedialogs::presetAnswers({});
}

void TestQS8620::form()
{
    Rig rig;
    QS8620_top *w = rig.w;
    QCOMPARE(w->windowTitle(), QStringLiteral("QS8620"));
    QCOMPARE(w->size(), QSize(770, 596));
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(centralLayout(*w),
             QStringList({"Hardware Control", "Register Control", "Preset Actions",
                          "label_21=Disconnected........."}));
    QCOMPARE(w->groupBox_2->title(), QStringLiteral("Pulse Generator"));
    // Qt passes a bold font on from a parent widget to its children unless they set their own
    // weight, so the check box is tested apart from the group title.
    QVERIFY(w->groupBox_2->font().bold() && !w->checkBox_6->font().bold());
    QCOMPARE(w->lineEdit->text(), QStringLiteral("500"));
    QCOMPARE(w->lineEdit_2->text(), QStringLiteral("500"));
    QCOMPARE(w->lineEdit_3->text(), QStringLiteral("5"));
    QCOMPARE(w->label_5->text(), QStringLiteral("Number\nof Pulses:"));
    for (QLineEdit *edit : {w->lineEdit, w->lineEdit_2, w->lineEdit_3})
        QCOMPARE(edit->maximumWidth(), 70);
    for (QCheckBox *box : {w->checkBox_3, w->checkBox_4, w->checkBox_5, w->checkBox_6})
        QVERIFY(!box->isChecked());
    QCOMPARE(w->checkBox_6->text(), QStringLiteral("NXT\n(Clock Enable)"));
    QCOMPARE(w->tabWidget->currentIndex(), 0);
    QCOMPARE(w->tabWidget->tabText(1), QStringLiteral("Abstract Register Map View - WIP"));
    QCOMPARE(menuLayout(*w), kStandardMenuLayout);

    QTableWidget *table = rig.registers();
    QCOMPARE(table->rowCount(), 18);
    for (int row = 0; row < 18; ++row) {
        // Compared as numbers because the cells drop leading zeros: row 12 shows 0xC, not 0x0C.
        QCOMPARE(protocol::parseHex(cellText(table, row, 0)), quint32(kAddresses[row]));
        // CR4A keeps its write button although a click on it is refused; only the rows below have
        // none.
        QCOMPARE(w->registers()->writeButton(table, row) != nullptr, row <= kCR4ARow);
        QCOMPARE(w->registers()->readButton(table, row)->text(), QStringLiteral("R"));
    }
    QCOMPARE(cellText(table, 12, 0), QStringLiteral("0xC"));
    QCOMPARE(cellText(table, kCR4ARow, 1), QStringLiteral("CR4A"));
}

void TestQS8620::startUpSendsTheSetUpAtOnce()
{
    // The board has to exist before the window is built, since the window sends its set-up while
    // it is being constructed. The capture starts before the window for the same reason.
    Bench bench;
    auto board = bench.addBoard();
    StdoutCapture out;
    QS8620_top w;
    QCOMPARE(board->received(), "A" + kSetUp);
    QCOMPARE(console(out), QStringLiteral("SPI Init Successful\n"));
    // No poll: nothing more goes out while the window waits.
    board->clearLog();
    // Waiting runs the event loop, so a timer that polled the board would get its chance to send
    // here.
    QTest::qWait(30);
    QCOMPARE(board->received(), QByteArray());
}

// Rows 0 to 4 edit CR1; rows 5 to 76 show their caption only.
void TestQS8620::onlyTheCr1RowsCarryAnEditor()
{
    // The description is checked on its own first, so that a wrong table entry shows up as such
    // and not as a puzzling widget mismatch further down.
    const stepper::Description d = qs8620::description();
    QCOMPARE(tablechecks::registerListProblems(d.Register_Map), QStringList());
    QCOMPARE(tablechecks::fieldTableProblems({d.fields}, d.Register_Map,
                                             BitFieldEditor::Variant::SingleTable),
             QStringList());
    Rig rig;
    QTableWidget *t = rig.fields();
    QCOMPARE(t->rowCount(), 77);
    QCOMPARE(t->columnWidth(1), 100);
    for (int row = 0; row < 77; ++row) {
        const bool editable = row <= kThresholdRow;
        QCOMPARE(rig.combo(row) != nullptr, editable);
        QCOMPARE(cellText(t, row, 1).startsWith("CR1["), editable);
        if (editable)
            QCOMPARE(t->item(row, 1)->foreground().color() == QColor(0, 0, 255), false);
    }
    QCOMPARE(t->verticalHeaderItem(5)->text(), QStringLiteral("Hold Mode IMax"));
    QCOMPARE(t->verticalHeaderItem(49)->text(), QStringLiteral("BEMF Value"));
    QCOMPARE(t->verticalHeaderItem(76)->text(), QStringLiteral("YN to VCC SHORT"));
    QCOMPARE(itemTexts(rig.combo(1)), QStringList({"Active HIGH", "Active LOW"}));
    // Option n stands for n x 0.48 V, so option 5 is 2.4 V and option 14 is 6.72 V. The fifteen
    // options cover codes 0 to 14; code 15 has none.
    const QStringList thresholds = itemTexts(rig.combo(kThresholdRow));
    QCOMPARE(thresholds,
             QStringList({"Disable", "0.48V", "0.96V", "1.44V", "1.92V", "2.4V", "2.88V", "3.36V",
                          "3.84V", "4.32V", "4.8V", "5.28V", "5.76V", "6.24V", "6.72V"}));
}

void TestQS8620::garbledReplyLineKeepsTheCell_data()
{
    garbledLineRows();
}

void TestQS8620::garbledReplyLineKeepsTheCell()
{
    Rig rig;
    rig.readWithGarbledLine(kCR4ARow, 0x14, 0x5a);
}

void TestQS8620::choiceInACr1RowIsFiveTransfers_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("written");
    // Option 1 of row 0 sets bit 7 and leaves the rest: 0x10 becomes 0x90.
    QTest::newRow("reverse") << 0 << 1 << 0x10 << 0x90;
    // The threshold sits in the low four bits: code 5 turns 0x1f into 0x15 and the upper half
    // stays 1.
    QTest::newRow("threshold 2.4V") << kThresholdRow << 5 << 0x1f << 0x15;
    // The option already shown is written again.
    QTest::newRow("option already shown") << 2 << 0 << 0x10 << 0x10;
}

void TestQS8620::choiceInACr1RowIsFiveTransfers()
{
    QFETCH(int, row);
    QFETCH(int, option);
    QFETCH(int, before);
    QFETCH(int, written);
    Rig rig;
    // Set in the chip behind the window's back. The chip starts with 0x10, so the threshold case
    // with 0x1f shows that the window builds on the value it reads at that moment.
    rig.chip->setRegisterValue(0x01, quint8(before));
    rig.w->tabWidget->setCurrentIndex(1);
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.board->clearLog();
    StdoutCapture quiet;
    choose(rig.combo(row), option);
    // Two reads fetch the present value so that the other fields' bits survive, one frame writes
    // the merged value, and two more reads bring back what the chip now holds.
    QCOMPARE(rig.board->received(), readTwice(1) + writeFrame(1, written) + readTwice(1));
    QCOMPARE(int(rig.chip->registerValue(0x01)), written);
    QCOMPARE(rig.data(0), QStringLiteral("0x") + QString::number(written, 16));
    QCOMPARE(rig.combo(row)->currentIndex(), option);
    // Padded to eight digits: 0x15 is 10101 in binary and has to show as 00010101.
    QCOMPARE(rig.registerBits(row), QString::number(written, 2).rightJustified(8, '0'));
}

// Nothing refreshes the view from the register table.
void TestQS8620::rowsKeepTheirDisplayAfterReadAllAndLoad()
{
    Rig rig;
    rig.chip->setRegisterValue(0x01, 0x9f); // reverse, code 15: no threshold option
    {
        StdoutCapture quiet;
        rig.w->pushButton_3->click();
    }
    QCOMPARE(rig.data(0), QStringLiteral("0x9f"));
    // A view that followed the register table would show option 1 in row 0 after 0x9f. The empty
    // bit texts show that no row was filled in at all.
    for (int row = 0; row <= kThresholdRow; ++row) {
        QCOMPARE(rig.combo(row)->currentIndex(), 0);
        QCOMPARE(rig.registerBits(row), QString());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    // One data row is enough for a load; the file need not list all 18 registers. Its 0x80 has the
    // direction bit set, yet row 0 goes on showing Forward below.
    writeFile(path, "Address,Register Name,Data\r\n0x01,CR1,0x80\r\n");
    filedialogs::presetAnswers({path});
    rig.w->pushButton_5->click();
    QCOMPARE(rig.data(0), QStringLiteral("0x80"));
    QCOMPARE(rig.combo(0)->currentText(), QStringLiteral("Forward"));
}

void TestQS8620::readAllReadsEveryRegister()
{
    Rig rig;
    rig.board->clearLog();
    {
        StdoutCapture quiet;
        rig.w->pushButton_3->click();
    }
    QByteArray reads;
    for (int address : kAddresses)
        reads += readTwice(address);
    QCOMPARE(rig.board->received(), reads);
    // Two frames spelled out, so that the check does not rest on readTwice() alone. A read sends
    // the plain address in decimal: 0x14 goes out as 20 and 0x0C as 12.
    QVERIFY(reads.contains("E1\n10\n20\n0\n") && reads.contains("E1\n10\n12\n0\n"));
    QCOMPARE(rig.data(0), QStringLiteral("0x10"));
}

// CR4A's write address 0x14 x 16 = 320 does not fit the byte the board shifts
// out; its low byte, 64, would write CR4. Write All writes CR1 to CR7 and
// says why CR4A was left out.
void TestQS8620::writeAllNeverLetsCr4aLandInCr4()
{
    Rig rig;
    // Gives each row its own value: CR1 gets 11, CR4 gets 44 and CR4A gets 88, all hexadecimal. If
    // CR4A's write landed in CR4, that register would end with 0x88 instead of 0x44.
    for (int row = 0; row <= kCR4ARow; ++row)
        rig.type(row, QString::number(0x11 * (row + 1), 16));
    rig.board->clearLog();
    StdoutCapture out;
    rig.w->pushButton_4->click();
    QByteArray writes;
    // Stops before CR4A. Each register is read back twice right after its own write, before the
    // next one is written.
    for (int row = 0; row < kCR4ARow; ++row)
        writes += writeFrame(kAddresses[row], 0x11 * (row + 1)) + readTwice(kAddresses[row]);
    QCOMPARE(rig.board->received(), writes);
    QCOMPARE(int(rig.chip->registerValue(sim::StepperModel::CR4)), 0x44);
    QCOMPARE(int(rig.chip->registerValue(sim::StepperModel::CR4A)), 0);
    // The typed value stays in the cell, since nothing was written and nothing read back.
    QCOMPARE(rig.data(kCR4ARow), QStringLiteral("88"));
    QVERIFY(rig.w->statusBar()->currentMessage().startsWith(
        QStringLiteral("CR4A is not written: its write address 0x14 x 16 = 320 does not fit")));
    QVERIFY(console(out).contains("CR4A is not written"));
}

void TestQS8620::cr4aWriteIsRefused()
{
    Rig rig;
    QPushButton *write = rig.w->registers()->writeButton(rig.registers(), kCR4ARow);
    QVERIFY(write->toolTip().contains("320"));
    rig.type(kCR4ARow, QStringLiteral("0x5a"));
    rig.board->clearLog();
    StdoutCapture quiet;
    write->click();
    QCOMPARE(rig.board->received(), QByteArray());
    // A write that got through would have left 0x5a in CR4.
    QCOMPARE(int(rig.chip->registerValue(sim::StepperModel::CR4)), 0);
    // Reading it is no problem: its address fits.
    rig.pressRead(kCR4ARow);
    // The log was last cleared before the write click, so these two reads being all there is also
    // rules out a late write.
    QCOMPARE(rig.board->received(), readTwice(0x14));
}

void TestQS8620::registerFileRoundTrip()
{
    Rig rig;
    QStringList values;
    for (int row = 0; row < 18; ++row) {
        // Steps of 13 give each row a value of its own that still fits a byte: row 7 holds 0x5b,
        // row 8 holds 0x68 and row 17, the last, 0xdd.
        values << QStringLiteral("0x") + QString::number(row * 13, 16);
        rig.type(row, values.last());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("qs8620.csv");
    filedialogs::presetAnswers({path});
    rig.w->pushButton_6->click();
    const QByteArray saved = fileBytes(path);
    // One line end for the heading and one for each of the 18 rows, the last row included.
    QCOMPARE(saved.count("\r\n"), 19);
    QVERIFY(saved.contains("\r\n0x14,CR4A,0x5b\r\n0x08,SR1,0x68\r\n"));
    QVERIFY(saved.contains("\r\n0xC,SR5,0x9c\r\n"));
    // Overwrites the cells, so that the values compared below can only come from the file.
    for (int row = 0; row < 18; ++row)
        rig.type(row, QStringLiteral("0"));
    rig.board->clearLog();
    filedialogs::presetAnswers({path});
    rig.w->pushButton_5->click();
    QCOMPARE(rig.dataTexts(), values);
    // Loading fills the table only; the chip changes when a write button is pressed.
    QCOMPARE(rig.board->received(), QByteArray());
}

void TestQS8620::clockAndPins_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("NXT on") << "nxt" << clock(500);
    // The second click stops the clock and drives pin 3 low, as level 0 with polarity 1 does.
    QTest::newRow("NXT off") << "nxt nxt" << clock(500) + "G3\n0\n1\n";
    QTest::newRow("frequency edit, NXT off") << "edit" << QByteArray();
    // The second clock command follows from the edit alone; the box is not clicked again.
    QTest::newRow("frequency edit, NXT on") << "nxt edit" << clock(500) + clock(1500);
    QTest::newRow("DIR") << "dir dir" << QByteArray("G5\n1\n1\nG5\n0\n1\n");
    QTest::newRow("RHB") << "rhb" << QByteArray("G4\n1\n1\n");
}

void TestQS8620::clockAndPins()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, sent);
    Rig rig;
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.board->clearLog();
    // An action is a list of steps separated by spaces and taken in order: "nxt edit" starts the
    // clock at 500 Hz, then types 1500.
    for (const QString &step : action.split(' ')) {
        if (step == "nxt")
            rig.w->checkBox_3->click();
        else if (step == "dir")
            rig.w->checkBox_4->click();
        else if (step == "rhb")
            rig.w->checkBox_5->click();
        else if (step == "edit")
            typeInto(rig.w->lineEdit, QStringLiteral("1500"));
    }
    QCOMPARE(rig.board->received(), sent);
}

void TestQS8620::pulseGenerator_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("check") << "check" << QByteArray("Q\n3\n500\n5\n");
    // The same bytes as for a single click: unchecking sends nothing.
    QTest::newRow("uncheck") << "check check" << QByteArray("Q\n3\n500\n5\n");
    QTest::newRow("edits while unchecked") << "count freq" << QByteArray();
    QTest::newRow("edit while checked")
        << "check count" << QByteArray("Q\n3\n500\n5\nQ\n3\n500\n12\n");
    QTest::newRow("frequency edit while checked")
        << "check freq" << QByteArray("Q\n3\n500\n5\nQ\n3\n750\n5\n");
    // With the clock already on pin 3, checking the generator sends no burst, so only the clock
    // command is seen.
    QTest::newRow("clock running") << "nxt check" << clock(500);
}

// Checking the pulse generator sends one burst, and an edit of either field
// one more while it is checked; nothing else sends one.
void TestQS8620::pulseGenerator()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, sent);
    Rig rig;
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.board->clearLog();
    StdoutCapture quiet;
    for (const QString &step : action.split(' ')) {
        if (step == "check")
            rig.w->checkBox_6->click();
        else if (step == "nxt")
            rig.w->checkBox_3->click();
        else if (step == "count")
            typeInto(rig.w->lineEdit_3, QStringLiteral("12"));
        else if (step == "freq")
            typeInto(rig.w->lineEdit_2, QStringLiteral("750"));
    }
    QCOMPARE(rig.board->received(), sent);
    // Follows the burst through to the chip, which has to count the five pulses asked for.
    if (action == "check")
        QCOMPARE(rig.chip->pulsesReceived(), 5);
}

// 49 steps of 100 Hz: "K", the settle wait (here 15 ms, measured on the
// board's side between the "K" and the first read), two reads of SR4 whose
// bits 4 to 0 are the code.
void TestQS8620::sweepWaitsItsSettleTimeAndReadsSr4()
{
    constexpr int kSettle = 15;
    // Set before the rig builds the window. It must stay at kSettle, as the stamps below are held
    // against that number.
    Timing::setWait(qs8620::kSweepSettle, kSettle);
    Rig rig;
    rig.w->checkBox_3->setChecked(true);
    // Attached after the clock was switched on, so that its "K" is not counted and "K" number 0
    // belongs to the first sweep step.
    CommandClock stamps;
    stamps.attach(*rig.board);
    rig.board->clearLog();
    QTemporaryDir dir;
    const QString path = dir.filePath("sweep.csv");
    filedialogs::presetAnswers({path});
    // The spy must be there before the trigger. Its wait() runs the event loop that carries the
    // sweep along, and gives up after 30 s.
    QSignalSpy finished(rig.w->sweep(), &MotorSweep::finished);
    {
        StdoutCapture quiet;
        // Despite its name, this action starts the sweep.
        rig.w->actionHelpDoc->trigger();
        QVERIFY(finished.wait(30000));
    }
    QByteArray expected;
    QVector<QPoint> points;
    for (int hz = 100; hz <= 4900; hz += 100) {
        expected += clock(hz) + readTwice(0x0B);
        points << QPoint(hz, sim::StepperModel::bemfCodeAt(Chip::QS8620, hz));
    }
    QCOMPARE(rig.board->received(), expected);
    QCOMPARE(fileBytes(path), sweepCsv(points));
    for (int step = 0; step < 49; ++step) {
        // A step sends one "K" and two "E", so the first read of step n is "E" number 2n: step 3
        // pairs "K" 3 with "E" 6.
        const qint64 settled = stamps.at('E', 2 * step) - stamps.at('K', step);
        QVERIFY2(settled >= kSettle,
                 qPrintable(QStringLiteral("step %1: %2 ms").arg(step).arg(settled)));
    }
    // The expected points come from the chip model itself, so these two checks make sure its curve
    // rises. A flat line would match the file just as well.
    QCOMPARE(points.first().y(), 1);
    QVERIFY(points[30].y() > points[10].y());
}

void TestQS8620::loadRefusesBadFiles_data()
{
    // The saved form has three columns and 18 rows. The two rows named are CR4A, which stands out
    // of address order, and the last one.
    registerfilechecks::addBadFiles(
        {registerfiles::Form::ThreeColumn, 18, {7, "CR4A", 8}, {17, "SR8A", 8}});
}

void TestQS8620::loadRefusesBadFiles()
{
    Rig rig;
    registerfilechecks::checkRefused(rig.w->pushButton_5, {rig.registers()}, *rig.board);
}

QTEST_MAIN(TestQS8620)
#include "test_qs8620.moc"
