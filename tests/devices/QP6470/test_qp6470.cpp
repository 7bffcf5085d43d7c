/*
 * Checks the QP6470 window from the layout of its tables down to the bytes it sends, using a
 * simulated board and chip model. Tests type into cells, choose field entries or press buttons,
 * then compare the board's log with readCommand() and writeCommand(), the cells with the value
 * read back, and the console with readLine() and writeLine(). Two row numberings run side by side:
 * 24 rows of the register table, which index kCommands, and 79 rows of the bit-field view. A
 * register write is followed by a read-back, and a field choice also reads first; Clear_Faults
 * chosen as a field is just written.
 */
#include "filedialogs.h"
#include "framechecks.h"
#include "optionlistmodel.h"
#include "qp6470_tables.h"
#include "qp6470rig.h"
#include "regfile.h"
#include "registerfilechecks.h"
#include "tablechecks.h"

#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Command codes of the register table rows, in table order.
const QVector<int> kCommands {0x01, 0x02, 0x03, 0x19, 0x20, 0x21, 0x24, 0xA4,
                              0x60, 0x78, 0x79, 0x7A, 0x7B, 0x7E, 0x80, 0x8B,
                              0x8C, 0x99, 0x9A, 0x9B, 0xD0, 0xD6, 0xDD, 0xF9};
// Row numbers in kCommands, not command codes: row 5 is 0x21 and row 22 is 0xDD. A change in the
// table's order has to be made in both lists.
const QVector<int> kTwoByteRows {5, 6, 7, 8, 10, 15, 16, 18, 22};

int bytesOf(int row)
{
    return kTwoByteRows.contains(row) ? 2 : 1;
}

// Gives the form the window uses after a transaction: lower case without padding, so 0 is 0x0. A
// cell still showing the initial 0x00 has therefore not been filled by a read.
QString hex(quint32 value)
{
    return protocol::valueText(value);
}

// Read All and Write All frame their lines with this title and with kClosing; a single transaction
// prints neither.
QString banner(const QString &title)
{
    return QStringLiteral("\n******************** %1 ********************\n\n").arg(title);
}

const QString kClosing = QStringLiteral("\n") + QString(60, '*') + QStringLiteral("\n\n");

// The command and the value print in hexadecimal, the byte count in decimal, so reading 0x4b from
// 0x99 gives address 0x99, count 1 and data 0x4b.
QString readLine(int command, int bytes, quint32 value)
{
    return QStringLiteral("Address: %1 \tByte_Num: %2 \tData Read: %3\n")
        .arg(hex(command))
        .arg(bytes)
        .arg(hex(value));
}

QString writeLine(int command, int bytes, quint32 value)
{
    return QStringLiteral("Address: %1 \tByte_Num: %2 \tData Written: %3\n")
        .arg(hex(command))
        .arg(bytes)
        .arg(hex(value));
}

QStringList dataTexts(const Rig &rig)
{
    QStringList texts;
    for (int row = 0; row < 24; ++row)
        texts << rig.data(row);
    return texts;
}

// One register field as the view's Register Name column describes it; the high and the low bit
// both belong to it.
struct Descriptor
{
    QString name;
    int high;
    int low;
};

// TON_Delay[11:8] becomes the name TON_Delay, high 11 and low 8. The last part is 8] until
// chopped(1) drops the bracket; a number that does not parse turns into 0.
Descriptor parse(const QString &text)
{
    const int open = text.indexOf('[');
    return {text.left(open), text.mid(open + 1).section(':', 0, 0).toInt(),
            text.section(':', 1).chopped(1).toInt()};
}

} // namespace

// The tests share no window, board or chip, so a register changed in one cannot show up in the
// next.
class TestQP6470 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void form();
    void helpEntriesOpenTemplateDocuments_data();
    void helpEntriesOpenTemplateDocuments();
    void startUpSendsOnlyTheHandshake();
    void registerTable();
    void bitFieldRows();
    void optionLists_data();
    void optionLists();

    void transactions_data();
    void transactions();
    void deviceAddressIsReadForEveryTransaction();
    void refusedDeviceIds_data();
    void refusedDeviceIds();
    void badRepliesEndTheRead_data();
    void badRepliesEndTheRead();
    void valuesWiderThanTheRegisterAreNotSent_data();
    void valuesWiderThanTheRegisterAreNotSent();

    void fieldChoices_data();
    void fieldChoices();
    void clearIsWrittenEvenWhenShown();
    void voltageWithoutEntryLeavesNoSelection();
    void handEditedDataCellRefreshesAndSendsNothing();

    void freeRow_data();
    void freeRow();
    void readAllFromAnyTab();
    void writeAllOrder();
    void registerFileByPosition();
    void loadRefusesBadFiles_data();
    void loadRefusesBadFiles();

    void dummyModeWindowWorks();
};

void TestQP6470::initTestCase()
{
    // Has to precede the first window, whose Timer interval startUpSendsOnlyTheHandshake()
    // compares with the timing in force.
    installFastTiming();
}

