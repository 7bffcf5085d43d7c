/*
 * Tests the demo tab of the QP6470_top window: setting the output voltage, the enable box, the
 * current scale, and the poll that fills the readings, the status table and the trend. A Rig
 * supplies the window, the simulated board and, by default, a chip model. The tests act on the
 * controls or call DemoTab_Update() for one tick, then compare the exact commands the board
 * received with what the window shows. Checking the Polling box reads the limits once and starts
 * the timer, and each tick then reads voltage, current and status in that order. Logs are cleared
 * before a comparison that must not include earlier commands.
 */
#include "optionlistmodel.h"
#include "qp6470_tables.h"
#include "qp6470rig.h"
#include "replywatch.h"
#include "trendplot.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QtTest>

#include <qwt_plot.h>

namespace {

// A device that answers every read with one value, low byte first.
class FixedValueDevice : public sim::I2cDevice
{
public:
    // The value serves every register alike: 0x1a2 gives the bytes a2 01 for a two-byte read and
    // a2 alone for a one-byte read.
    explicit FixedValueDevice(quint16 value) : m_value(value) { }
    bool read(quint8, int count, QByteArray &out) override
    {
        out = QByteArray(1, char(m_value & 0xff)) + QByteArray(1, char(m_value >> 8));
        out.truncate(count);
        return true;
    }
    // Accepts writes and drops them, so the value read back never changes.
    bool write(quint8, const QByteArray &) override { return true; }

private:
    quint16 m_value;
};

// One tick of the poll: output voltage, output current, then the single status byte. The order
// matters because the tests compare the joined bytes.
const QByteArray kTick = readCommand(0x8b, 2) + readCommand(0x8c, 2) + readCommand(0x78, 1);
// Read once when polling is switched on: the highest voltage, the lowest voltage and the current
// maximum.
const QByteArray kLimits = readCommand(0x24, 2) + readCommand(0xa4, 2) + readCommand(0xdd, 2);

// Reads the cells from left to right, so the expected lists follow the column headers checked in
// demoTab().
QStringList statusTexts(const QP6470_top *w)
{
    QStringList texts;
    for (int c = 0; c < 8; ++c)
        texts << cellText(w->tableWidget_2, 0, c);
    return texts;
}

// Output on at 1.2 V.
void switchOnAt1V2(Rig &rig)
{
    // The output is enabled first, then entry 191 is picked, which is 1.2 V. Clearing the log
    // afterwards lets a caller compare from its first tick onwards.
    rig.w->checkBox->click();
    choose(rig.w->comboBox_2, 191);
    rig.board->clearLog();
}

} // namespace

// Every test builds its own Rig, so no chip setting, current scale or poll state carries over to
// the next one.
class TestQP6470Demo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void demoTab();
    void setVout_data();
    void setVout();
    void enableWritesTheWholeOperationByte_data();
    void enableWritesTheWholeOperationByte();
    void setCurrentMax_data();
    void setCurrentMax();

    void checkingPollingReadsTheLimitsOnce();
    void tickShowsVoltageCurrentAndStatus();
    void faultsShowInTheStatusTable();
    void valuesWithoutEntryShowEmpty();
    void silentBoardKeepsTheLastReadings();
    void pollRunsByItselfAndRestsWhileTicking();
    void leavingTheTabEndsPolling();
    void reconnectAndCloseEndPolling();
    void trendPlotsWhatThePollShows();
};

void TestQP6470Demo::initTestCase()
{
    // Must run before any window exists, so that the poll timer and the waits for replies use the
    // short times.
    installFastTiming();
}

