/*
 * Drives the QS8610 window against a simulated board and compares the exact command bytes,
 * register values and widget states that follow. Most tests build a Rig, which connects the board,
 * installs the chip model and opens the window, then clear the board's log so that the comparison
 * covers just the action under test. Faulty replies are produced through the board, while answers
 * to file and message dialogs are prepared beforehand through filedialogs and ModalAnswerer. Waits
 * and prepared file answers are shared between tests: init puts the sweep's settle wait and the
 * answers back, and a test that changes another wait has to restore it itself.
 */
#include "constants.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "modalanswerer.h"
#include "qs8610_tables.h"
#include "registerfilechecks.h"
#include "stepperrig.h"
#include "tablechecks.h"
#include "top_QS8610_v2.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <qwt_plot_curve.h>

using Samples = QMap<int, QString>;

namespace {

using Chip = sim::StepperModel::Chip;

// The base constructor has finished by the time the timer is stopped here, so the handshake and
// the set-up are already in the board's log. A test that compares traffic has to clear the log
// first. Stall_Check starts the timer again, so a test that calls it must stop the timer once
// more.
struct Rig : StepperRig<QS8610_top>
{
    // The stall poll runs only in the tests that ask for it, so that the
    // others see only the commands they cause.
    explicit Rig(bool withChip = true) : StepperRig(Chip::QS8610, withChip) { w->Timer->stop(); }
};

// What the window sends after the handshake, as one command letter with its first argument, then
// the further arguments on lines of their own: B(3, 1, 0), F(10, 0), F(3, 0), I(3), F(2, 0), F(3,
// 0), F(4, 0). The handshake's "A" is left out, so tests of a connection put it in front. The
// comparison is byte for byte, so the order counts.
const QByteArray kSetUp = "B3\n1\n0\nF10\n0\nF3\n0\nI3\nF2\n0\nF3\n0\nF4\n0\n";

// Rows of the bit-field view the tests use.
constexpr int kBridgesRow = 3; // CR1[4:4]
// Shares CR2 with the next row, so a write to one field has to keep the other's four bits. The row
// numbers follow the order of the fields in the description: a field added above shifts those
// below it.
constexpr int kHoldRow = 5; // CR2[7:4]
constexpr int kRunRow = 6; // CR2[3:0]
constexpr int kSlopeRow = 8; // CR3[5:4]
// The field fills its register, so the option's index is the register value: option 25 is 0x19.
constexpr int kStallTimeoutRow = 11; // CR4[7:0]
// A field of a status register, used to show that a choice there writes nothing.
constexpr int kOverCurrentRow = 14; // SR1[5:5]
constexpr int kBemfRow = 26; // SR3[4:0]
constexpr int kDutyRow = 30; // SR4[4:0]

// The end value is included: (2980 - 40) / 20 + 1 gives the 148 steps that the sweep tests count.
QVector<int> sweepFrequencies()
{
    QVector<int> hz;
    for (int f = 40; f <= 2980; f += 20)
        hz << f;
    return hz;
}

} // namespace

// Qt Test runs the slots in the order declared here and pairs a test with its rows by the suffix
// _data. The tests make their own window and board, so a register or widget changed in one does
// not carry over to the next.
class TestQS8610 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void form();
    void helpEntriesOpenTemplateDocuments_data();
    void helpEntriesOpenTemplateDocuments();
    void startUpPausesThenSendsTheSetUp();
    void registerTableFollowsTheAccess();
    void bitFieldRows();
    void optionLists_data();
    void optionLists();

    void readIsTwoFramesWriteIsAddressTimesSixteen();
    void garbledReplyLineKeepsTheCell_data();
    void garbledReplyLineKeepsTheCell();
    void choosingAnOptionWritesTheField_data();
    void choosingAnOptionWritesTheField();
    void choosingAStatusOptionOnlyReads();
    void registerValuesShowInTheRows_data();
    void registerValuesShowInTheRows();
    void readAllAndWriteAll();
    void registerFileRoundTrip();
    void loadRefusesBadFiles_data();
    void loadRefusesBadFiles();

    void clockDirectionAndRunHold_data();
    void clockDirectionAndRunHold();
    void burstCountsPulsesUnlessStalled_data();
    void burstCountsPulsesUnlessStalled();
    void noBurstWhileTheClockRuns();
    void stallPoll_data();
    void stallPoll();
    void stallPollRunsByItself();
    void clearFaultReversesTheDirection_data();
    void clearFaultReversesTheDirection();
    void reconnectPutsControlsBackAndSetsUpAgain();

    void sweepSendsExactlyItsSteps_data();
    void sweepSendsExactlyItsSteps();
    void sweepCancelStopsAfterTheCurrentExchange();
    void sweepEndsAtTheFirstReadWithoutReply();
    void sweepResultsSurviveACancelledSaveDialog();
    void closingDuringTheSweepStopsIt();
    void lostBoardDuringTheSweepAsksOnce_data();
    void lostBoardDuringTheSweepAsksOnce();
    void stallPollRestsWhileTheLinkAsks();
};

// Runs once, before the first window is made. Single waits are then changed on top of this timing
// with Timing::setWait.
void TestQS8610::initTestCase()
{
    installFastTiming();
}

// Runs before each test and, in a test with rows, before each row. The empty list drops answers
// and recorded questions left by an earlier test, on which the checks for zero questions rely. The
// settle wait goes back to 1 because some sweep tests raise it to 20.
void TestQS8610::init()
{
    filedialogs::presetAnswers({});
    Timing::setWait(qs8610::kSweepSettle, 1);
}

void TestQS8610::form()
{
    Rig rig;
    QS8610_top *w = rig.w;
    QCOMPARE(w->windowTitle(), QStringLiteral("QS8610"));
    QCOMPARE(w->size(), QSize(796, 735));
    // The window deletes itself when closed. StepperRig therefore holds it in a QPointer, and its
    // destructor then deletes a null pointer, which does nothing.
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w->port->board(), QStringLiteral("Motor Driver"));

    // The window has already connected in its constructor, yet label_21 is expected to show its
    // opening text still. The connected text is expected after File > Connect or after Retry.
    QCOMPARE(centralLayout(*w),
             QStringList({"Hardware Control", "Register Control", "Preset Actions",
                          "label_21=Disconnected........."}));
    // findChildren also goes down into nested widgets, and the comparison depends on the order in
    // which it returns them. Moving or reordering a group box changes this list.
    QStringList groups;
    for (QGroupBox *group : w->groupBox->findChildren<QGroupBox *>())
        groups << group->title();
    QCOMPARE(groups,
             QStringList(
                 {"Manual Control ONLY", "STALL Detection", "Pulse Generator", "Pulse Counter"}));
    QCOMPARE(w->groupBox_3->font().pointSize(), 11);
    QVERIFY(w->groupBox_3->font().bold());

    QCOMPARE(w->checkBox_3->text(), QStringLiteral("NXT\n(Clock Enable)"));
    // The frequency of the continuous clock, sent as the second argument of the "K" command when
    // NXT is checked.
    QCOMPARE(w->lineEdit->text(), QStringLiteral("2800"));
    QCOMPARE(w->lineEdit->maximumWidth(), 70);
    QCOMPARE(w->checkBox_4->text(), QStringLiteral("DIR"));
    QCOMPARE(w->checkBox_5->text(), QStringLiteral("RHB (Run/Hold)"));
    for (QCheckBox *box : {w->checkBox_3, w->checkBox_4, w->checkBox_5})
        QVERIFY(!box->isChecked());
    QCOMPARE(w->pushButton->text(), QStringLiteral("CLEAR FAULT"));
    QCOMPARE(w->label_6->text(), QStringLiteral("NO FAULT"));
    QCOMPARE(w->label_9->text(), QStringLiteral("DIR = ?"));
    // The frequency of a pulse burst, separate from the clock's. Together with the number of
    // pulses in lineEdit_6 it makes up the burst command, by default "Q", 3, 2800, 32.
    QCOMPARE(w->lineEdit_2->text(), QStringLiteral("2800"));
    QCOMPARE(w->lineEdit_6->text(), QStringLiteral("32"));
    QCOMPARE(w->label_8->text(),
             QStringLiteral("NOTE: To enable Pulse Generator, UNCHECK \"NXT\" checkbox and\nselect "
                            "number of pulses and press \"ENTER\". "));
    // The counter is signed: it goes up with DIR high and down with DIR low, so 32 pulses lead
    // from 0 to 32 or to -32.
    QCOMPARE(w->label_7->text(), QStringLiteral("0"));
    QCOMPARE(w->label_7->frameShape(), QFrame::Panel);
    QCOMPARE(w->label_7->margin(), 3);
    QCOMPARE(w->pushButton_2->text(), QStringLiteral("Reset Counter"));

    QCOMPARE(w->tabWidget->count(), 2);
    QCOMPARE(w->tabWidget->tabText(0), QStringLiteral("RegisterMap"));
    QCOMPARE(w->tabWidget->tabText(1), QStringLiteral("Abstract Register Map View"));
    QCOMPARE(w->tabWidget->currentIndex(), 1);
    QStringList buttons;
    for (QPushButton *button : w->groupBox_7->findChildren<QPushButton *>())
        buttons << button->text();
    QCOMPARE(buttons,
             QStringList({"Read All Registers", "Write All Registers", "Load File", "Save File"}));
    QCOMPARE(menuLayout(*w), kStandardMenuLayout);
    QVERIFY(!w->actionAppNote->isEnabled());
}