void TestQP6470::form()
{
    Rig rig(false);
    QP6470_top *w = rig.w;
    QCOMPARE(w->windowTitle(), QStringLiteral("QP6470"));
    QCOMPARE(w->size(), QSize(1024, 603));
    // Closing frees the window, which is why its owners hold it in a QPointer;
    // dummyModeWindowWorks() closes it and waits for that.
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w->port->board(), QStringLiteral("Motor Driver"));

    QCOMPARE(centralLayout(*w),
             QStringList({"Hardware", "GroupBox", "GroupBox", "label_21=Disconnected........."}));
    QCOMPARE(w->label_21->font().pointSize(), 12);
    QVERIFY(w->label_21->font().bold() && w->label_21->font().italic());

    // Hardware: the Device ID, then the current scale.
    QCOMPARE(w->label->text(), QStringLiteral("Device ID:"));
    QCOMPARE(w->pushButton_5->text(), QStringLiteral("Set Current Max. :"));
    for (QWidget *bold :
         {static_cast<QWidget *>(w->label), static_cast<QWidget *>(w->pushButton_5)}) {
        QVERIFY(bold->font().bold());
        QCOMPARE(bold->font().pointSize(), 10);
    }
    QCOMPARE(w->lineEdit_3->text(), QStringLiteral("255"));
    QCOMPARE(w->label_2->text(), QStringLiteral("A"));
    QVERIFY(w->comboBox->isEditable());
    QCOMPARE(w->comboBox->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    QCOMPARE(itemTexts(w->comboBox),
             QStringList({"(Add hex address or select from dropdown)", "Float (0x70)",
                          "Short to GND (0x71)", "2.7k (0x72)", "5.1k (0x73)", "8.2k (0x74)",
                          "13k (0x75)", "20k (0x76)", "33k (0x77)"}));
    // Entry 1 is 0x70, the address where the rig puts the chip, so tests that leave the list alone
    // reach it.
    QCOMPARE(w->comboBox->currentIndex(), 1);

    QStringList tabs;
    for (int i = 0; i < w->tabWidget->count(); ++i)
        tabs << w->tabWidget->tabText(i);
    QCOMPARE(tabs, QStringList({"DemoTab", "AbstractView", "RegisterMap", "PMBus_Comm"}));
    QCOMPARE(w->tabWidget->currentIndex(), 0);
    QCOMPARE(w->tabWidget->tabShape(), QTabWidget::Triangular);
    QVERIFY(w->tabWidget->font().bold());
    QVERIFY(w->tabWidget->widget(1)->isAncestorOf(rig.view()));
    QVERIFY(w->tabWidget->widget(2)->isAncestorOf(rig.registers()));
    QVERIFY(w->tabWidget->widget(3)->isAncestorOf(rig.freeRow()));

    QStringList buttons;
    for (QPushButton *button : w->groupBox_4->findChildren<QPushButton *>())
        buttons << button->text();
    QCOMPARE(buttons,
             QStringList({"Read All Registers", "Write All Registers", "Load File", "Save File"}));

    QCOMPARE(menuLayout(*w), kStandardMenuLayout);
    QVERIFY(!w->actionAppNote->isEnabled());
}

void TestQP6470::helpEntriesOpenTemplateDocuments_data()
{
    addDocumentRows(QStringLiteral("Template"));
}

void TestQP6470::helpEntriesOpenTemplateDocuments()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Rig rig(false);
    DocumentRecorder documents;
    QCOMPARE(documents.trigger(*rig.w, entry),
             QStringList {DocumentRecorder::expectedPath(relative)});
}

