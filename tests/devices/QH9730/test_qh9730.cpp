/*
 * Drives a QH9730_top window against a simulated interface board and checks, frame by frame, what
 * goes out on the serial line and what the window then shows. A test sets up its bench, and any
 * board and chip model, before the window, because the window's constructor already does the
 * handshake, the set-up and the first reads. It then usually empties the board's log, works a
 * control and compares the recorded commands, the cells and the chip's registers with the expected
 * ones. Rig answers through a chip model that holds registers; ScriptedRig answers with bytes the
 * test dictates, for replies the model would not give.
 */
#include "bank.h"
#include "bench.h"
#include "commandreader.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "modalanswerer.h"
#include "qh9730model.h"
#include "registerfilechecks.h"
#include "registermap.h"
#include "testfiles.h"
#include "timing.h"
#include "top_QH9730.h"
#include "windowdriving.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

using Chip = sim::Qh9730Model;

namespace {

// What the board hears for one frame, as commandTexts() shows it.
QString frame(int address, int high = 0, int low = 0)
{
    // The 2 is the number of data bytes that follow the address byte, the 10 is the chip select.
    // Reads and writes share this form because the kind of access is part of the address: register
    // + 0 writes, + 64 reads, + 128 reads and clears, + 192 reads the identification. STATUS_0 at
    // 0x10 is therefore read with frame(80) and cleared with frame(144).
    return QStringLiteral("E 2 10 %1 %2 %3").arg(address).arg(high).arg(low);
}

// A control update: the write of zero, the write of the new value, the read-back.
QStringList update(int writeAddress, int value)
{
    // update(0, 0x241) gives "E 2 10 0 0 0", "E 2 10 0 2 65" and "E 2 10 64 0 0". The order
    // matters: the reply to the write of zero carries the old contents, from which the handler
    // keeps the bits it does not change. Until the second frame has landed the register holds
    // zero.
    return {frame(writeAddress), frame(writeAddress, value >> 8, value & 0xFF),
            frame(writeAddress + 64)};
}

// Gives lower-case digits without padding, the form in which the window shows a value it has read:
// 0x5A18 becomes "0x5a18" and 1 becomes "0x1".
QString hex(int value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Column 2 is the Data column; the rows are 0 for CONTROL_0, 1 for CONFIG and 2 for STATUS_0. A
// cell that no read has filled yet compares equal to an empty string.
QString data(const QH9730_top *w, int row)
{
    return cellText(w->tableWidget_2, row, 2);
}

// Joins the cells from left to right, highest bit first, so the result reads as the status byte in
// binary: 0x20 gives "00100000", which is RESB alone. Before the first answered frame the result
// is an empty string.
QString statusCells(const QH9730_top *w)
{
    QString bits;
    for (int column = 0; column < 8; ++column)
        bits += cellText(w->tableWidget_3, 0, column);
    return bits;
}

// Row 0 of this table holds the fixed register addresses, so the values read from the chip are in
// row 1.
QStringList identification(const QH9730_top *w)
{
    QStringList values;
    for (int column = 0; column < 5; ++column)
        values << cellText(w->tableWidget, 1, column);
    return values;
}

// Column 3 holds the Read buttons and column 4 the Write buttons, which in row 2 is Read/Clear.
// The cast gives null for a cell without a push button; form() checks that each of the six is
// there.
QPushButton *rowButton(const QH9730_top *w, int row, int column)
{
    return qobject_cast<QPushButton *>(w->tableWidget_2->cellWidget(row, column));
}

// Puts a fresh item in the cell instead of changing the text of the old one. The table takes
// ownership of the new item and deletes the one it replaces, so pointers to the old item, and its
// alignment, are gone afterwards.
void typeData(QH9730_top *w, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    w->tableWidget_2->setItem(row, column, item);
}

// A window on a verified board on ttyACM0 whose chip select 10 carries the
// QH9730 chip model.
struct Rig
{
    // The order of these members is the order of construction and must stay as it is: the board
    // has to be on the bench and the chip installed in its firmware before the window is created,
    // since the window's constructor searches for the board and reads the chip.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    std::shared_ptr<Chip> chip = Chip::install(*board->firmware<sim::InterfaceFirmware>());
    QPointer<QH9730_top> w = new QH9730_top;

    // The window goes before the bench and the board it talks to, which are destroyed after this
    // body. Several tests close the window, and it then deletes itself; the QPointer is null in
    // that case and the delete does nothing.
    ~Rig() { delete w.data(); }

    // Puts the window on screen, where the mouse reaches its boxes.
    bool shown()
    {
        // show() only asks for the window, so the wait is needed before mouse events can land on a
        // box. Tests that use clickBox() call this first and check its result.
        w->show();
        return QTest::qWaitForWindowExposed(w);
    }
};

// An interface board whose SPI frames get the reply lines a test scripts,
// byte for byte; without a script a frame gets status 0x20 and 0x0000.
class ScriptedFirmware : public sim::Firmware
{
public:
    // The function tells the reader how many values belong to a command letter, so that it knows
    // when a command is complete; -1 marks a letter the board does not know. For E the number
    // depends on the first value: until that has come the answer is the minimum of 3, afterwards 3
    // plus the count of data bytes. "E 2 10 127 0 0" thus ends after 3 + 2 = 5 values.
    ScriptedFirmware()
        : m_reader([](char letter, const QList<quint32> &values) {
              switch (letter) {
              case 'A':
                  return 0;
              case 'I':
                  return 1;
              case 'F':
                  return 2;
              case 'B':
              case 'G':
                  return 3;
              case 'K':
                  return 4;
              case 'E':
                  return values.isEmpty() ? 3 : 3 + int(values[0]);
              default:
                  return -1;
              }
          })
    { }

    // Replaces the whole queue, so replies left over from an earlier script are dropped. The lock
    // is the one receive() takes, which keeps the queue from changing while a frame is being
    // answered.
    void script(std::deque<QByteArray> replies)
    {
        const sim::FirmwareLock lock(mutex());
        m_replies = std::move(replies);
    }

    // Bytes arrive one at a time and nothing happens until the reader has a complete command. The
    // command is reported before it is answered, so the listener and the log see it even when no
    // reply follows. A gets the handshake's answer and E a reply from the queue; the other
    // commands get no answer.
    void receive(char byte) override
    {
        const sim::FirmwareLock lock(mutex());
        const auto command = m_reader.feed(byte);
        if (!command)
            return;
        report(*command);
        if (command->letter == 'A') {
            reply(sim::identificationReply());
        } else if (command->letter == 'E') {
            // The window is created before a test has scripted anything, so its start-up frames
            // run into this default and complete normally. They leave the CONFIG cell at "0x0" and
            // the status cells at "00100000".
            if (m_replies.empty()) {
                reply("20\r\n0\r\n0\r\n");
            } else {
                // Each E command uses up one entry. An empty entry sends nothing, which is how a
                // test scripts silence for exactly one frame.
                reply(m_replies.front());
                m_replies.pop_front();
            }
        }
    }

private:
    sim::CommandReader m_reader;
    std::deque<QByteArray> m_replies;
};

// Has the same life cycle as Rig, but the firmware is a ScriptedFirmware and there is no chip
// model behind it. A value written is therefore not remembered: what a read returns is only what
// the script says, or the default reply.
struct ScriptedRig
{
    Bench bench;
    ScriptedFirmware *firmware = nullptr;
    std::shared_ptr<sim::VirtualBoard> board;
    QPointer<QH9730_top> w;

    ScriptedRig()
    {
        auto owned = std::make_unique<ScriptedFirmware>();
        // The plain pointer has to be taken before the unique_ptr is moved into the board. The
        // board owns the firmware from then on, so this pointer is good only as long as the board
        // lives.
        firmware = owned.get();
        board = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                               std::move(owned));
        // Created last, because the constructor talks to the board at once.
        w = new QH9730_top;
    }
    ~ScriptedRig() { delete w.data(); }
};

// A board that is already in stand-alone operation: its line follows the
// handshake's answer.
class StandAloneFirmware : public sim::InterfaceFirmware
{
public:
    // Passes each byte to the normal firmware first and only then adds the line, so the window
    // receives the handshake's answer followed directly by "StandAlone". The raw byte can be
    // compared because the handshake is the bare letter A, without values. The lock is held over
    // both steps.
    void receive(char byte) override
    {
        const sim::FirmwareLock lock(mutex());
        sim::InterfaceFirmware::receive(byte);
        if (byte == 'A')
            reply("StandAlone\r\n");
    }
};

// Each address is 192 plus the register: 0x00 to 0x03 give 192 to 195, and 0x3E, which is 62,
// gives 254. The order is that of the columns in the ChipInfo table.
const QStringList kIdentificationFrames
    = {frame(192), frame(193), frame(194), frame(195), frame(254)};
// Register plus 64, in row order: CONTROL_0 0 + 64 = 64, CONFIG 63 + 64 = 127, STATUS_0 16 + 64 =
// 80.
const QStringList kReadAllFrames = {frame(64), frame(127), frame(80)};

// File, Connect: the handshake, the set-up and the reads, then CONTROL_0
// written with its enable bit on top of what the register held.
QStringList setUpFrames(int control)
{
    // The argument is the value as it is written, with the enable bit 0 already set: a register
    // that held 0 needs 0x1 here, while one that held 0x241 needs 0x241 again. Unlike update(),
    // the enabling write has no read-back after it, so the list ends with two frames to address 0.
    return QStringList({"A", "B 0 1 0", "F 2 0", "G 2 1 1", "F 3 0", "I 3"}) + kIdentificationFrames
        + kReadAllFrames + QStringList({frame(0), frame(0, control >> 8, control & 0xFF)});
}

// The status bar text after a stop that got no confirmation. It stays until a stop succeeds, so
// tests compare with this text after a failure and with an empty status bar after a success.
const QString kStopNotConfirmed
    = QStringLiteral("Stop not confirmed: the motor may still run. Click the checked direction "
                     "to stop it again.");

} // namespace