void TestQP6470Demo::demoTab()
{
    Rig rig(false);
    QP6470_top *w = rig.w;
    QCOMPARE(w->groupBox_3->title(), QStringLiteral("Set Vout"));
    // Tested as a bit, because the alignment may carry a vertical flag as well.
    QVERIFY(w->groupBox_3->alignment() & Qt::AlignHCenter);
    QVERIFY(w->groupBox_5->alignment() & Qt::AlignHCenter);
    QCOMPARE(w->checkBox->text(), QStringLiteral("Enable"));
    QVERIFY(!w->checkBox->isChecked());
    QCOMPARE(w->label_3->text(), QStringLiteral("Set Vout: "));
    // The Set Vout list is the voltage list of the bit-field view, shared.
    QCOMPARE(w->comboBox_2->count(), 256);
    QCOMPARE(w->comboBox_2->itemText(0), QStringLiteral("0V"));
    QCOMPARE(w->comboBox_2->itemText(191), QStringLiteral("1.2V"));
    // The same model object and not a copy, so both boxes offer one list and an index means the
    // same voltage in either.
    QCOMPARE(w->comboBox_2->model(), rig.combo(16)->model());
    QVERIFY(qobject_cast<OptionListModel *>(w->comboBox_2->model()));

    QCOMPARE(w->groupBox_5->title(), QStringLiteral("Polling"));
    QVERIFY(w->groupBox_5->isCheckable());
    QVERIFY(!w->groupBox_5->isChecked());
    // Qt disables the children of a checkable group box while it is unchecked; the status table
    // further down is disabled for the same reason.
    QVERIFY(!w->label_16->isEnabled());
    const QStringList captions {w->label_15->text(), w->label_19->text(), w->label_6->text(),
                                w->label_10->text(), w->label_12->text()};
    QCOMPARE(captions,
             QStringList({"Read Vout: ", "Read Iout: ", "IMAX:", "Vout MAX:", "Vout MIN:"}));
    for (QLabel *value : {w->label_16, w->label_18, w->label_7, w->label_11, w->label_13}) {
        QCOMPARE(value->text(), QStringLiteral("??"));
        QCOMPARE(value->font().pointSize(), 12);
    }
    QCOMPARE(w->label_17->text() + w->label_20->text(), QStringLiteral("VA"));
    QVERIFY(w->label_16->frameShape() != QFrame::NoFrame);

    QTableWidget *status = w->tableWidget_2;
    QCOMPARE(status->rowCount(), 1);
    QCOMPARE(status->verticalHeaderItem(0)->text(), QStringLiteral("Status"));
    QStringList headers;
    QList<int> widths;
    for (int c = 0; c < 8; ++c) {
        headers << status->horizontalHeaderItem(c)->text();
        widths << status->columnWidth(c);
        // The cells hold no items until a tick has filled them.
        QVERIFY(!status->item(0, c));
    }
    QCOMPARE(headers,
             QStringList({"BUSY", "Switching", "Over Voltage", "Over Current", "Under Voltage",
                          "Over Temperature", "Communication Error", "Other"}));
    QCOMPARE(widths, QList<int>({100, 100, 100, 100, 100, 130, 150, 100}));
    QVERIFY(!status->isEnabled());
    QVERIFY(status->font().bold());
    QCOMPARE(status->font().pointSize(), 10);

    // The trend: Vout on the left, Iout on the right on the current scale.
    QVERIFY(w->groupBox_5->isAncestorOf(w->qwtPlot));
    QVERIFY(w->qwtPlot->axisEnabled(QwtPlot::yRight));
    // 255 A is the scale at the start, where one step of the current code stands for 1 A.
    QCOMPARE(w->trend()->currentAxisMax(), 255.0);
    QVERIFY(w->trend()->voutSamples().isEmpty());
}

// The index in the list is the code written to the chip. The codes used in these tests fit 0.245 V
// plus 5 mV per step, so 191 gives 1.2 V and 255 gives 1.52 V, while code 0 stands for 0 V.
void TestQP6470Demo::setVout_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("shown");
    // "0V" is the entry already shown: picking it writes all the same.
    QTest::newRow("0V") << 0 << writeCommand(0x21, 2, 0) + readCommand(0x21, 2) << "0x0"
                        << "0V";
    QTest::newRow("1.2V") << 191 << writeCommand(0x21, 2, 191) + readCommand(0x21, 2) << "0xbf"
                          << "1.2V";
    QTest::newRow("1.52V") << 255 << writeCommand(0x21, 2, 255) + readCommand(0x21, 2) << "0xff"
                           << "1.52V";
}