// Nothing but the handshake: no pin set-up and no register read.
void TestQP6470::startUpSendsOnlyTheHandshake()
{
    // Does without Rig, which clears the log once the window exists and would lose the handshake
    // checked here.
    Bench bench;
    auto board = bench.addBoard();
    Chip::install(*board->firmware<sim::InterfaceFirmware>());
    StdoutCapture out;
    QPointer<QP6470_top> w = new QP6470_top;
    QCOMPARE(board->received(), QByteArray("A"));
    QCOMPARE(console(out), QString());
    QVERIFY(!w->Timer->isActive());
    QCOMPARE(w->Timer->interval(), Timing::current().ms(qp6470::kPollInterval));
    // The label changes later, from the event loop, so right after construction it still reports
    // no connection although the handshake has been sent.
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected........."));
    QTRY_COMPARE(w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    // Deleted by hand, as no Rig does it here, and while the bench it talks to still exists.
    delete w.data();
}

void TestQP6470::registerTable()
{
    Rig rig(false);
    QTableWidget *table = rig.registers();
    QCOMPARE(table->rowCount(), 24);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Address", "Register", "Data", "Read", "Write"}));
    QVERIFY(table->alternatingRowColors());
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);

    QStringList buttons;
    for (int row = 0; row < 24; ++row) {
        // Compared as a number, because toInt() with base 16 takes the 0x prefix and either case;
        // the spelling is checked further down.
        QCOMPARE(cellText(table, row, 0).toInt(nullptr, 16), kCommands[row]);
        QCOMPARE(table->item(row, 0)->flags(), Qt::ItemIsEnabled);
        QCOMPARE(table->item(row, 1)->flags(), Qt::ItemIsEnabled);
        QCOMPARE(table->item(row, 1)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(rig.data(row), QStringLiteral("0x00"));
        QVERIFY(table->item(row, 2)->flags() & Qt::ItemIsEditable);
        // Null where the register has no such access, which makes the pattern below: -W for the
        // write-only row 2, R- for a read-only row.
        QPushButton *read = rig.readButton(row);
        QPushButton *write = rig.writeButton(row);
        buttons << QString(read ? read->text() : "-") + (write ? write->text() : "-");
        for (QPushButton *button : {read, write}) {
            if (button)
                QCOMPARE(button->objectName(), QString::number(row));
        }
    }
    // Address texts keep their upper-case digits; access follows the chip.
    QCOMPARE(cellText(table, 7, 0) + " " + cellText(table, 7, 1), QStringLiteral("0xA4 Vout_Min"));
    QCOMPARE(cellText(table, 20, 1), QStringLiteral("LOCK/Reset"));
    QCOMPARE(buttons,
             QStringList({"RW", "RW", "-W", "R-", "R-", "RW", "RW", "RW", "RW", "R-", "R-", "R-",
                          "R-", "R-", "R-", "R-", "R-", "R-", "R-", "R-", "RW", "RW", "R-", "RW"}));

    // The free transaction row.
    QTableWidget *free = rig.freeRow();
    QCOMPARE(free->rowCount(), 1);
    QStringList freeHeaders;
    for (int c = 0; c < 5; ++c)
        freeHeaders << free->horizontalHeaderItem(c)->text();
    QCOMPARE(freeHeaders, QStringList({"Address", "# of Bytes", "Data", "Read", "Write"}));
    QCOMPARE(cellText(free, 0, 0) + " " + cellText(free, 0, 1) + " " + cellText(free, 0, 2),
             QStringLiteral("0x01 1 0x00"));
    for (int c = 0; c < 3; ++c) {
        QVERIFY(free->item(0, c)->flags() & Qt::ItemIsEditable);
        QCOMPARE(free->item(0, c)->textAlignment(), int(Qt::AlignCenter));
    }
    QCOMPARE(qobject_cast<QPushButton *>(free->cellWidget(0, 3))->text(), QStringLiteral("R"));
    QCOMPARE(qobject_cast<QPushButton *>(free->cellWidget(0, 4))->text(), QStringLiteral("W"));
    QVERIFY(free->font().bold());
    // The free row is no register of the register files.
    QCOMPARE(rig.w->registers()->fileRows().size(), 24);
}

// Properties of the whole table, then a few rows as samples.
void TestQP6470::bitFieldRows()
{
    Rig rig(false);
    QTableWidget *view = rig.view();
    const auto registers = qp6470::registerList();
    // These helpers return a list of problems; comparing it with an empty list shows what is wrong
    // when the check fails.
    QCOMPARE(tablechecks::registerListProblems(registers), QStringList());
    QCOMPARE(tablechecks::fieldTableProblems({qp6470::abstractRows()}, registers,
                                             BitFieldEditor::Variant::SingleTable),
             QStringList());
    QCOMPARE(view->rowCount(), 79);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << view->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Setting", "Field Bits", "Register Name", "Register Bits"}));
    QVERIFY(view->isColumnHidden(1));
    QCOMPARE(view->columnWidth(0), 200);
    QCOMPARE(view->columnWidth(2), 130);
    QCOMPARE(view->columnWidth(3), 410);
    QCOMPARE(view->horizontalHeader()->defaultSectionSize(), 125);

    // State carried from row to row: the register being walked through, the low bit of its last
    // field and the registers met so far. Together they show that the fields cover a register
    // without gap or overlap.
    QString previous;
    int previousLow = 0;
    int hidden = 0;
    QStringList registersSeen;
    for (int row = 0; row < 79; ++row) {
        const QString caption = view->verticalHeaderItem(row)->text();
        const Descriptor d = parse(cellText(view, row, 2));
        QCOMPARE(view->item(row, 2)->textAlignment(), int(Qt::AlignCenter));
        const auto where = rig.w->registers()->findRegister(d.name);
        QVERIFY2(where, qPrintable(d.name));
        // One register's rows stand together, most significant first, and
        // the last one ends at bit 0.
        if (d.name == previous) {
            // After TON_Delay[11:8] the next field of that register has to start at bit 7;
            // anything else is a gap or an overlap.
            QVERIFY2(d.high == previousLow - 1, qPrintable(cellText(view, row, 2)));
        } else {
            // A new register may start when the previous one has reached bit 0. The very first row
            // has no predecessor.
            QVERIFY(previous.isEmpty() || previousLow == 0);
            QVERIFY(!registersSeen.contains(d.name));
            registersSeen << d.name;
        }
        previous = d.name;
        previousLow = d.low;
        QCOMPARE(view->isRowHidden(row), caption == QLatin1String("Reserved"));
        hidden += view->isRowHidden(row);
        // Nothing is read at start-up: entry 0 and empty register bits.
        QComboBox *combo = rig.combo(row);
        QCOMPARE(combo->objectName(), QString::number(row));
        QCOMPARE(combo->currentIndex(), 0);
        BitStrip *bits = rig.fields()->registerBits(view, row);
        QCOMPARE(view->cellWidget(row, 3), bits);
        // One cell per bit, 8 or 16 of them. Their text stays empty until the register has a
        // value.
        QCOMPARE(bits->cellCount(), 8 * where.reg.bytes);
        QCOMPARE(bits->cellWidth(), 25);
        QCOMPARE(bits->cellHeight(), 25);
        QCOMPARE(Rig::cells(bits), QString());
        QVERIFY(!rig.fields()->fieldBits(view, row));
    }
    // The loop checks a register's end when the next one begins, so the last register needs this
    // check of its own.
    QCOMPARE(previousLow, 0);
    QCOMPARE(hidden, 16);
    // Every register has rows, the write-only Clear_Faults too.
    QCOMPARE(registersSeen.size(), 24);

    const QStringList samples[] = {
        {"0", "ON/OFF", "Operation[7:7]"},
        {"2", "Margin Operation", "Operation[5:2]"},
        {"10", "Clear_Faults", "Clear_Faults[7:0]"},
        {"16", "Set Vout", "Vout_Command[15:0]"},
        {"20", "TON Delay", "TON_Delay[11:8]"},
        {"25", "Status IOUT_OCP", "STATUS_BYTE[4:4]"},
        {"38", "Status IOUT_OC", "STATUS_WORD[4:4]"},
        {"63", "Read_IOUT", "Read_IOUT[15:0]"},
        {"67", "LOCK/RESET", "LOCK/Reset[0:0]"},
        {"70", "Read_IMAX", "Read_IMAX[15:0]"},
        {"76", "Mast OT Fault", "Mask_ALERT[2:2]"},
        {"78", "Mask VMON", "Mask_ALERT[0:0]"},
    };
    for (const QStringList &s : samples) {
        const int row = s[0].toInt();
        QCOMPARE(view->verticalHeaderItem(row)->text(), s[1]);
        QCOMPARE(cellText(view, row, 2), s[2]);
    }
}

void TestQP6470::optionLists_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    // Items given as "index=text".
    QTest::addColumn<QStringList>("samples");
    // Entry 0 is 0 V and entry 1 is 0.25 V; from there an entry adds 5 mV. Entry 151 is 0.25 + 150
    // * 0.005 = 1.0 V and entry 255 is 0.25 + 254 * 0.005 = 1.52 V.
    const QStringList voltage {"0=0V",     "1=0.25V",    "2=0.255V", "3=0.26V",  "150=0.995V",
                               "151=1.0V", "152=1.005V", "191=1.2V", "255=1.52V"};
    // The field has 16 bits but the list 256 entries; a larger value selects nothing, as
    // voltageWithoutEntryLeavesNoSelection() shows.
    QTest::newRow("Set Vout") << 16 << 256 << voltage;
    QTest::newRow("Set Vout MAX") << 17 << 256 << voltage;
    QTest::newRow("Read_VOUT") << 62 << 256 << voltage;
    QTest::newRow("Read_IOUT") << 63 << 256 << QStringList {"0=0A", "1=1A", "128=128A", "255=255A"};
    QTest::newRow("Read_IMAX") << 70 << 65536 << QStringList {"0=0A", "300=300A", "65535=65535A"};
    QTest::newRow("VID Mode") << 15 << 256 << QStringList {"0=0x0", "31=0x1f", "255=0xff"};
    QTest::newRow("MFR_MODEL") << 65 << 65536
                               << QStringList {"0=0x0", "25712=0x6470", "65535=0xffff"};
    QTest::newRow("TON Delay") << 20 << 16 << QStringList {"0=0ms", "1=1ms", "15=15ms"};
    // An entry doubles the one before it: 0.125 mV/us times 2 to the power of 7 is 16 mV/us at
    // entry 7.
    QTest::newRow("DVID Slew Rate")
        << 68 << 8 << QStringList {"0=0.125mV/us", "1=0.25mV/us", "2=0.5mV/us", "3=1.0mV/us",
                                   "4=2.0mV/us",   "5=4.0mV/us",  "6=8.0mV/us", "7=16.0mV/us"};
    QTest::newRow("reserved, 8 bits") << 21 << 256 << QStringList {"0=R", "255=R"};
    QTest::newRow("reserved, 4 bits") << 2 << 16 << QStringList {"0=R", "15=R"};
    QTest::newRow("ON/OFF") << 0 << 2 << QStringList {"0=OFF", "1=ON"};
    QTest::newRow("Clear_Faults") << 10 << 1 << QStringList {"0=Clear"};
    QTest::newRow("I2C Bus Speed") << 12 << 4 << QStringList {"0=N/A", "1=400kHz", "3=N/A"};
    QTest::newRow("Status Switching") << 23 << 2 << QStringList {"0=Switching", "1=NOT Switching"};
    QTest::newRow("Status CML") << 41 << 2 << QStringList {"0=No Fault", "1=Comm. Fault"};
    QTest::newRow("Other Fault") << 56 << 2
                                 << QStringList {"0=No Fault", "1=UNKNOWN Communication Fault"};
    QTest::newRow("Mask OV Fault")
        << 73 << 2 << QStringList {"0=No Mask", "1=Mask Over-Voltage Fault"};
}