// QtTest runs the private slots in the order of their declaration and calls a slot with the suffix
// _data first, to fill the table for the test of the same name. The two names have to stay
// matched. Each test builds its own bench and window, so no board or window state passes from one
// to the next.
class TestQH9730 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void form();
    void startUpSendsTheSetUpAndReadsTheChip();
    void dummyModeSendsNothing();

    void controlUpdatesReadModifyWrite_data();
    void controlUpdatesReadModifyWrite();
    void momentaryClickDrivesThenStopsTwice_data();
    void momentaryClickDrivesThenStopsTwice();
    void latchedDirectionsLockEachOther();
    void unconfirmedStopKeepsTheInterlock_data();
    void unconfirmedStopKeepsTheInterlock();

    void registerButtons_data();
    void registerButtons();
    void refusedRowsSendNothing_data();
    void refusedRowsSendNothing();
    void readAllWriteAllStatusAndFaultButtons_data();
    void readAllWriteAllStatusAndFaultButtons();
    void everyTransferShowsTheStatusByte();

    void badRepliesEndTheTransfer_data();
    void badRepliesEndTheTransfer();
    void boardFaultsEndTheHandler_data();
    void boardFaultsEndTheHandler();
    void failedWriteStillReadsBack();

    void pwmCommands_data();
    void pwmCommands();

    void standAloneLineResetsWarnsAndCloses();
    void boardAlreadyStandAloneAtStart();
    void standAloneLineBeforeAFrameIsNotTakenForItsReply();
    void otherLinesAreDropped();

    void saveAndLoadTheTwoColumnFile();
    void bankKeepsWhatWasReadWrittenOrLoaded();
    void saveWithAnEmptyDataCellSaysWhy();
    void loadStopsAtABadValue();
    void loadRefusesBadFiles_data();
    void loadRefusesBadFiles();
    void writeAllNamesTheRowsItDidNotWrite();

    void fileConnectReinitialisesTheChip();
    void lostBoardIsReinitialisedOnceWhenItReturns();
    void exitReleasesThePortAndEndsThePoll();
};

void TestQH9730::initTestCase()
{
    // QtTest calls initTestCase() once before the first test function, so this is in place before
    // any window of the run is built.
    installFastTiming();
}

// Compares the built window with literal texts, sizes and fonts, without working any control. The
// object names count as well: other tests look controls up by names such as checkBox_8 through
// findChild(), so a renamed control breaks them too.
void TestQH9730::form()
{
    Rig rig;
    QH9730_top *w = rig.w;
    QCOMPARE(w->windowTitle(), QStringLiteral("QH9730"));
    QCOMPARE(w->size(), QSize(942, 766));
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    // Only "File" of its own; "View" is the traffic log every window has.
    QCOMPARE(menuLayout(*w),
             QStringList({"File: actionConnect=Connect, actionExit=Exit",
                          "View: actionTrafficLog=Traffic Log"}));

    // Collects the top-level widgets in layout order, group boxes by title and labels by object
    // name and text. Layout items of other kinds are passed over, so the comparison below fixes
    // the sequence of the groups and the connection label only.
    QStringList order;
    QLayout *central = w->centralWidget()->layout();
    for (int i = 0; i < central->count(); ++i) {
        QWidget *widget = central->itemAt(i)->widget();
        if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            order << group->title();
            QCOMPARE(group->font().pointSize(), 10);
            QVERIFY(group->font().bold());
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            order << label->objectName() + "=" + label->text();
        }
    }
    QCOMPARE(order,
             QStringList({"ChipInfo", "Status Register", "Hardware Controls", "Register Access",
                          "Preset Actions", "label_21=Disconnected........."}));
    QCOMPARE(w->label_21->font().pointSize(), 12);
    QVERIFY(w->label_21->font().bold() && w->label_21->font().italic());

    QCOMPARE(w->pushButton->text(), QStringLiteral("Request\nChipInfo"));
    QTableWidget *id = w->tableWidget;
    QCOMPARE(id->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(id->alternatingRowColors());
    QCOMPARE(id->verticalHeaderItem(0)->text(), QStringLiteral(" Address "));
    QCOMPARE(id->verticalHeaderItem(1)->text(), QStringLiteral(" Value "));
    QStringList headers;
    QStringList addresses;
    for (int c = 0; c < id->columnCount(); ++c) {
        headers << id->horizontalHeaderItem(c)->text();
        addresses << cellText(id, 0, c);
        QCOMPARE(id->columnWidth(c), 120);
    }
    QCOMPARE(headers,
             QStringList({"ID", "Version", "Product \nCode 1", "Product\nCode 2", "SPI-Frame ID"}));
    QCOMPARE(addresses, QStringList({"00h", "01h", "02h", "03h", "3Eh"}));
    QCOMPARE(id->rowHeight(0), 35);
    QVERIFY(id->horizontalHeaderItem(0)->font().bold());

    QCOMPARE(w->pushButton_2->text(), QStringLiteral("Global Status\nRegister"));
    QTableWidget *status = w->tableWidget_3;
    QStringList bits;
    for (int c = 0; c < status->columnCount(); ++c) {
        bits << status->horizontalHeaderItem(c)->text();
        QCOMPARE(status->columnWidth(c), 85);
    }
    QCOMPARE(bits,
             QStringList({"FLT", "TF", "RESB", "TSD", "Reserved", "UOV_OC", "Reserved", "NRDY"}));
    QCOMPARE(status->rowCount(), 1);
    QVERIFY(status->minimumWidth() >= 700);
    QCOMPARE(status->editTriggers(), QAbstractItemView::NoEditTriggers);

    QCOMPARE(w->checkBox_3->text(), QStringLiteral("PWM\nON/OFF"));
    QCOMPARE(w->label_2->text(), QStringLiteral("PWM\nFreq(Hz): "));
    QCOMPARE(w->lineEdit->text(), QStringLiteral("16000"));
    QCOMPARE(w->groupBox_4->title(), QStringLiteral("Speed Control"));
    QCOMPARE(w->label_3->text(), QStringLiteral("Duty(%): "));
    QCOMPARE(w->lineEdit_2->text(), QStringLiteral("0"));
    QCOMPARE(w->lineEdit_2->maxLength(), 100);
    QCOMPARE(w->horizontalSlider->maximum(), 100);
    QCOMPARE(w->horizontalSlider->tickPosition(), QSlider::TicksAbove);
    QVERIFY(w->horizontalSlider->minimumWidth() >= 500);

    QCOMPARE(w->tabWidget->tabShape(), QTabWidget::Triangular);
    QCOMPARE(w->tabWidget->tabText(0), QStringLiteral("Register Map View"));
    QCOMPARE(w->tabWidget->tabText(1), QStringLiteral("Demo"));
    QCOMPARE(w->tabWidget->currentIndex(), 1);

    // The row order checked here is relied on by the whole test: rows are addressed by the numbers
    // 0, 1 and 2, and the value files are loaded by position.
    QTableWidget *registers = w->tableWidget_2;
    QStringList columns;
    for (int c = 0; c < registers->columnCount(); ++c)
        columns << registers->horizontalHeaderItem(c)->text();
    QCOMPARE(columns, QStringList({"Register", "Address", "Data", "Read", "Write"}));
    const QStringList names = {"CONTROL_0", "CONFIG", "STATUS_0"};
    const QStringList rowAddresses = {"0x00", "0x3F", "0x10"};
    const QStringList writeCaptions = {"Write", "Write", "Read/Clear"};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(cellText(registers, row, 0), names[row]);
        QCOMPARE(cellText(registers, row, 1), rowAddresses[row]);
        // The address can be edited because the row's buttons use the text in this cell, not a
        // fixed address. Other tests type into it to reach a different register or to provoke a
        // refusal.
        QVERIFY(registers->item(row, 1)->flags() & Qt::ItemIsEditable);
        // Each button names its row; its table is its parent's parent.
        for (int column : {3, 4}) {
            QPushButton *button = rowButton(w, row, column);
            QVERIFY(button);
            // The object name is the row number as text, so it has to follow the row if rows are
            // ever added or reordered.
            QCOMPARE(button->objectName(), QString::number(row));
            QCOMPARE(button->parent()->parent(), registers);
        }
        QCOMPARE(rowButton(w, row, 3)->text(), QStringLiteral("Read"));
        QCOMPARE(rowButton(w, row, 4)->text(), writeCaptions[row]);
    }

    QCOMPARE(w->checkBox_8->text(), QStringLiteral("Forward"));
    QCOMPARE(w->checkBox_9->text(), QStringLiteral("Reverse"));
    QCOMPARE(w->checkBox_2->text(), QStringLiteral("Motor Brake\n(Quick STOP)"));
    QCOMPARE(w->checkBox->text(), QStringLiteral("Toggle State\n(Sticky Buttons)"));
    QCOMPARE(w->checkBox_4->text(), QStringLiteral("HS/LS\nFreewheeling"));
    QCOMPARE(w->checkBox_5->text(), QStringLiteral("Active/Passive\nFreewheeling"));
    QCOMPARE(w->checkBox_8->font().pointSize(), 10);
    QCOMPARE(w->pushButton_9->text(), QStringLiteral("Reset/Clear Fault"));
    QVERIFY(w->pushButton_9->font().bold());
    QVERIFY(w->pushButton_9->minimumWidth() >= 130 && w->pushButton_9->minimumHeight() >= 30);
    QCOMPARE(w->groupBox_6->title(), QStringLiteral("Motor Control"));
    QCOMPARE(w->groupBox_7->title(), QStringLiteral("Protection"));
    QCOMPARE(w->label_4->text(), QStringLiteral("Over-Current\nThreshold (Volts):"));
    QCOMPARE(w->label_5->text(), QStringLiteral("H->L DeadTime: "));
    QCOMPARE(w->label_6->text(), QStringLiteral("L->H DeadTime: "));
    QCOMPARE(w->checkBox_6->text(), QStringLiteral("Fast Slew Rate"));
    QCOMPARE(w->checkBox_7->text(), QStringLiteral("Half Bridge\nConfig"));
    // One option per code the field can hold, the first the smallest.
    QCOMPARE(w->comboBox->count(), 8);
    // The index is the code written to the register field and the end points fit (index + 1) x
    // 0.25 V: index 0 is 0.25 V and index 7 is 2 V.
    QCOMPARE(w->comboBox->itemText(0), QStringLiteral("0.25 V"));
    QCOMPARE(w->comboBox->itemText(7), QStringLiteral("2 V"));
    // Both lists are four-bit fields, hence 16 entries, and the checked ones fit (index + 1) x 250
    // ns: index 9 is 2500 ns, shown as 2.50 us, and index 15 is 4000 ns, shown as 4 us.
    for (QComboBox *deadTime : {w->comboBox_2, w->comboBox_3}) {
        QCOMPARE(deadTime->count(), 16);
        QCOMPARE(deadTime->itemText(0), QStringLiteral("250 ns"));
        QCOMPARE(deadTime->itemText(9), QStringLiteral("2.50 us"));
        QCOMPARE(deadTime->itemText(15), QStringLiteral("4 us"));
        QCOMPARE(deadTime->font().pointSize(), 8);
    }

    QStringList presets;
    for (QPushButton *b : {w->pushButton_3, w->pushButton_4, w->pushButton_5, w->pushButton_6})
        presets << b->text();
    QCOMPARE(presets,
             QStringList({"Read All Registers", "Write All Registers", "Load File", "Save File"}));
}