void TestQS8610::helpEntriesOpenTemplateDocuments_data()
{
    // In this window actionHelpDoc starts the motor sweep, so the shared rows are asked for with
    // HasOtherUse.
    addDocumentRows(QStringLiteral("Template"), HelpDoc::HasOtherUse);
}

void TestQS8610::helpEntriesOpenTemplateDocuments()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Rig rig;
    DocumentRecorder documents;
    // The comparison with a list of one entry also fails when a second document is opened.
    QCOMPARE(documents.trigger(*rig.w, entry),
             QStringList {DocumentRecorder::expectedPath(relative)});
}

// The handshake, the 0.25 s pause (here 40 ms), then the SPI and pin set-up;
// no register is read and the stall poll is running.
void TestQS8610::startUpPausesThenSendsTheSetUp()
{
    // Set before the window exists, because its constructor does the waiting. The pause has to be
    // long enough to measure with a millisecond clock.
    Timing::setWait(qs8610::kStartPause, 40);
    // Built by hand instead of with Rig: the command clock must listen before the window sends its
    // first command, and Rig would have stopped the timer that is checked below. No chip model is
    // installed, since no register is to be read.
    Bench bench;
    auto board = bench.addBoard();
    CommandClock stamps;
    stamps.attach(*board);
    StdoutCapture out;
    QS8610_top w;
    const QString shown = console(out);
    // init does not touch this wait, so it is shortened again here. It stands before the checks
    // because a failed check leaves the function, and the later tests would then keep the long
    // pause.
    Timing::setWait(qs8610::kStartPause, 2);

    QCOMPARE(board->received(), "A" + kSetUp);
    // CommandClock::at returns -1 for a letter that never came, so a missing "B" fails this check
    // too. With "A" at 1 ms and "B" at 43 ms the difference is 42 and passes.
    QVERIFY2(stamps.at('B') - stamps.at('A') >= 40, qPrintable(QString::number(stamps.at('B'))));
    QCOMPARE(shown, QStringLiteral("SPI Init Successful\n"));
    QVERIFY(w.Timer->isActive());
    QCOMPARE(w.Timer->interval(), Timing::current().ms(qs8610::kStallPoll));
    // The cells still hold the text they were made with. A value that was read would appear
    // without padding, as "0x0".
    for (int row = 0; row < 11; ++row)
        QCOMPARE(w.tableWidget->item(row, 2)->text(), QStringLiteral("0x00"));
    const sim::PinState nxt = board->firmware<sim::InterfaceFirmware>()->pin(3);
    QVERIFY(nxt.mode == sim::PinMode::Output && nxt.timerPrepared);
    QVERIFY(board->firmware<sim::InterfaceFirmware>()->pin(5).mode == sim::PinMode::Input);
}

void TestQS8610::registerTableFollowsTheAccess()
{
    Rig rig;
    QTableWidget *table = rig.registers();
    QCOMPARE(table->rowCount(), 11);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Address", "Register Name", "Data", "Read", "Write"}));
    QStringList rows;
    for (int row = 0; row < 11; ++row) {
        // Rows 0 to 3 are the control registers CR1 to CR4. The other seven are status registers,
        // which get no write button and a blue name.
        const bool control = row < 4;
        rows << cellText(table, row, 0) + " " + cellText(table, row, 1);
        QCOMPARE(rig.w->registers()->readButton(table, row)->text(), QStringLiteral("R"));
        QCOMPARE(rig.w->registers()->readButton(table, row)->objectName(), QString::number(row));
        QPushButton *write = rig.w->registers()->writeButton(table, row);
        QCOMPARE(write != nullptr, control);
        if (write)
            QCOMPARE(write->text(), QStringLiteral("W"));
        QCOMPARE(table->item(row, 0)->flags(), Qt::ItemIsEnabled);
        QCOMPARE(table->item(row, 1)->textAlignment(), int(Qt::AlignCenter));
        // Comparing two truth values checks both directions: a blue control register fails just as
        // a status register in another colour does.
        QCOMPARE(table->item(row, 1)->foreground().color() == QColor(0, 0, 255), !control);
    }
    QCOMPARE(rows,
             QStringList({"0x01 CR1", "0x02 CR2", "0x03 CR3", "0x04 CR4", "0x05 SR1", "0x06 SR2",
                          "0x07 SR3", "0x08 SR4", "0x09 SR5", "0x0A SR6", "0x0B SR7"}));
}

// 47 rows; each register's rows end with the field at bit 0, so a refresh
// reaches them all; status fields are named in blue.
void TestQS8610::bitFieldRows()
{
    // The description is checked as plain data before a window is built from it. The helpers
    // return the problems they find, so a failure prints them instead of a bare false.
    const stepper::Description d = qs8610::description();
    QCOMPARE(tablechecks::registerListProblems(d.Register_Map), QStringList());
    QCOMPARE(tablechecks::fieldTableProblems({d.fields}, d.Register_Map,
                                             BitFieldEditor::Variant::SingleTable),
             QStringList());
    Rig rig;
    QTableWidget *t = rig.fields();
    QCOMPARE(t->rowCount(), 47);
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->columnWidth(1), 100);
    QCOMPARE(t->horizontalHeader()->defaultSectionSize(), 210);
    QStringList captions;
    QString previous;
    int lowBit = 0;
    for (int row = 0; row < 47; ++row) {
        captions << t->verticalHeaderItem(row)->text();
        const QString descriptor = cellText(t, row, 1);
        const QString reg = descriptor.section('[', 0, 0);
        if (reg != previous) {
            // A new register name means that the row before was the last of its register, and that
            // row must have reached bit 0. The very first row has none before it and passes.
            QVERIFY2(previous.isEmpty() || lowBit == 0, qPrintable(descriptor));
            previous = reg;
        }
        // Takes the number after the colon: "CR2[7:4]" gives "4]", and without its last character
        // 4.
        lowBit = descriptor.section(':', 1).chopped(1).toInt();
        QCOMPARE(t->item(row, 1)->foreground().color() == QColor(0, 0, 255), reg.startsWith("SR"));
        QCOMPARE(rig.combo(row)->objectName(), QString::number(row));
        QCOMPARE(rig.combo(row)->currentIndex(), 0);
        QCOMPARE(rig.editor()->registerBits(t, row)->cellCount(), 8);
        // No register has been read yet, so the strip has its eight cells but no text.
        QCOMPARE(rig.registerBits(row), QString());
    }
    // The last register is followed by no other name that would trigger the check in the loop, so
    // it is checked here.
    QCOMPARE(lowBit, 0);
    QCOMPARE(captions.mid(0, 5),
             QStringList({"Direction Control Polarity", "RHB Pin Polarity", "Next Step Generator",
                          "X-Y H-briges Enable", "Stall Detection Threshold"}));
    QCOMPARE(captions.mid(40, 7),
             QStringList({"XN to VCC SHORT", "Parity for SR7", "Coil Y OPEN", "YP to GND SHORT",
                          "YN to GND SHORT", "YP to VCC SHORT", "YN to VCC SHORT"}));
    QCOMPARE(cellText(t, 22, 1), QStringLiteral("SR2[5:0]"));
    QCOMPARE(cellText(t, 37, 1), QStringLiteral("SR6[3:3]")); // SR6 bits 5 and 4 have no row
}