void TestQP6470::optionLists()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QStringList, samples);
    Rig rig(false);
    QComboBox *combo = rig.combo(row);
    QCOMPARE(combo->count(), count);
    // The part before the first equals sign is the list position, the rest the text expected
    // there.
    for (const QString &sample : samples)
        QCOMPARE(combo->itemText(sample.section('=', 0, 0).toInt()), sample.section('=', 1));
    // Long lists make their texts on demand.
    if (count > 16)
        QVERIFY(qobject_cast<OptionListModel *>(combo->model()));
}

// deviceEntry is a position in the Device ID list, so 1 means 0x70, 2 means 0x71 and 8 means 0x77.
// The bytes sent are decimal: 113 is 0x71, 33 is command 0x21, and 162 with 1 is 0x1a2.
void TestQP6470::transactions_data()
{
    QTest::addColumn<int>("deviceEntry");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("printed");
    // The two bytes go low byte first, and the write is read back.
    QTest::newRow("0x1a2 to Vout_Command at 0x71")
        << 2 << 5 << true << "0x1a2" << QByteArray("W113\n33\n2\n162\n1\nR113\n33\n2\n") << "0x1a2"
        << writeLine(0x21, 2, 0x1a2) + readLine(0x21, 2, 0x1a2);
    // The chip holds 0 here, so the cell turns from 0x00 into 0x0, which tells a finished read
    // from an untouched cell.
    QTest::newRow("Read_VOUT at 0x70") << 1 << 15 << false << "0x00" << QByteArray("R112\n139\n2\n")
                                       << "0x0" << readLine(0x8b, 2, 0);
    QTest::newRow("MFR_MODEL, two bytes")
        << 1 << 18 << false << "0x00" << QByteArray("R112\n154\n2\n") << "0x6470"
        << readLine(0x9a, 2, 0x6470);
    QTest::newRow("Operation, one byte")
        << 1 << 0 << true << "0x80" << QByteArray("W112\n1\n1\n128\nR112\n1\n1\n") << "0x80"
        << writeLine(0x01, 1, 0x80) + readLine(0x01, 1, 0x80);
    // The typed 1f is replaced by what the chip holds; in the row for 0x77 it stays, as no value
    // arrives.
    QTest::newRow("a read-only register at 0x70")
        << 1 << 3 << false << "1f" << QByteArray("R112\n25\n1\n") << "0xb0"
        << readLine(0x19, 1, 0xb0);
    // The chip answers only at its address: nothing comes back from 0x77.
    QTest::newRow("no device at 0x77")
        << 8 << 3 << false << "1f" << QByteArray("R119\n25\n1\n") << "1f" << QString();
}