void TestQH9730::startUpSendsTheSetUpAndReadsTheChip()
{
    Rig rig;
    // Compares the raw bytes for once, which fixes the wire format that commandTexts() hides: the
    // first value follows its letter without a separator and each value ends with a newline, while
    // the handshake is a lone A. The last two frames are the enabling of the bridge: the write of
    // zero brings back 0, then 0 with bit 0 set goes out as 1.
    QCOMPARE(rig.board->received(),
             QByteArray("A"
                        "B0\n1\n0\n"
                        "F2\n0\nG2\n1\n1\nF3\n0\nI3\n"
                        "E2\n10\n192\n0\n0\nE2\n10\n193\n0\n0\nE2\n10\n194\n0\n0\n"
                        "E2\n10\n195\n0\n0\nE2\n10\n254\n0\n0\n"
                        "E2\n10\n64\n0\n0\nE2\n10\n127\n0\n0\nE2\n10\n80\n0\n0\n"
                        "E2\n10\n0\n0\n0\n"
                        "E2\n10\n0\n0\n1\n"));
    QH9730_top *w = rig.w;
    QCOMPARE(identification(w), QStringList({"0x4b51", "0x102", "0x9700", "0x3000", "0x10"}));
    QCOMPARE(w->tableWidget->item(1, 0)->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(w->label->text(), QStringLiteral("Target Board\nConnected: QHX9730"));
    // The set-up reads CONTROL_0 as 0 and then writes 1 without a read-back, so this cell shows
    // the value written. The other two cells show what their reads returned.
    QCOMPARE(data(w, 0), QStringLiteral("0x1"));
    QCOMPARE(data(w, 1), QStringLiteral("0x0"));
    QCOMPARE(data(w, 2), QStringLiteral("0x100"));
    // The last frame's status: the chip was reset at power-up and is enabled now.
    QCOMPARE(statusCells(w), QStringLiteral("00100000"));
    QCOMPARE(rig.chip->registerValue(Chip::CONTROL_0), quint16(0x1));

    QVERIFY(w->checkBox->isChecked());
    // The toggle state is on from the start: a click on a direction latches it. Tests of the
    // momentary mode first have to click checkBox.
    QVERIFY(w->Toggle_Flag);
    QVERIFY(!w->Brake_Flag);
    QVERIFY(!w->reconnectPending());
    for (QCheckBox *box : {w->checkBox_2, w->checkBox_3, w->checkBox_4, w->checkBox_5,
                           w->checkBox_6, w->checkBox_7, w->checkBox_8, w->checkBox_9})
        QVERIFY(!box->isChecked());
    QVERIFY(w->T->isActive());
    QCOMPARE(w->T->interval(), Timing::current().ms(standalone::Poll));
    // The start-up finds the board without touching this label. The text changes to "(ttyACM0)
    // Connected...." through File, Connect or when a lost board has returned.
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected........."));
}

void TestQH9730::dummyModeSendsNothing()
{
    Bench bench;
    auto stranger = std::make_shared<sim::VirtualBoard>();
    // The port exists and records what it receives, but never answers the handshake, so the search
    // finds no interface board and the window ends in Dummy Mode.
    stranger->setSilent(true);
    bench.hub.addPort(QStringLiteral("ttyUSB0"), QStringLiteral("FTDI"), QString(), stranger);
    QPointer<QH9730_top> w = new QH9730_top;
    QVERIFY(w->port->Dummy_Mode());
    QVERIFY(w->checkBox->isChecked());
    QVERIFY(!w->T->isActive());
    QCOMPARE(data(w, 0), QString());
    QCOMPARE(w->label->text(), QStringLiteral("Target Board\nConnected: N/A    "));

    // No drive went out, so nothing can run: the release lets go.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    clickBox(w->checkBox_8);
    QVERIFY(!w->checkBox_9->isEnabled());
    clickBox(w->checkBox_8);
    QVERIFY(!w->checkBox_8->isChecked());
    QVERIFY(w->checkBox_9->isEnabled());
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
    // Works the PWM, the duty entry, the identification, Read All and an over-current choice in
    // turn. None of them may send anything, start the poll or fill the status cells; the bytes are
    // checked once at the end.
    w->checkBox_3->click();
    typeInto(w->lineEdit_2, QStringLiteral("40"));
    w->pushButton->click();
    w->pushButton_3->click();
    choose(w->comboBox, 7);
    QVERIFY(!w->T->isActive());
    QCOMPARE(statusCells(w), QString());
    w->actionConnect->trigger();
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected...."));
    // The set-up reached no board: a board found later gets it.
    QVERIFY(w->reconnectPending());
    w->close();
    QTRY_VERIFY(w.isNull());
    // One A for the search at start-up and one for File, Connect. The comparison covers the whole
    // life of the window, so it also proves that none of the controls worked above sent a frame.
    QCOMPARE(stranger->received(), QByteArray("AA"));
}

void TestQH9730::controlUpdatesReadModifyWrite_data()
{
    // "before" is put into the chip behind the window's back and "after" is what the click must
    // leave there. The values have bits set outside the changed field, wherever a row is to show
    // that these survive.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("item"); // -1: a check box click
    QTest::addColumn<bool>("uncheck");
    QTest::addColumn<bool>("brake");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // Bits 9-6 of CONTROL_0: forward 1001, reverse 0110, brake 0101, off 0000.
    QTest::newRow("Forward") << "checkBox_8" << -1 << false << false << 0 << 0x0019 << 0x0259;
    // Clears bits 9-6 and keeps the rest: 0x0259 without 0x0240 is 0x0019, so the freewheeling
    // bits 4 and 3 and the enable bit 0 stay.
    QTest::newRow("Forward released")
        << "checkBox_8" << -1 << true << false << 0 << 0x0259 << 0x0019;
    // With the brake box checked the release writes a pattern of its own instead of zeros: 0x0259
    // without bits 9-6 is 0x0019, and 0x0140 on top gives 0x0159.
    QTest::newRow("Forward released, brake")
        << "checkBox_8" << -1 << true << true << 0 << 0x0259 << 0x0159;
    QTest::newRow("Reverse") << "checkBox_9" << -1 << false << false << 0 << 0x0001 << 0x0181;
    QTest::newRow("Reverse released, brake")
        << "checkBox_9" << -1 << true << true << 0 << 0x0181 << 0x0141;
    QTest::newRow("Active/Passive")
        << "checkBox_5" << -1 << false << false << 0 << 0x0241 << 0x0249;
    QTest::newRow("Active/Passive off")
        << "checkBox_5" << -1 << true << false << 0 << 0x0249 << 0x0241;
    QTest::newRow("HS/LS") << "checkBox_4" << -1 << false << false << 0 << 0x0001 << 0x0011;
    // Bit 4 alone goes: 0x03D9 - 0x0010 = 0x03C9. Bits 9-6 are all set on purpose, to show that a
    // freewheeling click does not touch the bridge pattern.
    QTest::newRow("HS/LS off") << "checkBox_4" << -1 << true << false << 0 << 0x03D9 << 0x03C9;
    // CONFIG: bits 7-5 over-current, 11-8 H->L, 15-12 L->H, 4 half bridge, 3 slew.
    QTest::newRow("2 V") << "comboBox" << 7 << false << false << 63 << 0x5A18 << 0x5AF8;
    // Code 7 in bits 7-5 is 0xE0; taking it out of 0xF8 leaves 0x18, so the half bridge and slew
    // bits below the field are unchanged.
    QTest::newRow("0.25 V") << "comboBox" << 0 << false << false << 63 << 0x5AF8 << 0x5A18;
    // Index 3 shifted to bits 11-8 is 0x0300 and replaces the 0x0A00 that was there, with the L->H
    // field 0x5000 above it kept.
    QTest::newRow("H->L 1 us") << "comboBox_2" << 3 << false << false << 63 << 0x5A18 << 0x5318;
    QTest::newRow("L->H 4 us") << "comboBox_3" << 15 << false << false << 63 << 0x0A18 << 0xFA18;
    // Index 0 has to clear the field, not merely leave out new bits: 0xFFF8 loses its top four
    // bits and becomes 0x0FF8.
    QTest::newRow("L->H 250 ns") << "comboBox_3" << 0 << false << false << 63 << 0xFFF8 << 0x0FF8;
    QTest::newRow("Half Bridge") << "checkBox_7" << -1 << false << false << 63 << 0x0000 << 0x0010;
    QTest::newRow("Half Bridge off")
        << "checkBox_7" << -1 << true << false << 63 << 0xFFF8 << 0xFFE8;
    QTest::newRow("Fast Slew Rate")
        << "checkBox_6" << -1 << false << false << 63 << 0x0010 << 0x0018;
}

// Each update is three frames: the write of zero that brings the register,
// the write of the new value, and the read-back into the Data cell.
void TestQH9730::controlUpdatesReadModifyWrite()
{
    QFETCH(QString, control);
    QFETCH(int, item);
    QFETCH(bool, uncheck);
    QFETCH(bool, brake);
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(int, after);
    Rig rig;
    QH9730_top *w = rig.w;
    // The brake box selects how the next release stops, so it has to be checked before the
    // direction is let go.
    if (brake)
        w->checkBox_2->click();
    auto *box = w->findChild<QCheckBox *>(control);
    // A release can only be tested on a checked box. This first click sends an update of its own;
    // its register value is overwritten and its frames are cleared from the log just below.
    if (uncheck)
        box->click();
    // Set after the preparing clicks, so the Data cell and the chip now differ. The expected
    // result can only come out if the handler takes the old bits from the chip's reply and not
    // from the cell.
    rig.chip->setRegisterValue(quint8(address), quint16(before));
    rig.board->clearLog();
    if (item >= 0)
        choose(w->findChild<QComboBox *>(control), item);
    else
        box->click();
    QCOMPARE(rig.board->commandTexts(), update(address, after));
    QCOMPARE(rig.chip->registerValue(quint8(address)), quint16(after));
    // The cell shows the read-back, so it has to agree with the chip, not just with what was sent.
    QCOMPARE(data(w, address == 0 ? 0 : 1), hex(after));
    if (item >= 0)
        QCOMPARE(w->findChild<QComboBox *>(control)->currentIndex(), item);
}

void TestQH9730::momentaryClickDrivesThenStopsTwice_data()
{
    // "pattern" is the direction's value for bits 9-6 without the enable bit, which the test adds:
    // 0x180 + 1 = 0x181 for Reverse and 0x240 + 1 = 0x241 for Forward.
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<int>("motor");
    QTest::addColumn<bool>("key");
    QTest::newRow("Reverse") << "checkBox_9"
                             << "checkBox_8" << 0x180 << int(Chip::Motor::Reverse) << false;
    QTest::newRow("Forward") << "checkBox_8"
                             << "checkBox_9" << 0x240 << int(Chip::Motor::Forward) << false;
    QTest::newRow("Reverse, Space key")
        << "checkBox_9"
        << "checkBox_8" << 0x180 << int(Chip::Motor::Reverse) << true;
}

// Without the toggle state a click drives the bridge for the momentary
// wait, then stops it twice (the press's stop and the release's) and lets
// the box go; the other direction is locked meanwhile. Every click does the
// same, and File, Connect afterwards finds nothing left to stop.
void TestQH9730::momentaryClickDrivesThenStopsTwice()
{
    QFETCH(QString, pressed);
    QFETCH(QString, other);
    QFETCH(int, pattern);
    QFETCH(int, motor);
    QFETCH(bool, key);
    Rig rig;
    QVERIFY(rig.shown());
    QH9730_top *w = rig.w;
    auto *box = w->findChild<QCheckBox *>(pressed);
    auto *otherBox = w->findChild<QCheckBox *>(other);
    clickBox(w->checkBox);
    QVERIFY(!w->Toggle_Flag);
    // Long enough to be told apart from the time the frames themselves take; the gap between drive
    // and stop is measured against this number below.
    Timing::setWait(qh9730::kMomentaryPress, 60);

    for (int click = 1; click <= 3; ++click) {
        QElapsedTimer clock;
        QList<qint64> at;
        QList<bool> otherEnabled;
        QList<int> motors;
        // The press blocks the window: the event loop does not run before
        // it is over.
        bool loopRan = false;
        QList<bool> loopRanAt;
        // Runs once for each command the board reports and notes the time, the lock on the other
        // box, the state of the motor and whether the event loop has run. It captures variables of
        // this loop pass by reference, so it has to be taken off before the pass ends.
        rig.board->setCommandListener([&](const sim::ReceivedCommand &) {
            at << clock.elapsed();
            otherEnabled << otherBox->isEnabled();
            motors << int(rig.chip->motor());
            loopRanAt << loopRan;
        });
        rig.board->clearLog();
        // A zero timer fires as soon as the event loop gets control, so it tells whether the
        // handler let other events in while it was holding the motor on.
        QTimer::singleShot(0, [&] { loopRan = true; });
        clock.start();
        if (key)
            QTest::keyClick(box, Qt::Key_Space);
        else
            clickBox(box);
        // Removed before the checks, since each of them can leave the function and the captured
        // variables with it.
        rig.board->setCommandListener({});

        // Nine commands: the drive, the stop at the end of the press and the stop of the release,
        // three frames each. Both stops write 0x1, which keeps the enable bit and clears the
        // bridge pattern.
        QCOMPARE(rig.board->commandTexts(), update(0, pattern + 1) + update(0, 1) + update(0, 1));
        QVERIFY(motors.contains(motor));
        // The stop follows the drive's read-back after the whole wait.
        QVERIFY(at[3] - at[2] >= 60);
        // One entry for each of the nine commands. The other direction must be locked from the
        // first frame to the last, also during the second stop.
        QCOMPARE(otherEnabled, QVector<bool>(9, false).toList());
        QCOMPARE(loopRanAt, QVector<bool>(9, false).toList());
        // The timer gets its turn only now, after the press is over, which shows that it was
        // pending all along and the test above was not empty.
        QTRY_VERIFY(loopRan);
        QVERIFY(!box->isChecked());
        QVERIFY(box->isEnabled());
        QVERIFY(otherBox->isEnabled());
        QCOMPARE(rig.chip->registerValue(Chip::CONTROL_0), quint16(0x1));
        QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Off));
        QCOMPARE(data(w, 0), QStringLiteral("0x1"));
        QVERIFY(w->statusBar()->currentMessage().isEmpty());
    }

    rig.board->clearLog();
    w->actionConnect->trigger();
    // After the set-up no further update follows, because no direction is checked and the reset
    // has nothing to stop. Compare fileConnectReinitialisesTheChip(), where a latched Forward adds
    // three frames.
    QCOMPARE(rig.board->commandTexts(), setUpFrames(0x1));
    QCOMPARE(rig.chip->registerValue(Chip::CONTROL_0), quint16(0x1));
    QVERIFY(!box->isChecked());
    QVERIFY(box->isEnabled());
    QVERIFY(otherBox->isEnabled());
    // The test had switched the toggle state off; File, Connect puts it back to its value at
    // start-up.
    QVERIFY(w->Toggle_Flag);
}