void TestQS8610::optionLists_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<Samples>("samples");
    // A code is worth 0.04 ms: 25 gives 1.0 ms and 255 gives 10.2 ms. Code 0 is shown as a plain
    // "0" without a unit.
    QTest::newRow("Stall Timeout")
        << kStallTimeoutRow << 256 << Samples {{0, "0"},      {1, "0.04ms"},   {3, "0.12ms"},
                                               {25, "1.0ms"}, {250, "10.0ms"}, {255, "10.2ms"}};
    // A code is worth 0.120481927711 mV, shown with twelve significant digits, so code 31 reads
    // 3.73493975904 mV. A change in the way the numbers are formatted shows up here.
    QTest::newRow("BEMF Code") << kBemfRow << 32
                               << Samples {{0, "0.0mV"},
                                           {1, "0.120481927711mV"},
                                           {2, "0.240963855422mV"},
                                           {31, "3.73493975904mV"}};
    // The samples sit on both sides of the places where the text changes: 3 and 4, 16 and 17, 29
    // and 30. Several codes share one text, such as 30 and 31 with "9%", so the text alone does
    // not tell the code.
    QTest::newRow("duty cycle") << kDutyRow << 32
                                << Samples {{0, "0%"},  {3, "0%"},  {4, "1%"},  {16, "4%"},
                                            {17, "5%"}, {29, "8%"}, {30, "9%"}, {31, "9%"}};
    // Twelve options for a four-bit field: the codes 12 to 15 have none, a case that
    // registerValuesShowInTheRows covers with 0xff.
    QTest::newRow("Hold Mode IMax") << kHoldRow << 12 << Samples {{0, "0mA"}, {11, "230mA"}};
    QTest::newRow("Run Mode IMax") << kRunRow << 12 << Samples {{0, "15mA"}, {11, "300mA"}};
    // Three options for a two-bit field, so code 3 has none.
    QTest::newRow("Voltage Slope") << kSlopeRow << 3 << Samples {{2, "270ns/230ns"}};
    QTest::newRow("Stall Detection Threshold") << 4 << 16 << Samples {{0, "Disable"}, {15, "3.0V"}};
    QTest::newRow("Micro-step Position") << 22 << 64 << Samples {{0, "0"}, {63, "63"}};
    QTest::newRow("Rotor Lock") << 18 << 2 << Samples {{1, "Stall Detected"}};
}

void TestQS8610::optionLists()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(Samples, samples);
    Rig rig;
    const QStringList items = itemTexts(rig.combo(row));
    QCOMPARE(items.size(), count);
    // A wrong count has already ended the test above, so the sampled indexes lie within the list.
    for (auto s = samples.cbegin(); s != samples.cend(); ++s)
        QCOMPARE(items[s.key()], s.value());
}

void TestQS8610::readIsTwoFramesWriteIsAddressTimesSixteen()
{
    Rig rig;
    // Puts the value straight into the chip model, so the table still shows the old text until the
    // read.
    rig.chip->setRegisterValue(0x01, 0x3f);
    rig.board->clearLog();
    StdoutCapture out;
    rig.pressRead(0);
    // The value comes with the reply to the second frame, which garbledLineRows calls the value
    // frame, so a read cannot do with one.
    QCOMPARE(rig.board->received(), readTwice(1));
    QCOMPARE(rig.data(0), QStringLiteral("0x3f"));

    // Hexadecimal is accepted without "0x" and in capitals. The write frame carries address 2 * 16
    // = 32 and value 90, and the read that follows turns the cell's text into "0x5a".
    rig.type(1, QStringLiteral("5A"));
    rig.board->clearLog();
    rig.pressWrite(1);
    QCOMPARE(rig.board->received(), writeFrame(2, 0x5a) + readTwice(2));
    QCOMPARE(int(rig.chip->registerValue(0x02)), 0x5a);
    QCOMPARE(rig.data(1), QStringLiteral("0x5a"));
    // The line for the write shows the address as sent, 0x20 for register 2, while the lines for
    // the reads show the plain address.
    QCOMPARE(console(out),
             QStringLiteral("Address: 0x1 \tData Read: 0x3f\n"
                            "Address: 0x20 \tData Written: 0x5a\n"
                            "Address: 0x2 \tData Read: 0x5a\n"));
    // The read refreshed the CR1 rows: 0x3f has the bridges on.
    QCOMPARE(rig.combo(kBridgesRow)->currentText(), QStringLiteral("Enable"));
}

void TestQS8610::garbledReplyLineKeepsTheCell_data()
{
    garbledLineRows();
}

// A read that brings no trustworthy value leaves the cell and its
// bit-field rows as they were.
void TestQS8610::garbledReplyLineKeepsTheCell()
{
    // The helper fetches the same column from the current row again, so both work with the same
    // expectation.
    QFETCH(bool, read);
    Rig rig;
    // A failed check inside the helper leaves the helper alone, and the check of the bit-field row
    // below still runs. The value 0x3f has bit 4 set, so "Enable" proves that the read value
    // arrived and "Disable" that the fresh state stayed.
    rig.readWithGarbledLine(0, 0x01, 0x3f);
    QCOMPARE(rig.combo(kBridgesRow)->currentText(),
             read ? QStringLiteral("Enable") : QStringLiteral("Disable"));
}

void TestQS8610::choosingAnOptionWritesTheField_data()
{
    // The column "before" is the chip's value ahead of the choice, and "written" is that value
    // with the field replaced. The two strings run from bit 7 on the left to bit 0, with a 1 in
    // "highlight" for a bit of the field.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("registerBits");
    QTest::addColumn<QString>("highlight");
    // Option 0 is what a fresh selector already shows. The choice counts as a change because the
    // test first reads 0x10, which moves the selector to option 1.
    QTest::newRow("bridges off") << kBridgesRow << 0 << 1 << 0x10 << 0x00 << "00000000"
                                 << "00010000";
    QTest::newRow("stall timeout 1.0ms")
        << kStallTimeoutRow << 25 << 4 << 0xff << 0x19 << "00011001"
        << "11111111";
    // Option 3 goes into the low four bits: 0xf0 becomes 0xf3, and the hold current in the high
    // four bits is kept.
    QTest::newRow("run current, hold kept") << kRunRow << 3 << 2 << 0xf0 << 0xf3 << "11110011"
                                            << "00001111";
    // The field covers the low three bits: 0x48 with 7 put in gives 0x4f.
    QTest::newRow("step mode") << 10 << 7 << 3 << 0x48 << 0x4f << "01001111"
                               << "00000111";
}