void TestQP6470::transactions()
{
    QFETCH(int, deviceEntry);
    QFETCH(int, row);
    QFETCH(bool, write);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QFETCH(QString, cell);
    QFETCH(QString, printed);
    // Starts without a chip so that one can be installed at the picked address: entry 2 gives 0x70
    // + 2 - 1 = 0x71. For entry 8 it goes to 0x70, leaving 0x77 without a device.
    Rig rig(false);
    // The chip answers at the address of the entry picked, 0x71 for "Short to GND".
    Chip::install(*rig.board->firmware<sim::InterfaceFirmware>(),
                  deviceEntry == 8 ? 0x70 : 0x70 + deviceEntry - 1);
    rig.w->comboBox->setCurrentIndex(deviceEntry);
    rig.type(row, typed);
    rig.board->clearLog();
    StdoutCapture out;
    (write ? rig.writeButton(row) : rig.readButton(row))->click();
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(rig.data(row), cell);
    QCOMPARE(console(out), printed);
    QCOMPARE(rig.registers()->item(row, 2)->textAlignment(), int(Qt::AlignCenter));
}

// Changes the Device ID between transactions on one window, first by list entry and then by free
// text. The address has to be taken from the box at the moment of the click, not remembered.
void TestQP6470::deviceAddressIsReadForEveryTransaction()
{
    Rig rig;
    rig.readButton(17)->click();
    QCOMPARE(rig.data(17), QStringLiteral("0x4b"));
    rig.w->comboBox->setCurrentIndex(2);
    // Asks 0x71, where no chip answers; the 0x12 found at the end therefore comes from the third
    // read.
    rig.readButton(19)->click();
    // The user types an address of the same form.
    rig.w->comboBox->setEditText(QStringLiteral("My board (0x70)"));
    rig.readButton(19)->click();
    QCOMPARE(rig.board->received(),
             readCommand(0x99, 1) + readCommand(0x9b, 1, 0x71) + readCommand(0x9b, 1));
    QCOMPARE(rig.data(19), QStringLiteral("0x12"));
    QCOMPARE(rig.w->deviceAddress(), std::optional<int>(0x70));
}

// The text after the opening parenthesis is what counts. 0x80 is 128 and beyond the 7-bit limit of
// 127; 70 without a prefix is read as hexadecimal, and a missing closing parenthesis is tolerated.
void TestQP6470::refusedDeviceIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sends");
    QTest::newRow("the placeholder entry") << "(Add hex address or select from dropdown)" << false;
    QTest::newRow("no parentheses") << "0x70" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("eight bits") << "Mine (0x80)" << false;
    QTest::newRow("not hexadecimal") << "Mine (0xg0)" << false;
    QTest::newRow("empty parentheses") << "Mine ()" << false;
    QTest::newRow("more than four characters") << "Mine (0x700)" << false;
    QTest::newRow("short form") << "Mine (0x70" << true;
    QTest::newRow("without 0x") << "Mine (70)" << true;
}

// A Device ID without a 7-bit address sends nothing, and the status bar
// says why; the Data cell keeps its text.
void TestQP6470::refusedDeviceIds()
{
    QFETCH(QString, text);
    QFETCH(bool, sends);
    Rig rig;
    rig.w->comboBox->setEditText(text);
    rig.type(0, QStringLiteral("0x80"));
    // A write to row 0 and a read of row 15 follow each other, so one Device ID text is tried in
    // both directions.
    rig.writeButton(0)->click();
    rig.readButton(15)->click();
    if (sends) {
        // The accepted forms both mean 0x70, the default address of the command builders, and
        // leave the status bar empty.
        QCOMPARE(rig.board->received(),
                 writeCommand(0x01, 1, 0x80) + readCommand(0x01, 1) + readCommand(0x8b, 2));
        QCOMPARE(rig.message(), QString());
        return;
    }
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(rig.data(0), QStringLiteral("0x80"));
    QCOMPARE(rig.data(15), QStringLiteral("0x00"));
    QVERIFY2(rig.message().contains(QStringLiteral("Device ID \"%1\"").arg(text)),
             qPrintable(rig.message()));
    QVERIFY(rig.message().contains(QStringLiteral("nothing was sent")));
    // Writing 0x80 to Operation would have switched the output on.
    QVERIFY(!rig.chip->outputOn());
}

void TestQP6470::badRepliesEndTheRead_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent board") << "silent";
    QTest::newRow("garbled reply") << "garbled";
    QTest::newRow("reply cut short") << "cut";
}

// The Data cell keeps its text, the rows keep what they showed, nothing is printed.
void TestQP6470::badRepliesEndTheRead()
{
    QFETCH(QString, fault);
    Rig rig;
    // A good read first gives the cell 0x97, which is 151 and shows as 1.0V. The chip then moves
    // to 191, so a reply accepted by mistake would show 0xbf and 1.2V.
    rig.readButton(5)->click();
    QCOMPARE(rig.data(5), QStringLiteral("0x97"));
    rig.chip->setValue(Chip::VOUT_COMMAND, 191);
    if (fault == "silent")
        rig.board->setSilent(true);
    else if (fault == "garbled")
        rig.board->garbleNextReply();
    else
        rig.board->cutNextReply();
    StdoutCapture out;
    rig.readButton(5)->click();
    QCOMPARE(console(out), QString());
    QCOMPARE(rig.data(5), QStringLiteral("0x97"));
    QCOMPARE(rig.shown(16), QStringLiteral("1.0V"));
}

// One value just past the top of each register width, 255 and 65535, and one below 0. The third
// column is the word the status bar has to contain.
void TestQP6470::valuesWiderThanTheRegisterAreNotSent_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("width");
    QTest::newRow("0x100 to a one-byte register") << 0 << "0x100"
                                                  << "8-bit";
    QTest::newRow("0x10000 to a two-byte register") << 5 << "0x10000"
                                                    << "16-bit";
    QTest::newRow("negative") << 21 << "-1"
                              << "negative";
}