void TestQP6470Demo::setVout()
{
    QFETCH(int, index);
    QFETCH(QByteArray, sent);
    QFETCH(QString, cell);
    QFETCH(QString, shown);
    Rig rig;
    choose(rig.w->comboBox_2, index);
    // Each choice is written and read back at once, and the views take their texts from there.
    QCOMPARE(rig.board->received(), sent);
    // Checks one choice in three places: the register row, the bit-field row and the chip itself.
    QCOMPARE(rig.data(5), cell);
    QCOMPARE(rig.shown(16), shown);
    QCOMPARE(rig.chip->value(Chip::VOUT_COMMAND), quint16(index));
}

// The byte is written whole and not merged with what the chip holds: 0x3c becomes 0x80 on
// checking, and 0xbc becomes 0x00 on unchecking.
void TestQP6470Demo::enableWritesTheWholeOperationByte_data()
{
    QTest::addColumn<int>("chipOperation");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("written");
    QTest::newRow("check") << 0x00 << true << 0x80;
    QTest::newRow("check with other bits set") << 0x3c << true << 0x80;
    QTest::newRow("uncheck with other bits set") << 0xbc << false << 0x00;
}

void TestQP6470Demo::enableWritesTheWholeOperationByte()
{
    QFETCH(int, chipOperation);
    QFETCH(bool, check);
    QFETCH(int, written);
    Rig rig;
    // An uncheck row needs the box checked first. That click sends its own commands, hence the
    // cleared log.
    if (!check) {
        rig.w->checkBox->click();
        rig.board->clearLog();
    }
    // Changes the chip behind the window's back, after any preparing click, so the extra bits are
    // there when the tested click comes.
    rig.chip->setValue(Chip::OPERATION, quint16(chipOperation));
    rig.w->checkBox->click();
    QCOMPARE(rig.w->checkBox->isChecked(), check);
    // There is no read ahead of the write; the one that follows confirms the new value.
    QCOMPARE(rig.board->received(), writeCommand(0x01, 1, written) + readCommand(0x01, 1));
    QCOMPARE(rig.data(0), protocol::valueText(quint32(written)));
    QCOMPARE(rig.shown(0), check ? QStringLiteral("ON") : QStringLiteral("OFF"));
    QCOMPARE(rig.chip->outputOn(), check);
}

// A whole number is held within 255 to 999, and other text leaves the scale as it was. Entry i
// then reads i x scale / 255 with the fraction cut off: at 300, entry 128 is 150.59 and shows
// 150A, and entry 254 is 298.8 and shows 298A.
void TestQP6470Demo::setCurrentMax_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("scale");
    // Entries given as "index=text".
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("100 is raised to 255") << "100"
                                          << "255" << 255 << QStringList {"1=1A", "255=255A"};
    QTest::newRow("1500 is lowered to 999") << "1500"
                                            << "999" << 999 << QStringList {"255=999A"};
    QTest::newRow("300") << "300"
                         << "300" << 300
                         << QStringList {"0=0A",     "1=1A",     "2=2A",    "85=100A",
                                         "128=150A", "254=298A", "255=300A"};
    QTest::newRow("999") << "999"
                         << "999" << 999 << QStringList {"1=3A", "128=501A"};
    QTest::newRow("blanks around") << " 400 "
                                   << "400" << 400 << QStringList {"255=400A"};
    // Refused although "3e2" could be read as 300: the text stays in the field and the scale stays
    // at 255.
    QTest::newRow("not a whole number") << "3e2"
                                        << "3e2" << 255 << QStringList {"128=128A"};
    QTest::newRow("empty") << ""
                           << "" << 255 << QStringList {"255=255A"};
}

void TestQP6470Demo::setCurrentMax()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, scale);
    QFETCH(QStringList, entries);
    Rig rig;
    rig.w->checkBox->click();
    // A load chosen to give current code 128 exactly, so the test has a known entry selected
    // before the scale changes.
    rig.chip->setLoad(128.0 * Chip::kImaxAmps / 255.0);
    rig.readButton(16)->click();
    QCOMPARE(rig.combo(63)->currentIndex(), 128);
    rig.board->clearLog();
    rig.w->lineEdit_3->setText(typed);
    rig.w->pushButton_5->click();
    QCOMPARE(rig.w->lineEdit_3->text(), shown);
    // Changing the scale relabels the list without asking the board.
    QCOMPARE(rig.board->received(), QByteArray());
    QComboBox *current = rig.combo(63);
    QCOMPARE(current->count(), 256);
    for (const QString &entry : entries)
        QCOMPARE(current->itemText(entry.section('=', 0, 0).toInt()), entry.section('=', 1));
    // The row keeps its place; the trend's current axis follows the scale.
    QCOMPARE(current->currentIndex(), 128);
    QCOMPARE(rig.w->currentScale(), scale);
    QCOMPARE(rig.w->trend()->currentAxisMax(), double(scale));
}