// A choice in a control register: two reads, the merged value written with
// the address times 16, two reads back; the row's bits show the value read
// back, the field's bits in red.
void TestQS8610::choosingAnOptionWritesTheField()
{
    QFETCH(int, row);
    QFETCH(int, option);
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(int, written);
    QFETCH(QString, registerBits);
    QFETCH(QString, highlight);
    Rig rig;
    rig.chip->setRegisterValue(quint8(address), quint8(before));
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    // Waiting for the window ran the event loop. The timer is stopped again so that no "H5" can
    // fall among the bytes compared below.
    rig.w->Timer->stop();
    StdoutCapture quiet;
    // The selectors act on a change of the option shown: the row first
    // shows the chip's value.
    rig.pressRead(address - 1);
    // Leaves out the read just made, so the comparison begins with the read that the choice itself
    // causes.
    rig.board->clearLog();
    choose(rig.combo(row), option);

    QCOMPARE(rig.board->received(),
             readTwice(address) + writeFrame(address, written) + readTwice(address));
    QCOMPARE(int(rig.chip->registerValue(quint8(address))), written);
    // The text has no leading zeros, so a written 0 is expected as "0x0" and not as the "0x00" of
    // a fresh table.
    QCOMPARE(rig.data(address - 1), QStringLiteral("0x") + QString::number(written, 16));
    QCOMPARE(rig.combo(row)->currentIndex(), option);
    QCOMPARE(rig.registerBits(row), registerBits);
    BitStrip *bits = rig.editor()->registerBits(rig.fields(), row);
    for (int j = 0; j < 8; ++j) {
        // Index 0 is the leftmost cell, bit 7. Cells outside the field are checked by their
        // background alone.
        if (highlight[j] == '1') {
            QCOMPARE(bits->cellForeground(j), QColor(255, 0, 0));
            QVERIFY(bits->cellFont(j).bold());
            QCOMPARE(bits->cellFont(j).pointSize(), 10);
        } else {
            QCOMPARE(bits->cellBackground(j), QColor(100, 100, 150));
        }
    }
}

// A status register is only read, and the selector goes back to the chip's value.
void TestQS8610::choosingAStatusOptionOnlyReads()
{
    Rig rig;
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.w->Timer->stop();
    rig.board->clearLog();
    StdoutCapture quiet;
    choose(rig.combo(kOverCurrentRow), 1);
    QCOMPARE(rig.board->received(), readTwice(5));
    // The option chosen was 1, but the read brought 0x81, whose bit 5 is clear, and so the
    // selector falls back to option 0.
    QCOMPARE(rig.combo(kOverCurrentRow)->currentText(), QStringLiteral("No Fault"));
    // Power-up: only the reset flag, and its parity.
    QCOMPARE(rig.data(4), QStringLiteral("0x81"));
    QCOMPARE(rig.combo(19)->currentText(), QStringLiteral("RESET Occured"));
    QCOMPARE(rig.combo(12)->currentText(), QStringLiteral("Odd"));
}

void TestQS8610::registerValuesShowInTheRows_data()
{
    QTest::addColumn<int>("registerRow");
    QTest::addColumn<QString>("value"); // typed into the Data cell
    QTest::addColumn<QVector<int>>("rows");
    QTest::addColumn<QStringList>("shown");
    // Both halves of the register hold code 15, beyond the twelve options. Such a code leaves the
    // selector without a choice: index -1 and an empty text.
    QTest::newRow("CR2 0xff: no option for code 15")
        << 1 << "0xff" << QVector<int> {kHoldRow, kRunRow} << QStringList {"", ""};
    // The high half is 11, the last hold option, and the low half is 0, the first run option.
    QTest::newRow("CR2 0xb0") << 1 << "0xb0" << QVector<int> {kHoldRow, kRunRow}
                              << QStringList {"230mA", "15mA"};
    // Bits 5 and 4 of 0x30 make code 3, for which the slope has no option.
    QTest::newRow("CR3 slope code 3")
        << 2 << "0x30" << QVector<int> {kSlopeRow, 9} << QStringList {"", "Active Mode"};
    QTest::newRow("stall timeout 0")
        << 3 << "0x0" << QVector<int> {kStallTimeoutRow} << QStringList {"0"};
    // Typed without a prefix, "19" is read as hexadecimal: 25, so 1.0 ms.
    QTest::newRow("stall timeout 25")
        << 3 << "19" << QVector<int> {kStallTimeoutRow} << QStringList {"1.0ms"};
    QTest::newRow("stall timeout 255")
        << 3 << "0xFF" << QVector<int> {kStallTimeoutRow} << QStringList {"10.2ms"};
    QTest::newRow("duty code 3") << 7 << "0x03" << QVector<int> {kDutyRow} << QStringList {"0%"};
    // The low five bits of 0x7f are 31, shown as "9%".
    QTest::newRow("duty code 31") << 7 << "0x7f" << QVector<int> {28, 29, kDutyRow}
                                  << QStringList {"Top", "Negative", "9%"};
}

// Whatever puts a value into a Data cell refreshes its register's rows at
// once and sends nothing.
void TestQS8610::registerValuesShowInTheRows()
{
    QFETCH(int, registerRow);
    QFETCH(QString, value);
    QFETCH(QVector<int>, rows);
    QFETCH(QStringList, shown);
    Rig rig;
    rig.board->clearLog();
    rig.type(registerRow, value);
    QCOMPARE(rig.board->received(), QByteArray());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rig.combo(rows[i])->currentText(), shown[i]);
        // Tells a selector without a choice from one whose option merely has an empty text: index
        // and text have to agree.
        QCOMPARE(rig.combo(rows[i])->currentIndex() == -1, shown[i].isEmpty());
    }
}

void TestQS8610::readAllAndWriteAll()
{
    Rig rig;
    const quint8 values[] = {0x94, 0x5a, 0x41, 0x19};
    for (int i = 0; i < 4; ++i)
        rig.chip->setRegisterValue(quint8(i + 1), values[i]);
    rig.board->clearLog();
    StdoutCapture out;
    rig.w->pushButton_3->click();
    QByteArray reads;
    // Read All goes through the eleven registers in the order of their addresses, two frames for
    // each.
    for (int address = 1; address <= 11; ++address)
        reads += readTwice(address);
    QCOMPARE(rig.board->received(), reads);
    QCOMPARE(rig.dataTexts().mid(0, 4), QStringList({"0x94", "0x5a", "0x41", "0x19"}));

    // The values 1 to 4 equal the addresses they belong to, so a value sent to the wrong register
    // is noticed.
    for (int row = 0; row < 4; ++row)
        rig.type(row, QString::number(row + 1));
    rig.board->clearLog();
    rig.w->pushButton_4->click();
    QByteArray writes;
    // Write All stops after CR4, since the status registers have nothing to write. Each write is
    // read back before the next one goes out.
    for (int address = 1; address <= 4; ++address)
        writes += writeFrame(address, address) + readTwice(address);
    QCOMPARE(rig.board->received(), writes);
    for (int address = 1; address <= 4; ++address)
        QCOMPARE(int(rig.chip->registerValue(quint8(address))), address);
    const QString shown = console(out);
    QVERIFY(shown.startsWith("\n******************** Read All Registers ********************\n\n"));
    QVERIFY(shown.contains("\n******************** Write All Registers ********************\n\n"));
    QVERIFY(shown.endsWith("\n" + QString(60, '*') + "\n\n"));
}