// With the toggle state each click latches a direction or releases it; the
// other direction takes no click while one is latched.
void TestQH9730::latchedDirectionsLockEachOther()
{
    Rig rig;
    QVERIFY(rig.shown());
    QH9730_top *w = rig.w;
    rig.board->clearLog();
    clickBox(w->checkBox_8);
    QVERIFY(w->checkBox_8->isChecked());
    QVERIFY(!w->checkBox_9->isEnabled());
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Forward));
    // The box is disabled, so the click must neither check it nor send anything. The missing
    // frames are verified by the full list at the end.
    clickBox(w->checkBox_9);
    QVERIFY(!w->checkBox_9->isChecked());
    clickBox(w->checkBox_8);
    QVERIFY(!w->checkBox_8->isChecked());
    QVERIFY(w->checkBox_9->isEnabled());
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Off));
    clickBox(w->checkBox_2); // brake at the next stop
    clickBox(w->checkBox_9);
    QVERIFY(w->checkBox_9->isChecked());
    QVERIFY(!w->checkBox_8->isEnabled());
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Reverse));
    clickBox(w->checkBox_9);
    QVERIFY(!w->checkBox_9->isChecked());
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Brake));
    QVERIFY(w->checkBox_8->isEnabled());
    // The log runs from before the first click, so these four updates are all that was sent:
    // neither the click on the locked Reverse box nor the one on the brake box produced a frame.
    // The brake shows only in the last value, 0x001 + 0x140 = 0x141.
    QCOMPARE(rig.board->commandTexts(),
             update(0, 0x241) + update(0, 0x1) + update(0, 0x181) + update(0, 0x141));
    QCOMPARE(rig.chip->registerValue(Chip::CONTROL_0), quint16(0x141));
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
}