void TestQP6470::valuesWiderThanTheRegisterAreNotSent()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, width);
    Rig rig;
    rig.type(row, typed);
    rig.writeButton(row)->click();
    QCOMPARE(rig.board->received(), QByteArray());
    // The refused text is left in the cell, and no read-back replaces it.
    QCOMPARE(rig.data(row), typed);
    QVERIFY2(rig.message().contains(width), qPrintable(rig.message()));
}

// Row 7 sets bit 2: 0x1a, 00011010, becomes 0x1e, 00011110, and the other bits of ON_OFF_Config
// stay as the chip had them. registerRow is the register's row in the other table.
void TestQP6470::fieldChoices_data()
{
    QTest::addColumn<int>("fieldRow");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("registerRow");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("bits");
    // Read, merge the field into the chip's value, write, read back.
    QTest::newRow("Respond EN into ON_OFF_Config 0x1a")
        << 7 << 1 << readCommand(0x02, 1) + writeCommand(0x02, 1, 0x1e) + readCommand(0x02, 1) << 1
        << "0x1e"
        << "00011110";
    QTest::newRow("Set Vout 1.2V, two bytes")
        << 16 << 191 << readCommand(0x21, 2) + writeCommand(0x21, 2, 191) + readCommand(0x21, 2)
        << 5 << "0xbf"
        << "0000000010111111";
    // 5 shifted left by 8 is 0x500; the register's remaining bits were 0.
    QTest::newRow("TON Delay 5ms into bits 11:8")
        << 20 << 5 << readCommand(0x60, 2) + writeCommand(0x60, 2, 0x500) + readCommand(0x60, 2)
        << 8 << "0x500"
        << "0000010100000000";
    // Three bits at the top of the byte: 4 shifted left by 5 is 0x80.
    QTest::newRow("DVID Slew Rate 2.0mV/us")
        << 68 << 4 << readCommand(0xd6, 1) + writeCommand(0xd6, 1, 0x80) + readCommand(0xd6, 1)
        << 21 << "0x80"
        << "10000000";
    // A read-only register is only read: the row returns to the chip's value.
    QTest::newRow("read-only Status BUSY") << 22 << 1 << readCommand(0x78, 1) << 9 << "0x40"
                                           << "01000000";
}

void TestQP6470::fieldChoices()
{
    QFETCH(int, fieldRow);
    QFETCH(int, index);
    QFETCH(QByteArray, sent);
    QFETCH(int, registerRow);
    QFETCH(QString, cell);
    QFETCH(QString, bits);
    Rig rig;
    rig.w->tabWidget->setCurrentIndex(1);
    // The chip is read before the write although the Data cell shows 0x00; merging into that
    // cell's value would clear the neighbouring fields in the chip.
    choose(rig.combo(fieldRow), index);
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(rig.data(registerRow), cell);
    QCOMPARE(rig.registerBits(fieldRow), bits);
    // The chip's value shows in the row; the choice where it was written.
    QCOMPARE(rig.combo(fieldRow)->currentIndex(), cell == "0x40" ? 0 : index);
}

// The field shows Clear already, so picking it changes no index. The choice must be sent
// regardless, since it is the write that clears the latched fault.
void TestQP6470::clearIsWrittenEvenWhenShown()
{
    Rig rig;
    rig.chip->latchFaults(Chip::STATUS_CML, 0x02);
    // 0x5 has no entry and empties the selection; 0x0 then brings Clear back as the current entry
    // before the log is emptied.
    rig.type(2, QStringLiteral("0x5"));
    QCOMPARE(rig.shown(10), QStringLiteral(""));
    rig.type(2, QStringLiteral("0x0"));
    QCOMPARE(rig.shown(10), QStringLiteral("Clear"));
    rig.board->clearLog();
    StdoutCapture out;
    choose(rig.combo(10), 0);
    // Clear_Faults cannot be read back: one write and nothing else.
    QCOMPARE(rig.board->received(), writeCommand(0x03, 1, 0));
    QCOMPARE(console(out), writeLine(0x03, 1, 0));
    QCOMPARE(rig.chip->clearFaultsCount(), 1);
    QCOMPARE(rig.chip->value(Chip::STATUS_CML), quint16(0));
    QCOMPARE(rig.data(2), QStringLiteral("0x0"));
    QCOMPARE(rig.registerBits(10), QStringLiteral("00000000"));
}

// 0x1a2 is 418, beyond the last entry 255, so the list has to show nothing while the bit strip
// still shows the true value. 0xff fits again and selects 1.52V.
void TestQP6470::voltageWithoutEntryLeavesNoSelection()
{
    Rig rig;
    rig.chip->setValue(Chip::VOUT_MAX, 0x1a2);
    rig.readButton(6)->click();
    QCOMPARE(rig.data(6), QStringLiteral("0x1a2"));
    QCOMPARE(rig.combo(17)->currentIndex(), -1);
    QCOMPARE(rig.shown(17), QString());
    QCOMPARE(rig.registerBits(17), QStringLiteral("0000000110100010"));
    rig.chip->setValue(Chip::VOUT_MAX, 0xff);
    rig.readButton(6)->click();
    QCOMPARE(rig.shown(17), QStringLiteral("1.52V"));
}

// Typing into the register table updates the bit-field view at once and keeps the text as typed.
// 1a is read as 0x1a, 00011010, whose bits 4 down to 0 fill rows 5 to 9.
void TestQP6470::handEditedDataCellRefreshesAndSendsNothing()
{
    Rig rig;
    rig.type(1, QStringLiteral("1a"));
    rig.type(8, QStringLiteral("0x0300"));
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(rig.data(1), QStringLiteral("1a"));
    QStringList shown;
    for (int row = 5; row <= 9; ++row)
        shown << rig.shown(row);
    QCOMPARE(shown, QStringList({"Respond", "Respond I2C", "Ignore EN", "Active HIGH", "R"}));
    QCOMPARE(rig.registerBits(5), QStringLiteral("00011010"));
    QCOMPARE(rig.shown(20), QStringLiteral("3ms"));
    QCOMPARE(rig.registerBits(20), QStringLiteral("0000001100000000"));
}