void TestQS8610::registerFileRoundTrip()
{
    Rig rig;
    rig.chip->setRegisterValue(0x01, 0x94);
    rig.chip->setRegisterValue(0x04, 0x19);
    {
        StdoutCapture quiet;
        rig.w->pushButton_3->click();
    }
    // Taken after Read All, so it holds the texts the file has to bring back, status registers
    // included.
    const QStringList read = rig.dataTexts();
    QTemporaryDir dir;
    const QString path = dir.filePath("qs8610.csv");
    filedialogs::presetAnswers({path});
    rig.w->pushButton_6->click();
    const QByteArray saved = fileBytes(path);
    QVERIFY(saved.startsWith("Address,Register Name,Data\r\n0x01,CR1,0x94\r\n0x02,CR2,0x0\r\n"));
    QVERIFY(saved.endsWith("0x0B,SR7," + read.last().toLatin1() + "\r\n"));
    // One header line and eleven registers.
    QCOMPARE(saved.count("\r\n"), 12);
    QCOMPARE(filedialogs::questions()[0].caption, QStringLiteral("Save File"));
    QCOMPARE(filedialogs::questions()[0].filter, QStringLiteral("*.csv"));

    // Overwrites the cells so that equal texts after the load can come from the file alone.
    for (int row = 0; row < 11; ++row)
        rig.type(row, QStringLiteral("0x00"));
    rig.board->clearLog();
    // New answers also start the record of questions afresh, which is why the load dialog is
    // question 0 below.
    filedialogs::presetAnswers({path});
    rig.w->pushButton_5->click();
    QCOMPARE(rig.dataTexts(), read);
    // Loading a file fills the table and nothing more: the chip gets the values through Write All
    // or the write buttons.
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(filedialogs::questions()[0].caption, QStringLiteral("Load Register Settings"));
    // Loaded cells refresh their rows.
    QCOMPARE(rig.combo(0)->currentText(), QStringLiteral("Reverse"));
    QCOMPARE(rig.combo(kStallTimeoutRow)->currentText(), QStringLiteral("1.0ms"));
}

void TestQS8610::loadRefusesBadFiles_data()
{
    // Row 0 and row 6 stand for one control and one status register of the eleven.
    registerfilechecks::addBadFiles(
        {registerfiles::Form::ThreeColumn, 11, {0, "CR1", 8}, {6, "SR3", 8}});
}

void TestQS8610::loadRefusesBadFiles()
{
    Rig rig;
    registerfilechecks::checkRefused(rig.w->pushButton_5, {rig.registers()}, *rig.board);
}

void TestQS8610::clockDirectionAndRunHold_data()
{
    // Holds words separated by blanks, one per user action, carried out from left to right.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("NXT on") << "nxt" << clock(2800);
    // Switching off drives pin 3 low with a "G" command, so the clock does not just stop at
    // whatever level it had.
    QTest::newRow("NXT off") << "nxt nxt" << clock(2800) + "G3\n0\n1\n";
    // Without the clock the new frequency merely stays in the field. It goes out when NXT is
    // checked.
    QTest::newRow("frequency edit, NXT off") << "edit" << QByteArray();
    QTest::newRow("frequency edit, NXT on") << "nxt edit" << clock(2800) + clock(1500);
    QTest::newRow("DIR") << "dir" << QByteArray("G2\n1\n1\n");
    QTest::newRow("DIR off") << "dir dir" << QByteArray("G2\n1\n1\nG2\n0\n1\n");
    QTest::newRow("RHB") << "rhb rhb" << QByteArray("G4\n1\n1\nG4\n0\n1\n");
    // This frequency belongs to the burst and is sent together with it, so editing it alone sends
    // nothing.
    QTest::newRow("pulse frequency edit") << "pulsefreq" << QByteArray();
}

void TestQS8610::clockDirectionAndRunHold()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, sent);
    Rig rig;
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.w->Timer->stop();
    rig.board->clearLog();
    for (const QString &step : action.split(' ')) {
        if (step == "nxt")
            rig.w->checkBox_3->click();
        else if (step == "dir")
            rig.w->checkBox_4->click();
        else if (step == "rhb")
            rig.w->checkBox_5->click();
        else if (step == "edit")
            typeInto(rig.w->lineEdit, QStringLiteral("1500"));
        else if (step == "pulsefreq")
            typeInto(rig.w->lineEdit_2, QStringLiteral("1500"));
    }
    QCOMPARE(rig.board->received(), sent);
    // Rows that touch DIR end with a known level: one click leaves it high, two bring it back low.
    if (action.startsWith("dir"))
        QCOMPARE(rig.w->label_9->text(),
                 action == "dir" ? QStringLiteral("DIR = 1") : QStringLiteral("DIR = 0"));
}

void TestQS8610::burstCountsPulsesUnlessStalled_data()
{
    QTest::addColumn<bool>("dirHigh");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<QString>("pulses");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("DIR high") << true << false << "32"
                              << "0"
                              << "32";
    QTest::newRow("DIR low") << false << false << "32"
                             << "0"
                             << "-32";
    // The burst is still sent, but the counter stays at 5 because a stalled motor has not moved.
    QTest::newRow("stalled") << true << true << "32"
                             << "5"
                             << "5";
    // The text goes to the board as typed, while the counter accepts whole numbers only and stays.
    QTest::newRow("no whole number") << true << false << "3.5"
                                     << "7"
                                     << "7";
    // The counter may cross zero: 4 - 10 = -6.
    QTest::newRow("back through zero") << false << false << "10"
                                       << "4"
                                       << "-6";
}

// Return in "Pulses:" sends the burst, reads DIR, and counts the pulses
// forward or back unless the last poll saw a stall.
void TestQS8610::burstCountsPulsesUnlessStalled()
{
    QFETCH(bool, dirHigh);
    QFETCH(bool, stalled);
    QFETCH(QString, pulses);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Rig rig;
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.w->Timer->stop();
    // With DIR low the box is unchecked already, so nothing is sent and the pin keeps the level it
    // got from the set-up.
    rig.w->checkBox_4->setChecked(dirHigh);
    rig.chip->setStalled(stalled);
    // The burst looks at the flag of the last poll and does not ask the chip itself, so a poll has
    // to run after the stall is set. It also starts the timer, hence the stop on the next line.
    rig.w->Stall_Check();
    rig.w->Timer->stop();
    QCOMPARE(rig.w->stallFlag(), stalled);
    rig.w->label_7->setText(before);
    rig.w->lineEdit_6->setText(pulses);
    rig.board->clearLog();
    QTest::keyClick(rig.w->lineEdit_6, Qt::Key_Return);
    // The number of pulses comes from the field unchanged, and "H2" reads back the level of DIR
    // that decides the sign.
    QCOMPARE(rig.board->received(), "Q\n3\n2800\n" + pulses.toLatin1() + "\nH2\n");
    QCOMPARE(rig.w->label_7->text(), after);
    // Includes the stalled row: the chip model received the 32 pulses although the counter did not
    // count them.
    if (pulses == "32")
        QCOMPARE(rig.chip->pulsesReceived(), 32);
}

// The clock and the burst share NXT: with the clock on, Return sends no
// burst and says why; unchecking NXT only drives it low.
void TestQS8610::noBurstWhileTheClockRuns()
{
    Rig rig;
    // Starts the clock, whose "K" command is dropped from the log on the next line.
    rig.w->checkBox_3->setChecked(true);
    rig.board->clearLog();
    QTest::keyClick(rig.w->lineEdit_6, Qt::Key_Return);
    QCOMPARE(rig.board->received(), QByteArray());
    QVERIFY(rig.w->statusBar()->currentMessage().contains("uncheck NXT"));
    QCOMPARE(rig.w->label_7->text(), QStringLiteral("0"));
    rig.w->checkBox_3->setChecked(false);
    QCOMPARE(rig.board->received(), QByteArray("G3\n0\n1\n"));
}

void TestQS8610::stallPoll_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("flag");
    QTest::newRow("stalled") << "stalled"
                             << "STALL Detected!!!" << true;
    // Note the spelling: a poll that read a high level writes "NO Fault", while the window opens
    // with "NO FAULT". The rows without a usable reply rely on this to show that the label was
    // left alone.
    QTest::newRow("running") << "running"
                             << "NO Fault" << false;
    QTest::newRow("silent") << "silent"
                            << "NO FAULT" << false;
    QTest::newRow("garbled") << "garbled"
                             << "NO FAULT" << false;
    QTest::newRow("half a line") << "cut"
                                 << "NO FAULT" << false;
}