void TestQP6470Demo::checkingPollingReadsTheLimitsOnce()
{
    Rig rig;
    // Code 51 is 0.5 V, a value that can be told apart from the other limits on the labels.
    rig.chip->setValue(Chip::VOUT_MIN, 51);
    // Set up before polling starts, because the console line checked at the end is printed while
    // the limits are read.
    StdoutCapture out;
    rig.w->groupBox_5->setChecked(true);
    QVERIFY(rig.w->Timer->isActive());
    QCOMPARE(rig.board->received(), kLimits);
    // With their units, as the bit-field rows show them.
    QCOMPARE(rig.w->label_7->text(), QStringLiteral("300A"));
    QCOMPARE(rig.w->label_11->text(), QStringLiteral("1.52V"));
    QCOMPARE(rig.w->label_13->text(), QStringLiteral("0.5V"));
    QCOMPARE(rig.w->label_16->text(), QStringLiteral("??"));
    rig.w->groupBox_5->setChecked(false);
    QVERIFY(!rig.w->Timer->isActive());
    // Ending the poll leaves the last limits on show.
    QCOMPARE(rig.w->label_7->text(), QStringLiteral("300A"));
    // 0x12c is 300, the number behind the 300A in the label.
    QVERIFY(
        console(out).contains(QStringLiteral("Address: 0xdd \tByte_Num: 2 \tData Read: 0x12c")));
}

void TestQP6470Demo::tickShowsVoltageCurrentAndStatus()
{
    Rig rig;
    switchOnAt1V2(rig);
    // Without load there is no drop in the output, so the tick reads exactly the 1.2 V that was
    // set.
    rig.chip->setLoad(0.0);
    rig.w->DemoTab_Update();
    QCOMPARE(rig.board->received(), kTick);
    // The number alone, without its unit.
    QCOMPARE(rig.w->label_16->text(), QStringLiteral("1.2"));
    QCOMPARE(rig.w->label_18->text(), QStringLiteral("0"));
    QCOMPARE(statusTexts(rig.w),
             QStringList({"Available", "Switching", "No Fault", "No Fault", "No Fault", "No Fault",
                          "No Fault", "No Fault"}));
    for (int c = 0; c < 8; ++c)
        QCOMPARE(rig.w->tableWidget_2->item(0, c)->textAlignment(), int(Qt::AlignCenter));
    // The register and bit-field views show the same reads.
    QCOMPARE(rig.data(15), QStringLiteral("0xbf"));
    QCOMPARE(rig.shown(62), QStringLiteral("1.2V"));

    // 150 A is code 128: 128 A on the start scale, 150 A once the scale is 300 A.
    rig.chip->setLoad(150.0);
    rig.w->DemoTab_Update();
    QCOMPARE(rig.w->label_18->text(), QStringLiteral("128"));
    // Under load the simulated output sags by 15 mV, three steps of the voltage code.
    QCOMPARE(rig.w->label_16->text(), QStringLiteral("1.185"));
    rig.w->lineEdit_3->setText(QStringLiteral("300"));
    rig.w->pushButton_5->click();
    // The new scale does not touch the current label. It changes at the next tick, when code 128
    // is looked up again and gives 150.
    QCOMPARE(rig.w->label_18->text(), QStringLiteral("128"));
    rig.w->DemoTab_Update();
    QCOMPARE(rig.w->label_18->text(), QStringLiteral("150"));
}