// An accepted row has an empty refusal. In a refused one no bytes are sent, the Data cell keeps
// its text and the status bar quotes the entry at fault.
void TestQP6470::freeRow_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("refusal"); // part of the status bar's message
    QTest::newRow("read one byte") << "0x99"
                                   << "1"
                                   << "0x00" << false << readCommand(0x99, 1) << "0x4b"
                                   << "";
    QTest::newRow("read two bytes") << "0x9A"
                                    << "2"
                                    << "0x00" << false << readCommand(0x9a, 2) << "0x6470"
                                    << "";
    // 0xbf would fit one byte, but the count of 2 decides, so a high byte of 0 is sent as well.
    QTest::newRow("write two bytes")
        << "0x21"
        << "2"
        << "0xbf" << true << writeCommand(0x21, 2, 0xbf) + readCommand(0x21, 2) << "0xbf"
        << "";
    QTest::newRow("count with 0x") << "0x99"
                                   << "0x1"
                                   << "0x00" << false << readCommand(0x99, 1) << "0x4b"
                                   << "";
    // "# of Bytes" is hexadecimal: 10 is sixteen.
    QTest::newRow("count 10") << "0x99"
                              << "10"
                              << "0x00" << false << QByteArray() << "0x00"
                              << "# of Bytes \"10\"";
    QTest::newRow("count 0") << "0x99"
                             << "0"
                             << "0x00" << false << QByteArray() << "0x00"
                             << "# of Bytes \"0\"";
    QTest::newRow("count 3, write") << "0x21"
                                    << "3"
                                    << "0x1" << true << QByteArray() << "0x1"
                                    << "# of Bytes \"3\"";
    QTest::newRow("count not a number") << "0x99"
                                        << "x"
                                        << "0x00" << false << QByteArray() << "0x00"
                                        << "# of Bytes \"x\"";
    QTest::newRow("value wider than one byte") << "0x01"
                                               << "1"
                                               << "0x180" << true << QByteArray() << "0x180"
                                               << "Data \"0x180\" does not fit 1 byte;";
    QTest::newRow("address not hexadecimal") << "cmd"
                                             << "1"
                                             << "0x00" << false << QByteArray() << "0x00"
                                             << "Address \"cmd\"";
    QTest::newRow("address beyond a command code") << "0x199"
                                                   << "1"
                                                   << "0x00" << false << QByteArray() << "0x00"
                                                   << "0x199 is no PMBus command code";
    QTest::newRow("data not hexadecimal") << "0x01"
                                          << "1"
                                          << "on" << true << QByteArray() << "on"
                                          << "Data \"on\"";
}

void TestQP6470::freeRow()
{
    QFETCH(QString, address);
    QFETCH(QString, bytes);
    QFETCH(QString, data);
    QFETCH(bool, write);
    QFETCH(QByteArray, sent);
    QFETCH(QString, cell);
    QFETCH(QString, refusal);
    Rig rig;
    rig.typeFree(0, address);
    rig.typeFree(1, bytes);
    rig.typeFree(2, data);
    qobject_cast<QPushButton *>(rig.freeRow()->cellWidget(0, write ? 4 : 3))->click();
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(cellText(rig.freeRow(), 0, 2), cell);
    if (refusal.isEmpty()) {
        QCOMPARE(rig.message(), QString());
    } else {
        QVERIFY2(rig.message().contains(refusal), qPrintable(rig.message()));
        QVERIFY2(rig.message().contains(QStringLiteral("nothing")), qPrintable(rig.message()));
    }
    // The free row has nothing to do with the register views.
    QCOMPARE(rig.data(5), QStringLiteral("0x00"));
    // The view stays at 0V here even for the row that wrote 0xbf to command 0x21.
    QCOMPARE(rig.shown(16), QStringLiteral("0V"));
}

// From the PMBus_Comm tab as from any other: 23 reads with their own counts.
void TestQP6470::readAllFromAnyTab()
{
    Rig rig;
    rig.w->tabWidget->setCurrentIndex(3);
    StdoutCapture out;
    rig.w->pushButton->click();
    QByteArray sent;
    QString printed = banner("Read All Registers");
    // Row 2, Clear_Faults, is write-only and is left out, so 24 rows make 23 reads. The bytes and
    // the printout are built in table order, and that order is part of the check.
    for (int row = 0; row < 24; ++row) {
        if (row == 2)
            continue;
        sent += readCommand(kCommands[row], bytesOf(row));
        printed += readLine(kCommands[row], bytesOf(row), rig.chip->value(quint8(kCommands[row])));
    }
    printed += kClosing;
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(rig.board->commands().size(), 23);
    QCOMPARE(console(out), printed);
    QCOMPARE(rig.data(2), QStringLiteral("0x00"));
    QCOMPARE(rig.data(3), QStringLiteral("0xb0"));
    // 0x840 has bits 11 and 6 set, which appear below as PGOOD Fault and NOT Switching.
    QCOMPARE(rig.data(10), QStringLiteral("0x840"));
    // 0x12c is 300, shown as 300A in the field list.
    QCOMPARE(rig.data(22), QStringLiteral("0x12c"));
    QCOMPARE(rig.shown(65), QStringLiteral("0x6470"));
    QCOMPARE(rig.shown(70), QStringLiteral("300A"));
    QCOMPARE(rig.shown(33), QStringLiteral("PGOOD Fault"));
    QCOMPARE(rig.shown(36), QStringLiteral("NOT Switching"));
}