// Each poll reads ERRB once: low is a stall (red), high no fault (black);
// no usable reply leaves the label. The poll starts again after each read.
void TestQS8610::stallPoll()
{
    QFETCH(QString, board);
    QFETCH(QString, label);
    QFETCH(bool, flag);
    Rig rig;
    if (board == "stalled")
        rig.chip->setStalled(true);
    else if (board == "silent")
        rig.board->setSilent(true);
    else if (board == "garbled")
        rig.board->garbleNextReply();
    else if (board == "cut")
        rig.board->cutNextReply();
    rig.board->clearLog();
    rig.w->Stall_Check();
    QCOMPARE(rig.board->received(), QByteArray("H5\n"));
    QCOMPARE(rig.w->label_6->text(), label);
    QCOMPARE(rig.w->stallFlag(), flag);
    // The colour is set by a poll that got a usable reply, so the other rows leave it unchecked.
    if (board == "stalled" || board == "running")
        QCOMPARE(rig.w->label_6->palette().color(QPalette::WindowText),
                 QColor(flag ? Qt::red : Qt::black));
    // Rig had stopped the timer, so Stall_Check itself must have started it, also after a reply it
    // could not use. Otherwise one lost reply would end the polling.
    QVERIFY(rig.w->Timer->isActive());
    rig.w->Timer->stop();
}

// The demo chip stalls above its pull-out frequency with stall detection on;
// the poll notices by itself, and CLEAR FAULT after the clock slowed down
// clears it.
void TestQS8610::stallPollRunsByItself()
{
    Rig rig;
    // The low bits hold the stall threshold, where 0 means "Disable". The value 4 switches the
    // detection on.
    rig.chip->setRegisterValue(0x01, sim::StepperModel::kBridgesEnable | 0x04);
    rig.w->lineEdit->setText(QStringLiteral("2800"));
    rig.w->checkBox_3->setChecked(true);
    QVERIFY(rig.chip->stalled());
    // The model is stalled already, but the label learns of it at the next timeout, so the check
    // after this has to wait.
    rig.w->Timer->start();
    QTRY_COMPARE(rig.w->label_6->text(), QStringLiteral("STALL Detected!!!"));
    // The clock must slow down first: the stall stays latched until SR1 is read, and CLEAR FAULT
    // does that read.
    typeInto(rig.w->lineEdit, QStringLiteral("1000"));
    rig.w->pushButton->click();
    // The chip is free as soon as the click returns. The label follows with the next poll.
    QVERIFY(!rig.chip->stalled());
    QTRY_COMPARE(rig.w->label_6->text(), QStringLiteral("NO Fault"));
}

void TestQS8610::clearFaultReversesTheDirection_data()
{
    QTest::addColumn<bool>("dirHigh");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("label");
    // Two reads of SR1 release the latched stall, "H2" asks for the level of DIR, and the opposite
    // level is then sent twice. With DIR high the read gives 1, so 0 goes out.
    QTest::newRow("DIR high") << true << false
                              << readTwice(5) + "H2\n" + "G2\n0\n1\n" + "G2\n0\n1\n"
                              << "DIR = 0";
    QTest::newRow("DIR low") << false << false
                             << readTwice(5) + "H2\n" + "G2\n1\n1\n" + "G2\n1\n1\n"
                             << "DIR = 1";
    // The SR1 read gives up after its first frame, and a board that did not
    // answer is asked nothing more: the direction stays.
    QTest::newRow("silent board") << true << true << readFrame(5) << "DIR = 1";
}

void TestQS8610::clearFaultReversesTheDirection()
{
    QFETCH(bool, dirHigh);
    QFETCH(bool, silent);
    QFETCH(QByteArray, sent);
    QFETCH(QString, label);
    Rig rig;
    // Checking the box first also sends a level in the rows with DIR low, so the label shows a
    // number instead of "DIR = ?". In the silent row it leaves "DIR = 1" in place, which then has
    // to stay.
    rig.w->checkBox_4->setChecked(true);
    if (!dirHigh)
        rig.w->checkBox_4->setChecked(false);
    rig.chip->setStalled(true);
    rig.board->setSilent(silent);
    rig.board->clearLog();
    rig.w->pushButton->click();
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(rig.w->label_9->text(), label);
    QCOMPARE(rig.w->checkBox_4->isChecked(), label == "DIR = 1");
    QCOMPARE(rig.w->statusBar()->currentMessage(),
             silent ? QStringLiteral("No reply from the board at SR1: Clear Fault stopped.")
                    : QString());
    // The SR1 frame cleared the latched stall (the clock is off), also when
    // the board's reply never came.
    QVERIFY(!rig.chip->stalled());
}