void TestQH9730::unconfirmedStopKeepsTheInterlock_data()
{
    // "silent" and "garbled" lose the reply to the write of zero, so the handler stops after one
    // frame and the register stays at 0x0. With "writes lost" the replies do come, the handler
    // sends the full update, and only the read-back of the unchanged 0x241 reveals that the bridge
    // is still driven.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("momentary");
    QTest::addColumn<QStringList>("sent"); // by the click whose stop fails
    QTest::addColumn<int>("control"); // CONTROL_0 after it
    // Without a reply the board still ran the stop's write of zero.
    QTest::newRow("latched, board silent") << "silent" << false << QStringList({frame(0)}) << 0x0;
    QTest::newRow("latched, reply garbled") << "garbled" << false << QStringList({frame(0)}) << 0x0;
    QTest::newRow("latched, writes lost") << "writes lost" << false << update(0, 0x1) << 0x241;
    // A momentary press stops twice, and each stop gives up after its own write of zero, hence two
    // single frames after the complete drive.
    QTest::newRow("momentary, board silent")
        << "silent" << true << update(0, 0x241) + QStringList({frame(0), frame(0)}) << 0x0;
    QTest::newRow("momentary, writes lost")
        << "writes lost" << true << update(0, 0x241) + update(0, 0x1) + update(0, 0x1) << 0x241;
}

// A stop the board does not confirm keeps the pressed direction checked and
// clickable, so that its next click tries the stop again, keeps the other
// direction locked and says so; a confirmed stop lets both go.
void TestQH9730::unconfirmedStopKeepsTheInterlock()
{
    QFETCH(QString, fault);
    QFETCH(bool, momentary);
    QFETCH(QStringList, sent);
    QFETCH(int, control);
    Rig rig;
    QVERIFY(rig.shown());
    QH9730_top *w = rig.w;
    // "garbled" affects a single reply and so has nothing to switch off; the other two last until
    // they are cleared.
    const auto setFault = [&](bool on) {
        if (fault == QLatin1String("silent"))
            rig.board->setSilent(on);
        else if (fault == QLatin1String("garbled") && on)
            rig.board->garbleNextReply();
        else if (fault == QLatin1String("writes lost"))
            rig.chip->setWritesLost(on);
    };
    Timing::setWait(qh9730::kMomentaryPress, 5);
    // Either turns the toggle state off, so that the click under test drives and stops by itself,
    // or latches Forward, so that the click under test is the release.
    clickBox(momentary ? w->checkBox : w->checkBox_8);
    // The fault starts with the stop's first frame.
    const int stopFrame = momentary ? 3 : 0;
    // Counts the commands from zero. A momentary click sends the drive as frames 0 to 2, so its
    // first stop begins with frame 3; a release begins with the stop at frame 0. The drive must
    // succeed in either case, or there would be nothing to stop.
    int frames = 0;
    rig.board->setCommandListener([&](const sim::ReceivedCommand &) {
        if (frames++ == stopFrame)
            setFault(true);
    });
    rig.board->clearLog();
    clickBox(w->checkBox_8);
    // The listener refers to locals of this test and would switch the fault on again if it stayed.
    rig.board->setCommandListener({});
    QCOMPARE(rig.board->commandTexts(), sent);
    QCOMPARE(rig.chip->registerValue(Chip::CONTROL_0), quint16(control));
    QVERIFY(w->checkBox_8->isChecked());
    QVERIFY(w->checkBox_8->isEnabled());
    QVERIFY(!w->checkBox_9->isEnabled());
    QCOMPARE(w->statusBar()->currentMessage(), kStopNotConfirmed);
    // The other direction takes no click while the motor may still run.
    rig.board->clearLog();
    clickBox(w->checkBox_9);
    QVERIFY(!w->checkBox_9->isChecked());
    // The empty log proves that Reverse cannot be driven on top of a Forward that may still be
    // active.
    QCOMPARE(rig.board->commandTexts(), QStringList());

    setFault(false);
    clickBox(w->checkBox_8);
    // 0xfc3f is all bits but 9-6. After lost writes the chip still holds 0x241, which gives 0x001;
    // after a lost reply it holds 0x0, which stays 0x0, so the retry does not bring the enable bit
    // back.
    const int stopped = control & 0xfc3f;
    // The retry is one plain release, so a single update goes out in the momentary mode as well,
    // without another drive.
    QCOMPARE(rig.board->commandTexts(), update(0, stopped));
    QCOMPARE(rig.chip->registerValue(Chip::CONTROL_0), quint16(stopped));
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Off));
    QVERIFY(!w->checkBox_8->isChecked());
    QVERIFY(w->checkBox_8->isEnabled());
    QVERIFY(w->checkBox_9->isEnabled());
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
}

void TestQH9730::registerButtons_data()
{
    // "typed" goes into the Data cell before the click; a null text leaves the cell as the
    // start-up filled it. "chipConfig" is loaded into CONFIG after the start-up, so a read of it
    // has something new to show.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("chipConfig");
    QTest::newRow("read CONTROL_0")
        << 0 << 3 << QString() << QByteArray("E2\n10\n64\n0\n0\n") << "0x1" << 0x1230;
    QTest::newRow("read CONFIG") << 1 << 3 << QString() << QByteArray("E2\n10\n127\n0\n0\n")
                                 << "0x1230" << 0x1230;
    // A cell not read yet is empty: the read goes out all the same.
    QTest::newRow("read CONFIG, empty Data cell")
        << 1 << 3 << "" << QByteArray("E2\n10\n127\n0\n0\n") << "0x1230" << 0x1230;
    // The Data cell is rewritten in the engine's form; no read-back follows.
    QTest::newRow("write CONFIG") << 1 << 4 << "1234" << QByteArray("E2\n10\n63\n18\n52\n")
                                  << "0x1234" << 0x1230;
    // Spaces around the text and an upper-case prefix are accepted: " 0X241 " splits into the
    // bytes 2 and 65, and the cell is rewritten as "0x241".
    QTest::newRow("write CONTROL_0, upper case")
        << 0 << 4 << " 0X241 " << QByteArray("E2\n10\n0\n2\n65\n") << "0x241" << 0x0;
    QTest::newRow("read and clear STATUS_0")
        << 2 << 4 << QString() << QByteArray("E2\n10\n144\n0\n0\n") << "0x100" << 0x0;
}

void TestQH9730::registerButtons()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);
    QFETCH(int, chipConfig);
    Rig rig;
    rig.chip->setRegisterValue(Chip::CONFIG, quint16(chipConfig));
    // isNull() and not isEmpty(): an empty text is a case of its own, which blanks the cell.
    if (!typed.isNull())
        typeData(rig.w, row, 2, typed);
    rig.board->clearLog();
    rowButton(rig.w, row, column)->click();
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(data(rig.w, row), shown);
    // typeData() leaves an item with the default alignment, so for the rows that type something
    // this shows that the handler centres the cell again.
    QCOMPARE(rig.w->tableWidget_2->item(row, 2)->textAlignment(), int(Qt::AlignCenter));
}

void TestQH9730::refusedRowsSendNothing_data()
{
    // An empty "message" means that the row is refused without a word in the status bar; the rows
    // with a text are those where a number was readable but out of range.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty Data cell") << 1 << 4 << "0x3F"
                                     << "" << QString();
    QTest::newRow("not hexadecimal") << 1 << 4 << "0x3F"
                                     << "fast" << QString();
    QTest::newRow("wider than 16 bits")
        << 1 << 4 << "0x3F"
        << "0x12345"
        << "CONFIG: 0x12345 does not fit the 16-bit register; nothing was sent.";
    QTest::newRow("negative")
        << 0 << 4 << "0x00"
        << "-1"
        << "CONTROL_0: -1 does not fit the 16-bit register; nothing was sent.";
    // 0x40 plus the read offset would ask for a read-and-clear.
    QTest::newRow("address beyond six bits")
        << 0 << 3 << "0x40"
        << "0x0"
        << "CONTROL_0: 0x40 is no register address of the chip (0x00 to 0x3F); nothing was sent.";
    QTest::newRow("address not hexadecimal") << 0 << 3 << "CTRL"
                                             << "0x0" << QString();
}

void TestQH9730::refusedRowsSendNothing()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, address);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Rig rig;
    typeData(rig.w, row, 1, address);
    typeData(rig.w, row, 2, typed);
    // Each answered frame rewrites the status cells, so unchanged cells go together with the empty
    // log below.
    const QString before = statusCells(rig.w);
    rig.board->clearLog();
    rowButton(rig.w, row, column)->click();
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(data(rig.w, row), typed);
    QCOMPARE(statusCells(rig.w), before);
    QCOMPARE(rig.w->statusBar()->currentMessage(), message);
}