void TestQP6470::writeAllOrder()
{
    Rig rig;
    // The ten rows with a W button, in table order. The window must write one and read it back
    // before it goes on to the next.
    const QVector<QPair<int, quint32>> written {{0, 0x80},  {1, 0x1a}, {2, 0x5},   {5, 0xbf},
                                                {6, 0xff},  {7, 0x1},  {8, 0x200}, {20, 0x0},
                                                {21, 0x40}, {23, 0x81}};
    QByteArray sent;
    QString printed = banner("Write All Registers");
    for (const auto &w : written) {
        rig.type(w.first, hex(w.second));
        const int command = kCommands[w.first];
        const int bytes = bytesOf(w.first);
        // Clear_Faults reads back 0: it has nothing to give.
        const quint32 back = w.first == 2 ? 0 : w.second;
        // Unlike a choice in the field view, Write All reads Clear_Faults back too, so its cell
        // ends as 0x0 and not as the 0x5 written.
        sent += writeCommand(command, bytes, int(w.second)) + readCommand(command, bytes);
        printed += writeLine(command, bytes, w.second) + readLine(command, bytes, back);
    }
    printed += kClosing;
    // Row 3 is read-only. Its typed text must neither be sent nor be replaced.
    rig.type(3, QStringLiteral("0x1"));
    rig.chip->latchFaults(Chip::STATUS_VOUT, Chip::kVoutUvWarning);
    StdoutCapture out;
    rig.w->pushButton_2->click();
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(console(out), printed);
    QCOMPARE(rig.chip->clearFaultsCount(), 1);
    QCOMPARE(rig.chip->value(Chip::TON_DELAY), quint16(0x200));
    // Operation was written with 0x80, which sets its ON/OFF bit 7.
    QVERIFY(rig.chip->outputOn());
    QCOMPARE(rig.data(2), QStringLiteral("0x0"));
    QCOMPARE(rig.data(3), QStringLiteral("0x1"));
}

void TestQP6470::registerFileByPosition()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dir.filePath("saved.csv");
    const QString reordered = dir.filePath("reordered.csv");
    Rig rig;
    // Gives one cell the form of a finished read, 0x1, next to untouched 0x00 cells; the file must
    // carry the texts as they stand.
    rig.readButton(7)->click();
    // Set before the click, because the click asks for the file name.
    filedialogs::presetAnswers({saved});
    rig.w->pushButton_4->click();
    QString error;
    const auto records = regfile::readCsv(saved, &error);
    QVERIFY(records);
    // The header and 24 registers, so record 8 is table row 7.
    QCOMPARE(records->size(), 25);
    QCOMPARE(records->at(0).fields, QStringList({"Address", "Register Name", "Data"}));
    QCOMPARE(records->at(8).fields, QStringList({"0xA4", "Vout_Min", "0x1"}));
    QCOMPARE(records->at(1).fields, QStringList({"0x01", "Operation", "0x00"}));

    // The lines in the opposite order still fill the rows by position.
    QList<QStringList> lines {{"Address", "Register Name", "Data"}};
    QStringList values;
    for (int i = 0; i < 24; ++i) {
        // The values stay small enough for a one-byte register: the last is 3 * 23 + 1 = 70. Row 5
        // gets 16, which is 0.25 + 15 * 0.005 = 0.325 V.
        const QString value = i == 0 ? QStringLiteral("0x80") : hex(quint32(3 * i + 1));
        values << (i == 0 ? QStringLiteral("0x80") : value);
        // Address and name come from the row counted from the end, the value from row i, so
        // filling by name would put values elsewhere. toUpper() also writes 10 as 0XA, which must
        // come back as 0xa.
        lines << QStringList {cellText(rig.registers(), 23 - i, 0),
                              cellText(rig.registers(), 23 - i, 1), value.toUpper()};
    }
    QVERIFY(regfile::writeCsv(reordered, lines, &error));
    rig.board->clearLog();
    filedialogs::presetAnswers({reordered});
    rig.w->pushButton_3->click();
    // Loading fills the table and refreshes the fields but sends nothing to the board.
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(dataTexts(rig), values);
    QCOMPARE(rig.shown(0), QStringLiteral("ON"));
    QCOMPARE(rig.shown(16), QStringLiteral("0.325V"));
}

// Without a board every control still works; nothing changes where a
// reply was due.
void TestQP6470::dummyModeWindowWorks()
{
    // No board is added, so the window finds none and runs in dummy mode.
    Bench bench;
    QPointer<QP6470_top> w = new QP6470_top;
    QVERIFY(w->port->Dummy_Mode());
    w->pushButton->click();
    w->pushButton_2->click();
    w->groupBox_5->setChecked(true);
    w->DemoTab_Update();
    // The rows still show entry 0: nothing was read.
    QCOMPARE(w->label_16->text(), QStringLiteral("0"));
    QCOMPARE(w->label_7->text(), QStringLiteral("0A"));
    for (int row = 0; row < 24; ++row)
        QCOMPARE(w->tableWidget->item(row, 2)->text(), QStringLiteral("0x00"));
    // Here the cell does change: the value to write, 0x80, appears there without a reply.
    w->checkBox->click();
    QCOMPARE(w->tableWidget->item(0, 2)->text(), QStringLiteral("0x80"));
    w->close();
    // The deletion on close happens later in the event loop, so the pointer is polled until it is
    // null.
    QTRY_VERIFY(!w);
}

void TestQP6470::loadRefusesBadFiles_data()
{
    // Describes the register table to the helper: three columns and 24 registers, with a one-byte
    // and a two-byte register as samples, given by row, name and width in bits.
    registerfilechecks::addBadFiles(
        {registerfiles::Form::ThreeColumn, 24, {1, "ON_OFF_Config", 8}, {5, "Vout_Command", 16}});
}

void TestQP6470::loadRefusesBadFiles()
{
    Rig rig;
    registerfilechecks::checkRefused(rig.w->pushButton_3, {rig.registers()}, *rig.board);
}

// The test class is defined in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestQP6470)
#include "test_qp6470.moc"