// File > Connect: the board restarted, so the controls go back to their
// start-up state (silently: its pins are inputs until the set-up) and the
// set-up goes out again; the counter and the tables stay.
void TestQS8610::reconnectPutsControlsBackAndSetsUpAgain()
{
    Rig rig;
    // The controls get values that differ from their defaults, so that going back to the defaults
    // can be seen.
    rig.w->checkBox_3->setChecked(true);
    rig.w->checkBox_4->setChecked(true);
    rig.w->checkBox_5->setChecked(true);
    rig.w->lineEdit->setText(QStringLiteral("1500"));
    rig.w->lineEdit_6->setText(QStringLiteral("8"));
    rig.w->label_7->setText(QStringLiteral("-64"));
    rig.type(0, QStringLiteral("0x94"));
    rig.board->clearLog();
    rig.w->actionConnect->trigger();
    // The exact comparison also proves the silence: a "G" or "K" command caused by unchecking a
    // box would appear here.
    QCOMPARE(rig.board->received(), "A" + kSetUp);
    for (QCheckBox *box : {rig.w->checkBox_3, rig.w->checkBox_4, rig.w->checkBox_5})
        QVERIFY(!box->isChecked());
    QCOMPARE(rig.w->lineEdit->text(), QStringLiteral("2800"));
    QCOMPARE(rig.w->lineEdit_6->text(), QStringLiteral("32"));
    QCOMPARE(rig.w->label_9->text(), QStringLiteral("DIR = ?"));
    QCOMPARE(rig.w->label_7->text(), QStringLiteral("-64"));
    QCOMPARE(rig.data(0), QStringLiteral("0x94"));
    QCOMPARE(rig.w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
}

void TestQS8610::sweepSendsExactlyItsSteps_data()
{
    QTest::addColumn<bool>("clockOn");
    QTest::newRow("clock on") << true;
    // Without the clock no frequency reaches the board: only the reads.
    QTest::newRow("clock off") << false;
}

// 148 steps from 40 Hz to 2980 Hz: the frequency into the clock field (a
// "K" while the clock runs), the settle wait, two reads of SR3; no poll in
// between. Then the plot, and the file exactly as the steps read.
void TestQS8610::sweepSendsExactlyItsSteps()
{
    QFETCH(bool, clockOn);
    Rig rig;
    rig.w->checkBox_3->setChecked(clockOn);
    QTemporaryDir dir;
    const QString path = dir.filePath("sweep.csv");
    // Answers the save dialog that opens by itself when the sweep is complete.
    filedialogs::presetAnswers({path});
    QByteArray atEnd;
    bool pollAfterwards = false;
    // Takes the log at the moment the sweep ends and stops the poll at once, because its "H5"
    // commands would otherwise mix with the sweep's bytes. The poll must be running again by the
    // time the signal comes.
    connect(rig.w->sweep(), &MotorSweep::finished, rig.w, [&] {
        atEnd = rig.board->received();
        pollAfterwards = rig.w->Timer->isActive();
        rig.w->Timer->stop();
    });
    QSignalSpy finished(rig.w->sweep(), &MotorSweep::finished);
    rig.board->clearLog();
    // Started here so that the check below shows the sweep stopping it.
    rig.w->Timer->start();
    StdoutCapture out;
    // Returns while the sweep goes on in the event loop, so the checks that follow see the window
    // in the middle of it.
    rig.w->actionHelpDoc->trigger();

    // Nothing else talks while the sweep runs.
    QVERIFY(rig.w->sweep()->isRunning());
    QVERIFY(!rig.w->Timer->isActive());
    for (QWidget *control :
         {static_cast<QWidget *>(rig.w->checkBox_3), static_cast<QWidget *>(rig.w->lineEdit),
          static_cast<QWidget *>(rig.w->pushButton), static_cast<QWidget *>(rig.w->pushButton_3),
          static_cast<QWidget *>(rig.w->lineEdit_6), static_cast<QWidget *>(rig.w->tableWidget_2)})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(!rig.w->actionConnect->isEnabled() && !rig.w->actionHelpDoc->isEnabled());
    QVERIFY(rig.w->sweep()->dialog()->isVisible());

    QVERIFY(finished.wait(30000));
    const QString shown = console(out);
    // The signal's argument is true for a sweep that ended early and false for one that went
    // through.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(pollAfterwards);

    QByteArray expected;
    QVector<QPoint> points;
    for (int hz : sweepFrequencies()) {
        if (clockOn)
            expected += clock(hz);
        expected += readTwice(7);
        // Without the clock the motor stands still and the model gives code 0 at each step, so the
        // plot and the file still get their 148 points.
        points << QPoint(hz, clockOn ? sim::StepperModel::bemfCodeAt(Chip::QS8610, hz) : 0);
    }
    QCOMPARE(atEnd, expected);
    QCOMPARE(rig.w->sweep()->results(), points);
    QCOMPARE(rig.w->sweep()->dialog()->plottedPoints(), points);
    QCOMPARE(int(rig.w->sweep()->dialog()->curve()->dataSize()), 148);
    QCOMPARE(fileBytes(path), sweepCsv(points));
    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(filedialogs::questions()[0].caption, QStringLiteral("Save File"));
    QCOMPARE(filedialogs::questions()[0].filter, QStringLiteral("*.csv"));
    QVERIFY(rig.w->sweep()->resultsSaved());
    // The sweep writes its frequencies into the clock field and leaves the last one there.
    QCOMPARE(rig.w->lineEdit->text(), QStringLiteral("2980"));
    QVERIFY(rig.w->checkBox_3->isEnabled() && rig.w->actionHelpDoc->isEnabled());

    QStringList frequencies;
    for (const QString &line : shown.split('\n')) {
        // Picks the lines made of digits alone, one per step, out of the other console output.
        if (QRegularExpression(QStringLiteral("^\\d+$")).match(line).hasMatch())
            frequencies << line;
    }
    QCOMPARE(frequencies.size(), 148);
    QCOMPARE(frequencies.first(), QStringLiteral("40"));
    QCOMPARE(frequencies.last(), QStringLiteral("2980"));
    // Point 100 lies at 40 + 100 * 20 = 2040 Hz.
    if (clockOn) {
        // The curve rises with the frequency up to the pull-out, then drops.
        QVERIFY(points[0].y() < points[100].y());
        QCOMPARE(points.last().y(), sim::StepperModel::kStalledCode);
    }
}

// Cancel during the third step's settle wait: the sweep stops there, after
// the "K" that was sent, with two steps measured; nothing is saved unasked.
void TestQS8610::sweepCancelStopsAfterTheCurrentExchange()
{
    // The settle wait must be long enough for the queued click to arrive before the step goes on
    // to its read.
    Timing::setWait(qs8610::kSweepSettle, 20);
    Rig rig;
    rig.w->checkBox_3->setChecked(true);
    int clocks = 0;
    // The third "K" belongs to 80 Hz, after 40 and 60. The click is queued so that it runs from
    // the event loop and not inside the listener, while the command is still being handled.
    rig.board->setCommandListener([&](const sim::ReceivedCommand &command) {
        if (command.letter == 'K' && ++clocks == 3)
            QMetaObject::invokeMethod(rig.w->sweep()->dialog()->cancelButton(), "click",
                                      Qt::QueuedConnection);
    });
    QSignalSpy finished(rig.w->sweep(), &MotorSweep::finished);
    rig.board->clearLog();
    {
        StdoutCapture quiet;
        rig.w->actionHelpDoc->trigger();
        QVERIFY(finished.wait(10000));
    }
    rig.w->Timer->stop();
    QCOMPARE(finished.first().first().toBool(), true);
    // The third step has set its frequency but has not read SR3, so it yields no result.
    QCOMPARE(rig.board->received(),
             clock(40) + readTwice(7) + clock(60) + readTwice(7) + clock(80));
    QCOMPARE(rig.w->sweep()->results().size(), 2);
    QCOMPARE(filedialogs::questions().size(), 0);
    SweepDialog *dialog = rig.w->sweep()->dialog();
    QCOMPARE(dialog->statusLabel()->text(), QStringLiteral("Cancelled after 2 of 148 steps."));
    QVERIFY(dialog->saveButton()->isEnabled() && !dialog->cancelButton()->isVisible());
    QVERIFY(rig.w->checkBox_3->isEnabled());
    // The listener refers to the local counter, so it is removed before that goes out of scope.
    rig.board->setCommandListener({});
    rig.board->clearLog();
    // Longer than the settle wait of 20, so a step still pending would have reached the log.
    QTest::qWait(50);
    QCOMPARE(rig.board->received(), QByteArray());
}

// A board that falls silent in the middle of a sweep ends it at the read
// that got no reply: nothing more is sent, the steps measured stay, and the
// progress display and the status bar say why.
void TestQS8610::sweepEndsAtTheFirstReadWithoutReply()
{
    Timing::setWait(qs8610::kSweepSettle, 20);
    Rig rig;
    rig.w->checkBox_3->setChecked(true);
    QSignalSpy finished(rig.w->sweep(), &MotorSweep::finished);
    rig.board->clearLog();
    // The first step's two read frames are answered.
    rig.board->setSilentAfter(2);
    {
        StdoutCapture quiet;
        rig.w->actionHelpDoc->trigger();
        QVERIFY(finished.wait(10000));
    }
    rig.w->Timer->stop();
    QCOMPARE(finished.first().first().toBool(), true);
    // The second step's read gives up after its first frame, so one frame stands where a complete
    // read has two.
    QCOMPARE(rig.board->received(), clock(40) + readTwice(7) + clock(60) + readFrame(7));
    QCOMPARE(rig.w->sweep()->results().size(), 1);
    const QString told
        = QStringLiteral("No reply from the board at SR3: QS8610 Motor Characterisation stopped.");
    QCOMPARE(rig.w->statusBar()->currentMessage(), told);
    QCOMPARE(rig.w->sweep()->dialog()->statusLabel()->text(),
             QStringLiteral("Cancelled after 1 of 148 steps. ") + told);
    QVERIFY(rig.w->checkBox_3->isEnabled());
    // A sweep that ended early does not open the save dialog by itself.
    QCOMPARE(filedialogs::questions().size(), 0);
}

// The save dialog cancelled at the end of a sweep loses nothing: the results
// stay until the next sweep, which asks first, and "Save..." writes them.
void TestQS8610::sweepResultsSurviveACancelledSaveDialog()
{
    Rig rig;
    rig.w->checkBox_3->setChecked(true);
    filedialogs::presetAnswers({QString()});
    QSignalSpy finished(rig.w->sweep(), &MotorSweep::finished);
    {
        StdoutCapture quiet;
        rig.w->actionHelpDoc->trigger();
        QVERIFY(finished.wait(30000));
    }
    rig.w->Timer->stop();
    QCOMPARE(filedialogs::questions().size(), 1);
    // A copy, to compare with the file that is written later.
    const QVector<QPoint> results = rig.w->sweep()->results();
    QCOMPARE(results.size(), 148);
    QVERIFY(!rig.w->sweep()->resultsSaved());

    // Another sweep would replace them: the user is asked, and keeps them.
    ModalAnswerer answerer;
    // Cancel in this question refuses the new sweep: the old results stay, and the board hears
    // nothing.
    answerer.clickInOrder({QStringLiteral("Cancel")});
    rig.board->clearLog();
    rig.w->actionHelpDoc->trigger();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].text,
             QStringLiteral("The results of the last sweep have not been saved."));
    QStringList buttons = answerer.seen()[0].buttons;
    // Sorted because the order of the buttons in a message box depends on the platform.
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Cancel", "Discard", "Save..."}));
    QVERIFY(!rig.w->sweep()->isRunning());
    QCOMPARE(rig.board->received(), QByteArray());

    QTemporaryDir dir;
    const QString path = dir.filePath("later.csv");
    filedialogs::presetAnswers({path});
    SweepDialog *dialog = rig.w->sweep()->dialog();
    QVERIFY(dialog->isVisible());
    dialog->saveButton()->click();
    QCOMPARE(fileBytes(path), sweepCsv(results));
    QVERIFY(rig.w->sweep()->resultsSaved());
    QVERIFY(dialog->statusLabel()->text().endsWith(QStringLiteral("Saved to %1.").arg(path)));
    dialog->closeButton()->click();
    QVERIFY(!dialog->isVisible());
    // Once the results are saved, closing the dialog asks nothing, so the count is still the one
    // from the earlier question.
    QCOMPARE(answerer.seen().size(), 1);
}