void TestQP6470Demo::faultsShowInTheStatusTable()
{
    Rig rig;
    switchOnAt1V2(rig);
    // An over-voltage fault switches the simulated output off, which is why the table says "NOT
    // Switching" and the voltage reads 0 below.
    rig.chip->latchFaults(Chip::STATUS_VOUT, Chip::kVoutOvFault);
    rig.chip->latchFaults(Chip::STATUS_BYTE, Chip::TEMPERATURE | Chip::OTHER);
    rig.w->DemoTab_Update();
    QCOMPARE(statusTexts(rig.w),
             QStringList({"Available", "NOT Switching", "Over-Voltage", "No Fault", "No Fault",
                          "Over Temperature", "No Fault", "Unknown Fault"}));
    QCOMPARE(rig.w->label_16->text(), QStringLiteral("0"));

    // "Clear" in the bit-field view clears them; the output comes back.
    choose(rig.combo(10), 0);
    rig.w->DemoTab_Update();
    QCOMPARE(statusTexts(rig.w),
             QStringList({"Available", "Switching", "No Fault", "No Fault", "No Fault", "No Fault",
                          "No Fault", "No Fault"}));
    QCOMPARE(rig.w->label_16->text(), QStringLiteral("1.2"));
}

// 0x1a2 is 418, beyond the 256 entries of the voltage and current lists. Such a code leaves the
// label empty instead of showing an old or wrong reading.
void TestQP6470Demo::valuesWithoutEntryShowEmpty()
{
    Rig rig(false);
    // The window talks to I2C address 0x70, so this device answers in the place of the chip model.
    rig.board->firmware<sim::InterfaceFirmware>()->attachI2cDevice(
        0x70, std::make_shared<FixedValueDevice>(0x1a2));
    rig.w->groupBox_5->setChecked(true);
    rig.w->DemoTab_Update();
    QCOMPARE(rig.w->label_16->text(), QString());
    QCOMPARE(rig.w->label_18->text(), QString());
    QCOMPARE(rig.w->label_11->text(), QString());
    // Read_IMAX has a list of 65,536 entries: 0x1a2 is 418 A.
    QCOMPARE(rig.w->label_7->text(), QStringLiteral("418A"));
    // STATUS_BYTE is 0xa2: BUSY, Over-Voltage and Communication Fault.
    QCOMPARE(statusTexts(rig.w),
             QStringList({"BUSY", "Switching", "Over-Voltage", "No Fault", "No Fault", "No Fault",
                          "Communication Fault", "No Fault"}));
    // An empty voltage text is no number, so the trend gets no point for this tick.
    QVERIFY(rig.w->trend()->voutSamples().isEmpty());
}

void TestQP6470Demo::silentBoardKeepsTheLastReadings()
{
    Rig rig;
    switchOnAt1V2(rig);
    rig.w->DemoTab_Update();
    // Changes voltage and status on the chip before it goes silent, so labels that still match the
    // old values prove that nothing was taken from the failed tick.
    rig.chip->setValue(Chip::VOUT_COMMAND, 151);
    rig.chip->latchFaults(Chip::STATUS_BYTE, Chip::BUSY);
    rig.board->setSilent(true);
    rig.w->DemoTab_Update();
    // The tick ends at its first read that got no reply and says so.
    QCOMPARE(rig.board->received(), kTick + readCommand(0x8b, 2));
    QCOMPARE(rig.w->statusBar()->currentMessage(),
             QStringLiteral("No reply from the board at Read_VOUT: the demo update asks again "
                            "in %1 ms.")
                 .arg(Timing::current().ms(noreply::Backoff)));
    QCOMPARE(rig.w->label_16->text(), QStringLiteral("1.2"));
    QCOMPARE(statusTexts(rig.w).first(), QStringLiteral("Available"));
}