void TestQH9730::readAllWriteAllStatusAndFaultButtons_data()
{
    QTest::addColumn<QString>("button");
    // The frames that one click must cause, complete and in order.
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("Read All Registers") << "pushButton_3" << kReadAllFrames;
    // Write All ends with the read-and-clear of STATUS_0.
    QTest::newRow("Write All Registers")
        << "pushButton_4" << QStringList({frame(0, 0x2, 0x59), frame(63, 0xAF, 0x18), frame(144)});
    // STATUS_0 is read with 80 here, which leaves its flags set; the next row uses 144, the same
    // register with 128 added, which clears them.
    QTest::newRow("Global Status Register") << "pushButton_2" << QStringList({frame(80)});
    QTest::newRow("Reset/Clear Fault") << "pushButton_9" << QStringList({frame(144)});
    QTest::newRow("Request ChipInfo") << "pushButton" << kIdentificationFrames;
}

void TestQH9730::readAllWriteAllStatusAndFaultButtons()
{
    QFETCH(QString, button);
    QFETCH(QStringList, sent);
    Rig rig;
    // 0x259 and 0xaf18 are what Write All must send, split into 0x2, 0x59 and 0xAF, 0x18. The
    // other buttons ignore these texts or overwrite them.
    typeData(rig.w, 0, 2, QStringLiteral("0x259"));
    typeData(rig.w, 1, 2, QStringLiteral("0xaf18"));
    rig.board->clearLog();
    rig.w->findChild<QPushButton *>(button)->click();
    QCOMPARE(rig.board->commandTexts(), sent);
}

// Every frame, identification reads and CONFIG reads included, shows its
// status byte; a thermal shutdown lights FLT and TF, and the read/clear of
// STATUS_0 after it has gone clears them.
void TestQH9730::everyTransferShowsTheStatusByte()
{
    Rig rig;
    QH9730_top *w = rig.w;
    // The fault is raised in the chip only. The window learns of it from the status byte that
    // comes with the identification frames, without reading STATUS_0.
    rig.chip->setFaults(Chip::TSD);
    w->pushButton->click();
    QCOMPARE(statusCells(w), QStringLiteral("11110000"));
    rig.chip->setFaults(Chip::OC_HS1);
    // The model now reports the over-current instead of the thermal shutdown, yet the TSD cell
    // stays lit: the flags are held until STATUS_0 is cleared. Only UOV_OC is new, "11110000"
    // becoming "11110100".
    rowButton(w, 1, 3)->click();
    QCOMPARE(statusCells(w), QStringLiteral("11110100"));
    rig.chip->setFaults(0);
    w->pushButton_9->click();
    // The cell shows the register as it was before the clear, so both faults and the reset flag
    // are in it although the causes are gone.
    QCOMPARE(data(w, 2), hex(Chip::TSD | Chip::OC_HS1 | Chip::RST));
    w->pushButton_2->click();
    QCOMPARE(statusCells(w), QStringLiteral("00000000"));
    QCOMPARE(data(w, 2), QStringLiteral("0x0"));
}

void TestQH9730::badRepliesEndTheTransfer_data()
{
    // A good reply is three lines, status, high byte and low byte, each one hexadecimal byte ended
    // by CR LF. Each row breaks one of these rules at another place.
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("silent") << QByteArray();
    QTest::newRow("status garbled") << QByteArray("#?~!\r\n12\r\n34\r\n");
    // Without a line end the digit may be the start of a longer number, so it must not be taken
    // for a status of 0x8.
    QTest::newRow("status cut") << QByteArray("8");
    // 0x180 is readable as a number but exceeds a byte. Taking its low eight bits would show a
    // status of 0x80 that the chip never sent.
    QTest::newRow("status wider than a byte") << QByteArray("180\r\n12\r\n34\r\n");
    QTest::newRow("high byte garbled") << QByteArray("80\r\n#?~!\r\n34\r\n");
    // The first two lines are fine here, so the status byte has been received before the transfer
    // fails; its cells must stay unchanged all the same.
    QTest::newRow("low byte cut") << QByteArray("80\r\n12\r\n3");
    QTest::newRow("low byte missing") << QByteArray("80\r\n12\r\n");
    QTest::newRow("high byte wider than a byte") << QByteArray("80\r\n123\r\n34\r\n");
}

// A frame whose reply is not whole and hexadecimal changes no cell.
void TestQH9730::badRepliesEndTheTransfer()
{
    QFETCH(QByteArray, reply);
    ScriptedRig rig;
    QH9730_top *w = rig.w;
    const QString status = statusCells(w);
    const QString config = data(w, 1);
    // One entry for the one frame the click sends. The snapshots above were taken from cells that
    // the start-up filled with the default reply.
    rig.firmware->script({reply});
    rig.board->clearLog();
    rowButton(w, 1, 3)->click();
    QCOMPARE(rig.board->commandTexts(), QStringList({frame(127)}));
    QCOMPARE(statusCells(w), status);
    QCOMPARE(data(w, 1), config);

    // The next frame is read afresh: what came too late is not its reply.
    rig.firmware->script({"80\r\n12\r\n34\r\n"});
    rowButton(w, 1, 3)->click();
    // The high byte 12 and the low byte 34 are hexadecimal and join to 0x1234. Any remains of the
    // broken reply in front of them would shift the lines and give another value.
    QCOMPARE(data(w, 1), QStringLiteral("0x1234"));
    QCOMPARE(statusCells(w), QStringLiteral("10000000"));
}

void TestQH9730::boardFaultsEndTheHandler_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("sent");
    // Three faults by three controls, nine rows. The single frame expected in each is the first
    // one the handler would send: the write of zero for Forward and for the over-current choice,
    // the read of the ID for ChipInfo.
    for (const QString fault : {"silent", "garbled", "cut"}) {
        QTest::addRow("%s Forward", qPrintable(fault))
            << fault << "checkBox_8" << QStringList({frame(0)});
        QTest::addRow("%s ChipInfo", qPrintable(fault))
            << fault << "pushButton" << QStringList({frame(192)});
        QTest::addRow("%s 2 V", qPrintable(fault))
            << fault << "comboBox" << QStringList({frame(63)});
    }
}

// A failed first frame ends the handler: nothing more is sent and the
// cells, the part code and the chip's registers keep what they held.
void TestQH9730::boardFaultsEndTheHandler()
{
    QFETCH(QString, fault);
    QFETCH(QString, control);
    QFETCH(QStringList, sent);
    Rig rig;
    QH9730_top *w = rig.w;
    // The start-up has written the part's name here. Putting the other text in its place makes it
    // visible if a handler rewrites the label after a failed read.
    w->label->setText(QStringLiteral("Target Board\nConnected: N/A    "));
    const QString status = statusCells(w);
    const QStringList ids = identification(w);
    const QStringList cells = {data(w, 0), data(w, 1), data(w, 2)};
    if (fault == QLatin1String("silent"))
        rig.board->setSilent(true);
    else if (fault == QLatin1String("garbled"))
        rig.board->garbleNextReply();
    else
        rig.board->cutNextReply();
    rig.board->clearLog();
    // The control's name decides its kind: findChild() gives null when there is no child of that
    // type with this name, so the chain goes on from check box to list to button.
    if (auto *box = w->findChild<QCheckBox *>(control))
        box->click();
    else if (auto *list = w->findChild<QComboBox *>(control))
        choose(list, 7);
    else
        w->findChild<QPushButton *>(control)->click();
    QCOMPARE(rig.board->commandTexts(), sent);
    QCOMPARE(statusCells(w), status);
    QCOMPARE(identification(w), ids);
    QCOMPARE(QStringList({data(w, 0), data(w, 1), data(w, 2)}), cells);
    QCOMPARE(w->label->text(), QStringLiteral("Target Board\nConnected: N/A    "));
}

// Each press of a control update fails on its own: a write without a reply
// still gets its read-back.
void TestQH9730::failedWriteStillReadsBack()
{
    ScriptedRig rig;
    QH9730_top *w = rig.w;
    // One reply for each frame of the update: the old contents 0x0001, an unreadable answer to the
    // write, and 0x0241 for the read-back. The new value is 0x0001 with 0x0240 on top, and the
    // cell shows 0x241 although the write was never confirmed.
    rig.firmware->script({"20\r\n0\r\n1\r\n", "#?~!\r\n", "20\r\n2\r\n41\r\n"});
    rig.board->clearLog();
    w->checkBox_8->click();
    QCOMPARE(rig.board->commandTexts(), update(0, 0x241));
    QCOMPARE(data(w, 0), QStringLiteral("0x241"));
}

// "sent" holds only what the entry causes, since the log is cleared after the PWM has been
// switched. "slider" is the position afterwards.
void TestQH9730::pwmCommands_data()
{
    QTest::addColumn<bool>("pwmOn");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("slider");
    QTest::newRow("frequency") << true << "lineEdit"
                               << "20000" << QByteArray("K3\n20000\n0\n1\n") << 0;
    // The slider moves first, which sends, then the entry sends again.
    QTest::newRow("duty 0 to 40") << true << "lineEdit_2"
                                  << "40" << QByteArray("K3\n16000\n40\n1\nK3\n16000\n40\n1\n")
                                  << 40;
    // The entry is limited to 100 before it is sent. The slider still moves from 0 to 100, so the
    // command goes out twice as in the row above.
    QTest::newRow("duty beyond 100")
        << true << "lineEdit_2"
        << "150" << QByteArray("K3\n16000\n100\n1\nK3\n16000\n100\n1\n") << 100;
    // The second character is the letter O. The text is refused as a whole: the 4 in front of it
    // is not used, and the slider stays at 0.
    QTest::newRow("duty not a number") << true << "lineEdit_2"
                                       << "4O" << QByteArray() << 0;
    // The slider follows the entry even while the PWM is off, but nothing is sent.
    QTest::newRow("PWM off") << false << "lineEdit_2"
                             << "40" << QByteArray() << 40;
}