// Closing the window ends the sweep for good: it has sent the second step's frequency, and nothing
// may follow from a window that is gone.
void TestQS8610::closingDuringTheSweepStopsIt()
{
    Timing::setWait(qs8610::kSweepSettle, 20);
    Rig rig;
    rig.w->checkBox_3->setChecked(true);
    int clocks = 0;
    // Queued, so that the window closes from the event loop and is not destroyed while it is still
    // sending the command.
    rig.board->setCommandListener([&](const sim::ReceivedCommand &command) {
        if (command.letter == 'K' && ++clocks == 2)
            QMetaObject::invokeMethod(rig.w, "close", Qt::QueuedConnection);
    });
    rig.board->clearLog();
    {
        StdoutCapture quiet;
        rig.w->actionHelpDoc->trigger();
        // The pointer becomes null when the window has deleted itself. Nothing below may use rig.w
        // any more, and so the remaining checks ask the board.
        QTRY_VERIFY(rig.w.isNull());
    }
    rig.board->setCommandListener({});
    QCOMPARE(rig.board->received(), clock(40) + readTwice(7) + clock(60));
    // Gives a leftover step more than the settle wait to show itself.
    QTest::qWait(50);
    QCOMPARE(rig.board->received(), clock(40) + readTwice(7) + clock(60));
}

void TestQS8610::lostBoardDuringTheSweepAsksOnce_data()
{
    QTest::addColumn<QString>("board"); // what the board does while the dialog is up
    QTest::newRow("gone") << "gone";
    // Plugged in again at once, but still starting: it answers nothing yet.
    QTest::newRow("back, not answering yet") << "starting";
    QTest::newRow("back") << "back";
}

// The board goes during a sweep with the clock on. One loss, one question:
// while the dialog is up neither the stall poll nor a sweep step reaches the
// board. The loss has ended the sweep (the board restarted, the clock is off)
// with its steps kept; once Retry finds the board again it gets its set-up
// and the stall poll runs again.
void TestQS8610::lostBoardDuringTheSweepAsksOnce()
{
    QFETCH(QString, board);
    const QString name = QStringLiteral("ttyACM0");
    Rig rig;
    // The real dialog has to appear so that the answerer can find its buttons and count how often
    // it was shown.
    rig.bench.useRealDialog();
    ModalAnswerer answerer;
    // A second dialog would need a second answer: it is there to be counted.
    answerer.clickInOrder({QStringLiteral("Retry"), QStringLiteral("Retry")});
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    QTest::mouseClick(rig.w->checkBox_3, Qt::LeftButton);
    QVERIFY(rig.w->checkBox_3->isChecked());
    rig.w->Timer->start();

    QByteArray whileAsked;
    // Length of the board's log when the question came up, or -1 before that. Whatever lies beyond
    // it at the click was sent while the dialog was open.
    int heardAtQuestion = -1;
    // The mark is set first. In the "starting" row the board is silenced before it reappears, so
    // it cannot answer in between.
    rig.bench.whileAsking([&] {
        heardAtQuestion = rig.board->received().size();
        if (board == QLatin1String("starting"))
            rig.board->setSilent(true);
        if (board != QLatin1String("gone"))
            rig.bench.hub.reappear(name);
    });
    // Runs just before Retry is clicked. With 500 bytes logged at the question and 500 now,
    // mid(500) is empty, as required. Then the log starts afresh, so that it shows what follows
    // Retry, and the board is made to answer and to be present whatever the row did with it.
    answerer.beforeEachClick([&] {
        if (heardAtQuestion >= 0)
            whileAsked += rig.board->received().mid(heardAtQuestion);
        rig.board->clearLog();
        heardAtQuestion = 0;
        rig.board->setSilent(false);
        rig.bench.hub.reappear(name);
    });
    QSignalSpy finished(rig.w->sweep(), &MotorSweep::finished);
    StdoutCapture quiet;
    rig.w->actionHelpDoc->trigger();
    // Waits for some results, so that the later check can show that the loss did not discard them.
    QTRY_VERIFY(rig.w->sweep()->results().size() >= 3);
    rig.bench.hub.vanish(name);
    QTRY_VERIFY_WITH_TIMEOUT(rig.w->port->serial_flag() && answerer.seen().size() >= 1, 5000);
    // The only question: no other one came meanwhile or after.
    QTest::qWait(5 * Timing::current().watchCycleMs);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(rig.bench.questions().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Connection Error......"));
    QCOMPARE(whileAsked, QByteArray());

    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(rig.w->sweep()->results().size() >= 3);
    QVERIFY(!rig.w->checkBox_3->isChecked());
    QVERIFY(rig.w->checkBox_3->isEnabled() && rig.w->actionHelpDoc->isEnabled());
    QCOMPARE(rig.w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    // After Retry the board hears the handshake, its set-up again and the
    // stall poll; no sweep step.
    QTRY_VERIFY(rig.board->commandTexts().contains(QStringLiteral("H 5")));
    rig.w->Timer->stop();
    const QByteArray heard = rig.board->received();
    QVERIFY2(heard.startsWith("A") && heard.contains(kSetUp), heard.constData());
    // "K" marks a frequency step and a frame for register 7 a sweep read. Neither may follow the
    // reconnection, although the results and the dialog are still there.
    QVERIFY(!heard.contains('K') && !heard.contains(readFrame(7)));
}

// The board goes: while the connection dialog is up the stall poll does not
// run; after Dummy Mode it polls again.
void TestQS8610::stallPollRestsWhileTheLinkAsks()
{
    Rig rig;
    rig.bench.useRealDialog();
    // Counts the timer's timeouts and not the commands, because a board that is gone hears nothing
    // and its log would prove nothing.
    QSignalSpy polls(rig.w->Timer, &QTimer::timeout);
    int pollsAtQuestion = -1;
    int pollsWhileAsked = -1;
    rig.bench.whileAsking([&] { pollsAtQuestion = polls.size(); });
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Dummy Mode")});
    bool asking = false;
    // The difference is the number of polls during the question. It stays at -1 if no click took
    // place, so the check for 0 below cannot pass by accident.
    answerer.beforeEachClick([&] {
        pollsWhileAsked = polls.size() - pollsAtQuestion;
        asking = rig.w->port->isAsking();
    });
    rig.w->Timer->start();
    QTRY_VERIFY(polls.size() >= 1);
    rig.bench.hub.vanish(QStringLiteral("ttyACM0"));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen().size(), 1, 5000);
    QCOMPARE(pollsWhileAsked, 0);
    QVERIFY(asking && !rig.w->port->isAsking());
    QVERIFY(rig.w->port->Dummy_Mode());
    // The count is taken after the dialog has gone, so polls from before the loss do not satisfy
    // the wait.
    const int after = polls.size();
    QTRY_VERIFY(polls.size() > after);
    rig.w->Timer->stop();
}

// Provides main with an application object, which the widgets need. The moc output is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestQS8610)
#include "test_qs8610.moc"