void TestQP6470Demo::pollRunsByItselfAndRestsWhileTicking()
{
    Rig rig;
    switchOnAt1V2(rig);
    QList<bool> timerRunning;
    QP6470_top *w = rig.w;
    // Notes for each command whether the poll timer is running at the moment the command arrives.
    rig.board->setCommandListener(
        [&timerRunning, w](const sim::ReceivedCommand &) { timerRunning << w->Timer->isActive(); });
    rig.w->groupBox_5->setChecked(true);
    // Drops the entries made by the limit reads, which belong to the click and not to a tick.
    timerRunning.clear();
    QTRY_COMPARE(rig.w->label_16->text(), QStringLiteral("1.2"));
    // Three limit reads and two ticks of three reads each.
    QTRY_VERIFY(rig.board->commands().size() >= 3 + 6);
    rig.w->groupBox_5->setChecked(false);
    // The listener refers to a local list, which is destroyed before the rig, so it is taken off
    // before the test ends.
    rig.board->setCommandListener({});
    // The timer rests during a tick, so a slow reply cannot let a second tick start in the middle
    // of the first.
    QVERIFY(!timerRunning.contains(true));
    // Compares the beginning alone, because further ticks may have gone out before the box was
    // unchecked.
    QVERIFY(rig.board->received().startsWith(kLimits + kTick + kTick));
}

void TestQP6470Demo::leavingTheTabEndsPolling()
{
    Rig rig;
    for (int tab : {1, 2, 3}) {
        // Checked anew in each round, since leaving for the previous tab has unchecked it.
        rig.w->groupBox_5->setChecked(true);
        QVERIFY(rig.w->Timer->isActive());
        rig.w->tabWidget->setCurrentIndex(tab);
        QVERIFY(!rig.w->groupBox_5->isChecked());
        QVERIFY(!rig.w->Timer->isActive());
        // Coming back does not check it again; the labels keep their texts.
        rig.w->tabWidget->setCurrentIndex(0);
        QVERIFY(!rig.w->groupBox_5->isChecked());
        QCOMPARE(rig.w->label_7->text(), QStringLiteral("300A"));
    }
}

void TestQP6470Demo::reconnectAndCloseEndPolling()
{
    Rig rig;
    rig.w->groupBox_5->setChecked(true);
    // Reconnecting ends the poll even though the same board is found again at once.
    rig.w->Reconncect();
    QCOMPARE(rig.w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QVERIFY(!rig.w->groupBox_5->isChecked());
    QVERIFY(!rig.w->Timer->isActive());
    rig.w->groupBox_5->setChecked(true);
    rig.board->clearLog();
    rig.w->close();
    // Closing may already have destroyed the window, so the timer is looked at just when the
    // window is still there.
    QVERIFY(!rig.w || !rig.w->Timer->isActive());
    QTest::qWait(30);
    // R112 begins a read from the chip, 112 being address 0x70 in decimal. Other closing commands
    // are allowed.
    QVERIFY(!rig.board->received().contains("R112"));
}

// The trend adds no exchange: it plots the numbers each tick shows.
void TestQP6470Demo::trendPlotsWhatThePollShows()
{
    Rig rig;
    switchOnAt1V2(rig);
    rig.w->lineEdit_3->setText(QStringLiteral("300"));
    rig.w->pushButton_5->click();
    // At a scale of 300 these loads become codes 0, 85 and 170, which show as 0, 100 and 200 A
    // without loss.
    for (double load : {0.0, 100.0, 200.0}) {
        rig.chip->setLoad(load);
        rig.w->DemoTab_Update();
    }
    // Three ticks and nothing else: neither the new scale nor the plotting adds a read.
    QCOMPARE(rig.board->received(), kTick + kTick + kTick);
    const auto &vout = rig.w->trend()->voutSamples();
    const auto &iout = rig.w->trend()->ioutSamples();
    QCOMPARE(vout.size(), 3);
    QCOMPARE(iout.size(), 3);
    QCOMPARE(vout.first().value, 1.2);
    // Compared with the label and not a fixed number, because the voltage sags with the load and
    // the plot must hold what the label shows.
    QCOMPARE(vout.last().value, rig.w->label_16->text().toDouble());
    QCOMPARE(iout.at(1).value, 100.0);
    QCOMPARE(iout.last().value, rig.w->label_18->text().toDouble());
    // Points are added in the order of the ticks; two quick ticks may share the same time.
    QVERIFY(vout.first().seconds <= vout.last().seconds);
    QCOMPARE(rig.w->trend()->currentAxisMax(), 300.0);
}

// Builds main() around an application object, which the widgets and the plot need. The moc output
// is included after it because the test class is declared in this source file.
QTEST_MAIN(TestQP6470Demo)
#include "test_qp6470_demo.moc"