void TestQH9730::pwmCommands()
{
    QFETCH(bool, pwmOn);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QFETCH(int, slider);
    Rig rig;
    QH9730_top *w = rig.w;
    rig.board->clearLog();
    w->checkBox_3->click();
    // K carries the pin 3, the frequency and the duty from the entry fields, so switching on
    // starts with the duty of 0 that the window shows at start-up.
    QCOMPARE(rig.board->received(), QByteArray("K3\n16000\n0\n1\n"));
    if (!pwmOn) {
        w->checkBox_3->click();
        // The log was not cleared in between, so the K of the first click is still in front.
        // Switching off sends a G for pin 3 and no K with a duty of 0.
        QCOMPARE(rig.board->received(), QByteArray("K3\n16000\n0\n1\nG3\n0\n1\n"));
    }
    rig.board->clearLog();
    typeInto(w->findChild<QLineEdit *>(field), typed);
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(w->horizontalSlider->value(), slider);
    auto *pin = rig.board->firmware<sim::InterfaceFirmware>();
    // Looks at the simulated pin itself: the state must follow the check box, whatever was typed.
    QCOMPARE(pin->pin(3).pwmRunning, pwmOn);
}

// The board switched to stand-alone operation while the motor ran: the
// reset stops the PWM and the bridge, the warning comes, and its Close
// closes the window.
void TestQH9730::standAloneLineResetsWarnsAndCloses()
{
    Rig rig;
    QH9730_top *w = rig.w;
    w->checkBox_3->click();
    w->checkBox_8->click();
    rig.board->clearLog();
    // The answerer has to be ready before the line is sent, because the warning is modal and the
    // test could not go on to close it.
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    rig.board->sendUnprompted("StandAlone\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.w.isNull(), 5000);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("StandAlone Mode Activated......"));
    QCOMPARE(answerer.seen().first().text,
             QStringLiteral("Please change the standalone switch to GUI mode and Restart GUI."));
    QCOMPARE(answerer.seen().first().buttons, QStringList({"Close"}));
    // The PWM is stopped first and the bridge second. The stop turns 0x241 into 0x1, and all of
    // this has been sent by the time the window is gone.
    QCOMPARE(rig.board->commandTexts(), QStringList({"G 3 0 1"}) + update(0, 0x1));
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Off));
    // The port must be released together with the window, or the board could not be opened again.
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

void TestQH9730::boardAlreadyStandAloneAtStart()
{
    Bench bench;
    auto board = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                                std::make_unique<StandAloneFirmware>());
    // Set up before the window, since the warning appears while the constructor is still running.
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    QPointer<QH9730_top> w = new QH9730_top;
    QCOMPARE(answerer.seen().size(), 1);
    // The window closes from within its constructor but may be deleted only later by the event
    // loop, so both states are possible here. The null test has to come first, because T is
    // reached through the window.
    QVERIFY(w.isNull() || !w->T->isActive());
    QTRY_VERIFY(w.isNull());
    // Only the handshake went out: neither the set-up nor a read may follow once the board has
    // said that it is in stand-alone operation.
    QCOMPARE(board->commandTexts(), QStringList({"A"}));
}

// The line came after the last poll: the next frame's handler finds it
// first, and the window warns and closes instead of sending the frame.
void TestQH9730::standAloneLineBeforeAFrameIsNotTakenForItsReply()
{
    Rig rig;
    QH9730_top *w = rig.w;
    // Stopping the poll keeps it from picking up the line first, so that the line is still waiting
    // when the Read button is clicked.
    w->T->stop();
    rig.board->sendUnprompted("StandAlone\r\n");
    QTRY_VERIFY(w->port->bytesWaiting() > 0);
    rig.board->clearLog();
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    rowButton(w, 1, 3)->click();
    QCOMPARE(answerer.seen().size(), 1);
    QTRY_VERIFY(rig.w.isNull());
    // The read of CONFIG never left, so the line was noticed before sending and not in place of
    // the reply.
    QCOMPARE(rig.board->commandTexts(), QStringList());
}

// A line that is not the stand-alone line is dropped, by the poll or by the
// next frame, and never taken for a reply.
void TestQH9730::otherLinesAreDropped()
{
    Rig rig;
    QH9730_top *w = rig.w;
    rig.board->clearLog();
    // Waiting for two timeouts leaves a full poll interval after the line was sent, since the
    // first of them may come very early.
    QSignalSpy polls(w->T, &QTimer::timeout);
    rig.board->sendUnprompted("Ready\r\n");
    QTRY_VERIFY(polls.count() >= 2);
    QCOMPARE(w->port->bytesWaiting(), 0);
    QVERIFY(!rig.w.isNull());
    QVERIFY(rig.board->commandTexts().isEmpty());

    w->T->stop();
    rig.board->sendUnprompted("20\r\n12\r\n34\r\n");
    // Three lines of two digits and CR LF make 12 bytes. The test waits for all of them, so that
    // no part can arrive after the click.
    QTRY_COMPARE(w->port->bytesWaiting(), 12);
    rowButton(w, 1, 3)->click();
    // The waiting lines look exactly like a reply and would show as 0x1234. The cell holds the
    // chip's 0x0 instead, so they were thrown away before the frame was sent.
    QCOMPARE(data(w, 1), QStringLiteral("0x0"));
}

void TestQH9730::saveAndLoadTheTwoColumnFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("qh9730.csv");
    Rig rig;
    QH9730_top *w = rig.w;
    // Upper case on purpose: saving must keep the text as typed, while loading the same text below
    // turns it into "0x5a18".
    typeData(w, 1, 2, QStringLiteral("0X5A18"));
    filedialogs::presetAnswers({path});
    w->pushButton_6->click();
    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(filedialogs::questions().first().caption, QStringLiteral("Save File"));
    QCOMPARE(filedialogs::questions().first().filter, QStringLiteral("*.csv"));
    // The Data texts as shown, with the address texts of the table.
    QCOMPARE(fileBytes(path),
             QByteArray("Address,Data\r\n0x00,0x1\r\n0x3F,0X5A18\r\n0x10,0x100\r\n"));

    // The addresses are out of order and one is no address at all, yet the values land in rows 0,
    // 1 and 2 as they come: rows are matched by position and the Address column is not looked at.
    // "1F" without a prefix is read as hexadecimal.
    writeFile(path, "Address,Data\r\n0x10,1F\r\nwhatever,0X5A18\r\n0x00,0\r\n");
    rig.board->clearLog();
    filedialogs::presetAnswers({path});
    w->pushButton_5->click();
    QCOMPARE(filedialogs::questions().first().caption, QStringLiteral("Load Register Settings"));
    QCOMPARE(data(w, 0), QStringLiteral("0x1f"));
    QCOMPARE(data(w, 1), QStringLiteral("0x5a18"));
    QCOMPARE(data(w, 2), QStringLiteral("0x0"));
    // Loading fills only the table; the chip gets the values when they are written.
    QCOMPARE(rig.board->received(), QByteArray());
}

// The bank holds the chip's registers as last read, written or loaded:
// never a typed value, nor a value from an address typed over the register's.
void TestQH9730::bankKeepsWhatWasReadWrittenOrLoaded()
{
    Rig rig;
    QH9730_top *w = rig.w;
    // References to the window's own objects, not copies, so each later look at the bank sees what
    // the last click has changed. They are good only while the window lives.
    const chips::Bank &bank = *w->registers()->bank();
    const chips::Chip &library = *w->registers()->chip();
    const int control = library.indexOf(QStringLiteral("CONTROL_0"));
    const int config = library.indexOf(QStringLiteral("CONFIG"));
    const int status = library.indexOf(QStringLiteral("STATUS_0"));
    // bank.value() gives an optional, which is empty for a register with no known value. Wrapping
    // the expected number makes both sides of QCOMPARE the same type.
    const auto value = [](quint32 v) {
        return std::optional<quint32>(v);
    };
    // The start-up read them all and enabled the bridge.
    QCOMPARE(bank.value(config), value(rig.chip->registerValue(Chip::CONFIG)));
    QCOMPARE(bank.value(control), value(rig.chip->registerValue(Chip::CONTROL_0)));

    rig.chip->setRegisterValue(Chip::CONFIG, 0x1230);
    rowButton(w, 1, 3)->click();
    QCOMPARE(bank.value(config), value(0x1230));
    typeData(w, 1, 2, QStringLiteral("0x5a1f"));
    QCOMPARE(bank.value(config), value(0x1230));
    // What was written, though the chip reads its low three bits as 0.
    rowButton(w, 1, 4)->click();
    // The bank takes what was sent, 0x5a1f, while the chip keeps 0x5a18. Bank and chip may
    // therefore differ after a row's write until the next read.
    QCOMPARE(bank.value(config), value(0x5a1f));
    QCOMPARE(rig.chip->registerValue(Chip::CONFIG), 0x5a18);

    // Another address typed over the register's is reached, but is no value of CONFIG.
    typeData(w, 1, 1, QStringLiteral("0x00"));
    rig.board->clearLog();
    rowButton(w, 1, 3)->click();
    // Row 1 now carries address 0x00, so the read goes to 0 + 64 = 64, which is CONTROL_0. The
    // bank's CONFIG must not take over that value, although the click was on CONFIG's row.
    QCOMPARE(rig.board->commandTexts(), QStringList({frame(64)}));
    QCOMPARE(bank.value(config), value(0x5a1f));
    typeData(w, 1, 1, QStringLiteral("0x3F"));

    // A control update leaves the read-back.
    w->checkBox_6->click();
    // The slew bit 3 is already set in the chip's 0x5a18, so the update leaves the register as it
    // was. The bank still moves from 0x5a1f to 0x5a18, because the last frame of an update is a
    // read.
    QCOMPARE(bank.value(config), value(0x5a18));
    // The read-and-clear leaves what it read, not what the clear left.
    rig.chip->setFaults(Chip::TSD);
    // Has to be taken before the click, since the click clears the flags.
    const quint32 faults = rig.chip->registerValue(Chip::STATUS_0);
    rowButton(w, 2, 4)->click();
    QVERIFY(rig.chip->registerValue(Chip::STATUS_0) != faults);
    QCOMPARE(bank.value(status), value(faults));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("values.csv");
    writeFile(path, "Address,Data\r\n0x00,0x241\r\n0x3F,0xa5a0\r\n0x10,0x7\r\n");
    rig.board->clearLog();
    filedialogs::presetAnswers({path});
    w->pushButton_5->click();
    // The three values below reach the bank from the file alone, with no frame sent.
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(bank.value(control), value(0x241));
    QCOMPARE(bank.value(config), value(0xa5a0));
    QCOMPARE(bank.value(status), value(0x7));
}

// Nothing has been read in Dummy Mode: the window says so instead of asking
// for a file name it would not write.
void TestQH9730::saveWithAnEmptyDataCellSaysWhy()
{
    Bench bench;
    QPointer<QH9730_top> w = new QH9730_top;
    QVERIFY(w->port->Dummy_Mode());
    QTemporaryDir dir;
    const QString path = dir.filePath("never.csv");
    filedialogs::presetAnswers({path});
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    // Fills CONFIG only, so the message has to name exactly the two rows that are still empty. In
    // Dummy Mode the start-up has filled none of them.
    typeData(w, 1, 2, QStringLiteral("0x12"));
    w->pushButton_6->click();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Save File"));
    QCOMPARE(answerer.seen().first().text,
             QStringLiteral("Nothing was written: the Data cells of CONTROL_0 and STATUS_0 are "
                            "still empty.\nRead the registers first (Read All Registers), then "
                            "save."));
    // A file name was prepared, but no file dialog may have been opened to use it.
    QVERIFY(filedialogs::questions().isEmpty());
    QVERIFY(!QFile::exists(path));
    delete w.data();
}

void TestQH9730::loadStopsAtABadValue()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.csv");
    // The bad value is in the middle row, with good ones on both sides, to show what happens
    // before and after it.
    writeFile(path, "Address,Data\r\n0x00,241\r\n0x3F,fast\r\n0x10,0\r\n");
    Rig rig;
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({path});
    rig.w->pushButton_5->click();
    QCOMPARE(answerer.seen().size(), 1);
    // Rows in front of the bad value keep what was loaded. Row 1 keeps its value from the
    // start-up, and row 2 still shows 0x100 although the file has a readable 0 for it.
    QCOMPARE(data(rig.w, 0), QStringLiteral("0x241"));
    QCOMPARE(data(rig.w, 1), QStringLiteral("0x0"));
    QCOMPARE(data(rig.w, 2), QStringLiteral("0x100"));
}

// File, Connect searches again and repeats the whole set-up for the chip.
void TestQH9730::fileConnectReinitialisesTheChip()
{
    Rig rig;
    QH9730_top *w = rig.w;
    // Forward is latched with the toggle state on, then the brake is checked. Both are left that
    // way, so the reset after the set-up has a motor to stop and a brake to stop it with.
    w->checkBox_8->click();
    w->checkBox_2->click();
    rig.board->clearLog();
    w->actionConnect->trigger();
    // Then the reset: the Forward release stops with the brake, which is
    // still checked when Forward is released.
    QCOMPARE(rig.board->commandTexts(), setUpFrames(0x241) + update(0, 0x141));
    // After the set-up the reset has unchecked both boxes, and the poll runs again.
    QCOMPARE(w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QVERIFY(!w->checkBox_8->isChecked());
    QVERIFY(!w->checkBox_2->isChecked());
    QVERIFY(w->T->isActive());
    QVERIFY(!w->reconnectPending());
}

void TestQH9730::lostBoardIsReinitialisedOnceWhenItReturns()
{
    Rig rig;
    QH9730_top *w = rig.w;
    w->checkBox_8->click();
    QSignalSpy disconnected(w->port, &Connect::Disconnected);
    QSignalSpy connected(w->port, &Connect::Connected);
    // Both the answer and the reappearing port are arranged before the board vanishes, as the
    // question about the connection comes up during the waits below.
    rig.bench.answer({ConnectionChoice::Retry});
    rig.bench.whileAsking([&] { rig.bench.hub.reappear(QStringLiteral("ttyACM0")); });
    // The log is not cleared again, so the counts further down cover everything from the loss to
    // the return.
    rig.board->clearLog();
    rig.bench.hub.vanish(QStringLiteral("ttyACM0"));
    QVERIFY(disconnected.wait(5000));
    // The reset's stop found no board: Forward stays checked and Reverse
    // locked while the motor may still run.
    QVERIFY(w->checkBox_8->isChecked());
    QVERIFY(!w->checkBox_9->isEnabled());
    QCOMPARE(w->statusBar()->currentMessage(), kStopNotConfirmed);
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Forward));
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 3, 5000);
    const QStringList sent = rig.board->commandTexts();
    // frame(192) and "B 0 1 0" belong to the set-up alone, so one of each means that the set-up
    // ran once, however many times Connected was signalled.
    QCOMPARE(sent.count(frame(192)), 1);
    QCOMPARE(sent.count("B 0 1 0"), 1);
    // The stop that failed while the board was away is tried again by the
    // reset after the set-up.
    const QStringList stop = update(0, 0x1);
    // The chip kept 0x241 while the board was away, so the last frame of the set-up writes that
    // value back with the enable bit. The three frames right behind it must be the repeated stop,
    // which writes 0x1.
    QCOMPARE(sent.mid(sent.lastIndexOf(frame(0, 2, 0x41)) + 1, 3), stop);
    QCOMPARE(int(rig.chip->motor()), int(Chip::Motor::Off));
    QVERIFY(!w->checkBox_8->isChecked());
    QVERIFY(w->checkBox_9->isEnabled());
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
    QCOMPARE(w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QVERIFY(!w->reconnectPending());
}

void TestQH9730::exitReleasesThePortAndEndsThePoll()
{
    Rig rig;
    rig.board->clearLog();
    // Taken while the window is there and read before QTRY_VERIFY runs the event loop, which is
    // where the closed window gets deleted.
    QTimer *poll = rig.w->T;
    rig.w->show();
    rig.w->actionExit->trigger();
    QVERIFY(!poll->isActive());
    QTRY_VERIFY(rig.w.isNull());
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
    // Exit ends the poll and frees the port without sending a frame: the bridge and the pins are
    // left as they are.
    QVERIFY(rig.board->received().isEmpty());
}

void TestQH9730::loadRefusesBadFiles_data()
{
    // The numbers follow the register table: three rows, with CONTROL_0 in row 0 and CONFIG in row
    // 1, both 16 bits wide. They have to be changed together with the table.
    registerfilechecks::addBadFiles(
        {registerfiles::Form::TwoColumn, 3, {0, "CONTROL_0", 16}, {1, "CONFIG", 16}});
}

void TestQH9730::loadRefusesBadFiles()
{
    Rig rig;
    registerfilechecks::checkRefused(rig.w->pushButton_5, {rig.w->tableWidget_2}, *rig.board);
}

// Write All passes a row whose register cannot hold its value by and names
// it once done; the read-and-clear of STATUS_0 replaces whatever its cell
// held, so that row counts as done.
void TestQH9730::writeAllNamesTheRowsItDidNotWrite()
{
    Rig rig;
    // 17 bits for CONTROL_0, a value that fits for CONFIG and again too many bits for STATUS_0.
    // Only the first is a failed write, because the third is never sent.
    typeData(rig.w, 0, 2, QStringLiteral("0x1ffff"));
    typeData(rig.w, 1, 2, QStringLiteral("0xaf18"));
    typeData(rig.w, 2, 2, QStringLiteral("0x12345"));
    rig.board->clearLog();
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    rig.w->pushButton_4->click();
    // The refused first row does not hold up the others: CONFIG is written and STATUS_0 cleared as
    // usual, with no frame for address 0.
    QCOMPARE(rig.board->commandTexts(), QStringList({frame(63, 0xAF, 0x18), frame(144)}));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Write All Registers"));
    QCOMPARE(answerer.seen()[0].text,
             QStringLiteral("These rows were not written:\n"
                            "CONTROL_0: 0x1ffff does not fit the 16-bit register."));
    // The refused text stays in its cell for the user to correct, whereas the STATUS_0 cell now
    // shows what the read-and-clear returned.
    QCOMPARE(data(rig.w, 0), QStringLiteral("0x1ffff"));
    QVERIFY(data(rig.w, 2) != QStringLiteral("0x12345"));
}

QTEST_MAIN(TestQH9730)
#include "test_qh9730.moc"
