/*
 * Drives the QM5360 window through its own buttons, cells and combo boxes against a simulated
 * interface board and chip, and checks three sides of each exchange: what the window shows, the
 * bytes the board received and the state of the chip model. A typical test builds a Rig, prepares
 * the chip, clears the board's log so that the start-up traffic is gone, acts on one widget and
 * compares. A register access travels as text frames to the board, and its reply fills the GSDAT
 * table and the register's Data cell, whose change then refreshes the bit-field rows. The slots
 * ending in _data supply the rows that the slot of the same name fetches.
 */
#include "bank.h"
#include "chip.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "qm5360rig.h"
#include "registerfilechecks.h"
#include "tablechecks.h"
#include "testfiles.h"

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the text of one read frame as the board logs it: the chip select 10, the address in
// decimal and a zero data byte, one to a line. Address 0x13 gives 19 in the third line. A complete
// register read is this frame twice, so the tests add two of them.
QByteArray readFrame(int address)
{
    return QStringLiteral("E1\n10\n%1\n0\n").arg(address).toLatin1();
}

// Same layout as readFrame(), but with bit 7 of the address set as the write flag and the value in
// the last line. Writing 255 to 0x32 gives 0x32 | 0x80 = 0xb2, so the board sees 178 and then 255.
QByteArray writeFrame(int address, int value)
{
    return QStringLiteral("E1\n10\n%1\n%2\n").arg(address | 0x80).arg(value).toLatin1();
}

// Lower-case digits without padding, the form the window uses in its console lines and in a Data
// cell after an access: zero becomes 0x0. A fresh window shows 0x00 instead, so the two texts tell
// an untouched cell from one that was read as zero.
QString hex(int value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Every register address in the order of the three tables.
QVector<int> tableAddresses()
{
    // The order matters: the tests compare this list position by position with the rows from
    // dataTexts() and with the frames of a full read. It holds 13 + 11 + 7 = 31 addresses, the
    // number of registers the register file layouts below also use.
    QVector<int> addresses;
    for (int a = 0x00; a <= 0x0C; ++a)
        addresses << a;
    // The addresses jump from 0x0C to 0x10, because the second table starts on a new block; 0x0D
    // to 0x0F belong to no row.
    for (int a = 0x10; a <= 0x1A; ++a)
        addresses << a;
    // The seven DIAGS rows are not contiguous, so they are listed one by one.
    addresses << 0x20 << 0x30 << 0x31 << 0x32 << 0x33 << 0x34 << 0x35;
    return addresses;
}

// Joins the Data columns of the three register tables from top to bottom, which gives 31 texts in
// the order of tableAddresses(). Two snapshots, or a snapshot and a computed list, can so be
// compared in one step.
QStringList dataTexts(const Rig &rig)
{
    QStringList texts;
    for (QTableWidget *table : {rig.mrconf(), rig.mrspct(), rig.diags()}) {
        for (int row = 0; row < table->rowCount(); ++row)
            texts << Rig::data(table, row);
    }
    return texts;
}

// A chip that answers every frame with a fixed status and data byte.
class FixedStatusChip : public sim::SpiDevice
{
public:
    // Keeps no register state, so a test can choose a status byte that the full chip model would
    // reach only through faults and modes. It ignores the address and the write flag.
    FixedStatusChip(quint8 status, quint8 data) : m_status(status), m_data(data) { }
    QByteArray transfer(const QByteArray &out) override
    {
        // The status byte comes first in the reply and the data byte second, which is the order
        // the window has to take them apart in.
        QByteArray in(1, char(m_status));
        // A one-byte transfer gets the status alone, so the reply does not grow beyond what was
        // clocked out. Longer transfers still get just two bytes.
        if (out.size() > 1)
            in.append(char(m_data));
        return in;
    }

private:
    quint8 m_status;
    quint8 m_data;
};

} // namespace

// Qt Test runs initTestCase() first and then the private slots in the order declared here, calling
// a slot's _data partner before it and repeating the slot for each row. The tests share no window
// or board: whatever they need is built inside the slot and gone at its end, so they can be moved
// or run singly.
class TestQM5360 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void form();
    void bitFieldTablesAreSound();
    void bitFieldTables_data();
    void bitFieldTables();
    void fixedOptionLists_data();
    void fixedOptionLists();
    void computedOptionLists_data();
    void computedOptionLists();

    void startUp_data();
    void startUp();

    void readUsesTheSecondFrame();
    void writeFlagsTheAddressAndReadsBack();
    void statusByteShowsInGsdat_data();
    void statusByteShowsInGsdat();
    void badRepliesEndTheAccess_data();
    void badRepliesEndTheAccess();

    void choosingAnOptionWritesTheField_data();
    void choosingAnOptionWritesTheField();
    void registerValuesShowInTheRows_data();
    void registerValuesShowInTheRows();
    void typingIntoADataCellRefreshesAtOnce();

    void readAllOrder();
    void writeAllOrder();
    void diagnosticsDecode_data();
    void diagnosticsDecode();
    void bankKeepsWhatWasReadWrittenOrLoaded();
    void registerFileLoadsInTheOtherRevision_data();
    void registerFileLoadsInTheOtherRevision();
    void loadRefusesBadFiles_data();
    void loadRefusesBadFiles();

    void pwmAndEnable_data();
    void pwmAndEnable();
    void editingFrequencyOrDuty_data();
    void editingFrequencyOrDuty();
    void otpButtonsDoNothing();

    void dummyModeWindowWorks();
    void exitReleasesThePort();
    void destroyingWithAFocusedFieldSendsNothing_data();
    void destroyingWithAFocusedFieldSendsNothing();
    void fileConnectPutsPinsAndBoardBackToStartUp();
};

// Runs once before the tests. The fast timing has to be in place before the first window is built,
// since the tests open windows from their first lines on.
void TestQM5360::initTestCase()
{
    installFastTiming();
    // Completes the Q_DECLARE_METATYPE of the rig header: test data columns carry their values by
    // meta type, and several of them hold a Revision.
    qRegisterMetaType<Revision>();
}

// Checks the static look of a v2.0 window just after start-up: texts, sizes, table shapes and the
// placing of the diagnostic widgets. No register is accessed, so the Data cells must still show
// their initial text.
void TestQM5360::form()
{
    Rig rig;
    QM5360_top *w = rig.w;
    QCOMPARE(w->windowTitle(), QStringLiteral("QM5360_EVB_v2_0"));
    QCOMPARE(w->size(), QSize(899, 773));
    // Closing therefore destroys the window, which is why the rig and the tests hold it in a
    // QPointer: the pointer turns null and the delete in the rig's destructor then does nothing.
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));

    QCOMPARE(centralLayout(*w),
             QStringList({"Signal Generator", "GSDAT", "Register Access", "Buttons",
                          "label_21=Disconnected........."}));
    QCOMPARE(w->label_21->font().pointSize(), 12);
    QVERIFY(w->label_21->font().bold() && w->label_21->font().italic());

    QCOMPARE(w->label->text(), QStringLiteral("Freq(Hz): "));
    QCOMPARE(w->label_2->text(), QStringLiteral("Duty(%): "));
    QCOMPARE(w->lineEdit->text(), QStringLiteral("1000"));
    QCOMPARE(w->lineEdit->maxLength(), 20400);
    QCOMPARE(w->lineEdit_2->text(), QStringLiteral("25"));
    QCOMPARE(w->lineEdit_2->maxLength(), 100);
    QCOMPARE(w->checkBox->text(), QStringLiteral("Direct PWMIN"));
    QCOMPARE(w->checkBox_2->text(), QStringLiteral("EN"));
    QVERIFY(!w->checkBox->isChecked() && !w->checkBox_2->isChecked());

    QTableWidget *gsdat = w->tableWidget_11;
    QCOMPARE(gsdat->minimumSize(), QSize(699, 70));
    QCOMPARE(gsdat->maximumSize(), QSize(699, 70));
    QCOMPARE(gsdat->rowCount(), 2);
    QCOMPARE(gsdat->columnCount(), 9);
    QStringList headers;
    QStringList captions;
    // Column 0 belongs to the whole status byte and columns 1 to 8 to its bits, highest first, so
    // column c stands for bit 8 - c. Column 4, for example, is D[4] with the caption DIAGS.
    for (int c = 0; c < 9; ++c) {
        QCOMPARE(gsdat->columnWidth(c), 75);
        // The header of column 0 is left out of the comparison, while its caption in row 0 is
        // included. That is why there are eight headers but nine captions.
        if (c > 0)
            headers << gsdat->horizontalHeaderItem(c)->text();
        captions << cellText(gsdat, 0, c);
        // Enabled as the sole flag means that the cell can be neither edited nor selected.
        QCOMPARE(gsdat->item(0, c)->flags(), Qt::ItemIsEnabled);
    }
    QCOMPARE(gsdat->rowHeight(0), 20);
    QCOMPARE(gsdat->rowHeight(1), 20);
    QCOMPARE(headers,
             QStringList({"D[7]", "D[6]", "D[5]", "D[4]", "D[3]", "D[2]", "D[1]", "D[0]"}));
    QCOMPARE(captions,
             QStringList({"GSDAT", "ORBEN", "STUPO", "SACF", "DIAGS", "LATCH", "OBSY", "SMOD[1]",
                          "SMOD[0]"}));

    const auto tabTexts = [](QTabWidget *tabs) {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        return texts;
    };
    QVERIFY(w->tabWidget->isMovable());
    QCOMPARE(tabTexts(w->tabWidget), QStringList({"Register Map", "Tachometer", "Abstract View"}));
    // The window must not open on the Tachometer page: selecting that page is what starts the
    // timer, as dummyModeWindowWorks() shows, and startUp() expects the timer to be idle.
    QCOMPARE(w->tabWidget->tabText(w->tabWidget->currentIndex()), QStringLiteral("Abstract View"));
    QCOMPARE(tabTexts(w->tabWidget_2), QStringList({"MRCONF", "MRSPCT", "DIAGS", "OTP Registers"}));
    QCOMPARE(
        tabTexts(w->tabWidget_3),
        QStringList({"MRCONF0-1", "MRCONF2-7", "MRCONF8-10", "MRCONF11-12", "MRSPCT", "DIAGS"}));

    const QStringList registerHeaders {"Address", "Register", "Data", "", ""};
    const QVector<QTableWidget *> registerTables {rig.mrconf(), rig.mrspct(), rig.diags()};
    // Row counts of the three register tables, in the order of registerTables and of the pages of
    // tabWidget_2.
    const int rows[] = {13, 11, 7};
    for (int t = 0; t < 3; ++t) {
        QTableWidget *table = registerTables[t];
        // Ties each table to its page, so that a table placed under the wrong tab is caught even
        // when its contents are right.
        QVERIFY(w->tabWidget_2->widget(t)->isAncestorOf(table));
        QCOMPARE(table->rowCount(), rows[t]);
        QStringList texts;
        for (int c = 0; c < 5; ++c) {
            texts << table->horizontalHeaderItem(c)->text();
            QCOMPARE(table->columnWidth(c), 125);
        }
        QCOMPARE(texts, registerHeaders);
        for (int r = 0; r < table->rowCount(); ++r) {
            QCOMPARE(table->rowHeight(r), 25);
            QCOMPARE(Rig::data(table, r), QStringLiteral("0x00"));
            QCOMPARE(w->registers()->readButton(table, r)->text(), QStringLiteral("Read"));
            QPushButton *write = w->registers()->writeButton(table, r);
            // In the DIAGS table rows 0, 1, 5 and 6 (MRACS, MRACK, MRDIAG0 and MRDIAG1) can only
            // be read. Rows 2 to 4 (MRODL, MRRST and MRORB) have a Write button, as do the rows of
            // the other two tables.
            const bool readOnly = t == 2 && (r < 2 || r > 4);
            // writeButton() returns null for a row without such a button, so callers have to know
            // that the row is writable before they click.
            QCOMPARE(write == nullptr, readOnly);
            if (write)
                QCOMPARE(write->text(), QStringLiteral("Write"));
        }
    }
    QCOMPARE(cellText(rig.mrconf(), 10, 0), QStringLiteral("0x0A"));
    QCOMPARE(cellText(rig.mrconf(), 10, 1), QStringLiteral("MRCONF10"));
    QCOMPARE(cellText(rig.mrspct(), 10, 0), QStringLiteral("0x1A"));
    QStringList diagsRows;
    for (int r = 0; r < 7; ++r)
        diagsRows << cellText(rig.diags(), r, 0) + " " + cellText(rig.diags(), r, 1);
    QCOMPARE(diagsRows,
             QStringList({"0x20 MRACS", "0x30 MRACK", "0x31 MRODL", "0x32 MRRST", "0x33 MRORB",
                          "0x34 MRDIAG0", "0x35 MRDIAG1"}));

    // The OTP table has its headers and 24 rows but no items at all. item() returning null is the
    // expected state here, and otpButtonsDoNothing() checks that the buttons leave it so.
    QTableWidget *otp = w->tableWidget_4;
    QVERIFY(w->tabWidget_2->widget(3)->isAncestorOf(otp));
    QCOMPARE(otp->rowCount(), 24);
    QCOMPARE(otp->columnCount(), 3);
    QStringList otpHeaders;
    for (int c = 0; c < 3; ++c) {
        otpHeaders << otp->horizontalHeaderItem(c)->text();
        for (int r = 0; r < 24; ++r)
            QVERIFY(!otp->item(r, c));
    }
    QCOMPARE(otpHeaders, QStringList({"Address", "Register", "Data"}));
    QCOMPARE(w->pushButton_5->text(), QStringLiteral("OTP Read All Registers"));
    QCOMPARE(w->pushButton_6->text(), QStringLiteral("Development OTP Write"));
    QCOMPARE(w->pushButton_7->text(), QStringLiteral("Load File for OTP Write"));

    const QVector<QTableWidget *> fieldTables {w->tableWidget_5, w->tableWidget_6,
                                               w->tableWidget_7, w->tableWidget_8,
                                               w->tableWidget_9, w->tableWidget_10};
    // Rows of the six bit-field tables in tab order, 65 together. bitFieldTables_data() repeats
    // the same counts next to its samples, so a new field means a change in both places.
    const int fieldRows[] = {14, 12, 15, 9, 11, 4};
    for (int t = 0; t < fieldTables.size(); ++t) {
        QTableWidget *table = fieldTables[t];
        QVERIFY(w->tabWidget_3->widget(t)->isAncestorOf(table));
        QCOMPARE(table->rowCount(), fieldRows[t]);
        QStringList texts;
        for (int c = 0; c < 4; ++c)
            texts << table->horizontalHeaderItem(c)->text();
        QCOMPARE(texts, QStringList({"Setting", "Field Bits", "Register Name", "Register Bits"}));
        QCOMPARE(table->columnWidth(0), 143);
        QCOMPARE(table->columnWidth(1), 143);
        QCOMPARE(table->columnWidth(2), 143);
        QCOMPARE(table->columnWidth(3), 410);
        for (int r = 0; r < table->rowCount(); ++r)
            QCOMPARE(table->rowHeight(r), 24);
    }

    // Below the DIAGS bit fields: "R" and the two diagnostic tables side by side.
    QCOMPARE(w->pushButton_8->text(), QStringLiteral("R"));
    const QVector<QTableWidget *> diagTables {w->tableWidget_12, w->tableWidget_13};
    const QStringList diagCaptions[]
        = {{"Locked Rotor Protection", "Thermal Protection", "FET Short Protection",
            "VGL Under Voltage Protection", "CHP Under Voltage Protection",
            "VS Over Voltage Protection", "VS Under Voltage Protection", "Over Current Protection"},
           {"PWM i/p Abnormal Protection", "VCC Under Voltage Protection", "Reserved Bit",
            "Speed f/b Status o/p", "Start-up Status o/p", "Watchdog Timer Protection",
            "JCT Temp Thermal Protection", "JCT Temp Thermal Warning"}};
    // Row r of these tables shows bit 7 - r of its register, so the captions run from the highest
    // bit down. Row 3 of the second table, the speed feedback status, is bit 4 of MRDIAG1.
    for (int t = 0; t < 2; ++t) {
        QTableWidget *table = diagTables[t];
        QCOMPARE(table->columnCount(), 1);
        QCOMPARE(table->rowCount(), 8);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("MRDIAG%1").arg(t));
        QStringList texts;
        for (int r = 0; r < 8; ++r)
            texts << table->verticalHeaderItem(r)->text();
        QCOMPARE(texts, diagCaptions[t]);
    }
    // The geometry checks need a page that has been laid out. The DIAGS page is therefore made
    // current and the window shown and exposed before a position is read; on a hidden page the
    // widgets may still have default places.
    w->tabWidget_3->setCurrentIndex(5);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QWidget *page = w->tabWidget_3->widget(5);
    // The widgets may sit in different containers, so their positions are mapped to the common
    // page before they are compared.
    const auto place = [page](QWidget *widget) {
        return widget->mapTo(page, QPoint(0, 0));
    };
    const int tableBottom = place(w->tableWidget_10).y() + w->tableWidget_10->height();
    for (QWidget *below :
         {static_cast<QWidget *>(w->pushButton_8), static_cast<QWidget *>(w->tableWidget_12),
          static_cast<QWidget *>(w->tableWidget_13)})
        QVERIFY(place(below).y() >= tableBottom);
    // From left to right: the R button, then MRDIAG0, then MRDIAG1. The tables are compared by
    // right edge against left edge, so they may touch but not overlap.
    QVERIFY(place(w->pushButton_8).x() < place(w->tableWidget_12).x());
    QVERIFY(place(w->tableWidget_12).x() + w->tableWidget_12->width()
            <= place(w->tableWidget_13).x());
    QVERIFY(w->pushButton_8->width() < 60);

    QStringList buttons;
    for (QPushButton *button : w->groupBox_4->findChildren<QPushButton *>())
        buttons << button->text();
    QCOMPARE(buttons,
             QStringList({"Read All Registers", "Write All Registers", "Load File", "Save File"}));

    QCOMPARE(menuLayout(*w), kStandardMenuLayout);
    QVERIFY(!w->actionAppNote->isEnabled());
}

// The tables by their properties: every descriptor parses and names a
// register of the window, no list outgrows its field, a register's rows
// stand together in one table and its fields share no bit.
void TestQM5360::bitFieldTablesAreSound()
{
    // Works on the chip description and the table data alone, with neither window nor board, so a
    // failure here points to the data and not to the widgets.
    const chips::Chip &chip = qm5360::chip(Revision::V2_0);
    const QVector<RegisterMap::Register> registers
        = RegisterMap::registersOf(chip, 0, int(chip.registers.size()) - 1);
    // The checks return their findings as texts. Comparing with an empty list instead of testing a
    // flag lets the failure message show the first finding.
    QCOMPARE(tablechecks::registerListProblems(registers), QStringList());
    QCOMPARE(tablechecks::fieldTableProblems(qm5360::abstractTables(), registers,
                                             BitFieldEditor::Variant::MultiTable),
             QStringList());
}

// A sample reads row:caption=descriptor, and a descriptor reads register[high:low]. The descriptor
// contains a colon too, so the test cuts the sample at its first colon only and keeps the
// remainder whole.
void TestQM5360::bitFieldTables_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("rows");
    // A few rows as "caption=descriptor": the first, the last, one between.
    QTest::addColumn<QStringList>("samples");
    QTest::newRow("MRCONF0-1") << 0 << 14
                               << QStringList {"0:Direction=MRCONF0[7:7]",
                                               "8:100% PWM i/p Detect(%)=MRCONF1[7:6]",
                                               "13:PWM Signal Level=MRCONF1[0:0]"};
    QTest::newRow("MRCONF2-7") << 1 << 12
                               << QStringList {"0:Soft-start=MRCONF2[7:7]",
                                               "5:Start-up Commutation Time(ms)=MRCONF4[7:0]",
                                               "11:FET Short Protect Voltage(V)=MRCONF7[3:0]"};
    QTest::newRow("MRCONF8-10") << 2 << 15
                                << QStringList {"0:Charge Pump Spread Spectrum=MRCONF8[7:7]",
                                                "6:Watchdog Timer Setting(ms)=MRCONF9[5:0]",
                                                "14:DIAG o/p Signal Level=MRCONF10[0:0]"};
    QTest::newRow("MRCONF11-12") << 3 << 9
                                 << QStringList {"0:Speed f/b Deceleration Mode=MRCONF11[7:6]",
                                                 "6:Speed CTRL i/p Ramp=MRCONF12[7:5]",
                                                 "8:Lead Angle(deg) =MRCONF12[3:0]"};
    QTest::newRow("MRSPCT") << 4 << 11
                            << QStringList {"0:PGain=MRSPCT0[6:0]", "1:IGain=MRSPCT1[6:0]",
                                            "10:96.875% DutyCycle=MRSPCT10[6:0]"};
    QTest::newRow("DIAGS") << 5 << 4
                           << QStringList {"0:Download OTP=MRODL[7:0]", "1:RESET=MRRST[7:0]",
                                           "3:Margin Read Level=MRORB[0:0]"};
}

// The window shows each table's rows in the order of its tabs, built from
// its data; the field-to-table map holds the same descriptors.
void TestQM5360::bitFieldTables()
{
    QFETCH(int, table);
    QFETCH(int, rows);
    QFETCH(QStringList, samples);
    Rig rig;
    const QVector<QTableWidget *> tables {rig.w->tableWidget_5, rig.w->tableWidget_6,
                                          rig.w->tableWidget_7, rig.w->tableWidget_8,
                                          rig.w->tableWidget_9, rig.w->tableWidget_10};
    // The expected rows come from the same data the window is built from. That proves the window's
    // faithfulness but not the data itself; the counts and samples of the test row pin the data.
    const QVector<BitFieldEditor::FieldRow> data = qm5360::abstractTables().at(table);
    QTableWidget *t = tables[table];
    QCOMPARE(t->rowCount(), rows);
    QCOMPARE(data.size(), rows);
    QStringList descriptors;
    for (int r = 0; r < rows; ++r) {
        QCOMPARE(t->verticalHeaderItem(r)->text(), data[r].caption);
        QCOMPARE(cellText(t, r, 2), data[r].descriptor);
        descriptors << data[r].descriptor;
        QCOMPARE(t->item(r, 2)->textAlignment(), int(Qt::AlignCenter));
        // Nothing is read at start-up: every row shows its first option and
        // empty bits.
        QComboBox *combo = rig.fields()->comboBox(t, r);
        QCOMPARE(combo->count(), data[r].options.count());
        QCOMPARE(combo->currentIndex(), 0);
        // The combo box carries its row number as object name, so the name has to follow when rows
        // are inserted or moved.
        QCOMPARE(combo->objectName(), QString::number(r));
        const QString &d = data[r].descriptor;
        // Takes the field's width from the descriptor. For MRCONF1[7:6] the part before the colon
        // ends in 7, the part after it is 6 once the bracket is chopped off, and 7 - 6 + 1 gives 2
        // bits.
        const int width = d.section(':', 0, 0).section('[', 1).toInt()
            - d.section(':', 1).chopped(1).toInt() + 1;
        // The field strip has as many cells as the field has bits, the register strip a fixed
        // eight.
        QCOMPARE(rig.fields()->fieldBits(t, r)->cellCount(), width);
        QCOMPARE(rig.fields()->registerBits(t, r)->cellCount(), 8);
        QCOMPARE(Rig::cells(rig.fields()->registerBits(t, r)), QString());
    }
    for (const QString &sample : samples) {
        // Splits for example 13:PWM Signal Level=MRCONF1[0:0] into row 13, the caption before the
        // equals sign and the descriptor after it.
        const int r = sample.section(':', 0, 0).toInt();
        const QString row = sample.section(':', 1);
        QCOMPARE(t->verticalHeaderItem(r)->text(), row.section('=', 0, 0));
        QCOMPARE(cellText(t, r, 2), row.section('=', 1));
    }
    // Looked up by table number, so the six lists must stand in the order of the tabs.
    QCOMPARE(rig.fields()->table_array().size(), 6);
    QCOMPARE(rig.fields()->table_array().at(table), descriptors);
}

// Lists whose texts are written out one by one. The order counts as much as the words, because the
// option's position decides which code goes into the register: choosing number 2 of the 100% PWM
// list writes the bits 10.
void TestQM5360::fixedOptionLists_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("Direction") << 0 << 0 << QStringList {"Forward", "Reverse"};
    QTest::newRow("PWM Freq Range") << 0 << 3 << QStringList {"5.3Hz-1KHz", "9.25KHz-18.5KHz"};
    QTest::newRow("LIN Slope") << 0 << 6 << QStringList {"Normal", "Normal+(1/2)"};
    QTest::newRow("100% PWM detect") << 0 << 8 << QStringList {"25%", "50%", "75%", "100%"};
    QTest::newRow("PWM Signal Level") << 0 << 13 << QStringList {"Active HIGH", "Active LOW"};
    QTest::newRow("FG o/p Freq") << 1 << 1
                                 << QStringList {"Transition/BEMF Detection", "Pulse/ER",
                                                 "Half Transition/BEMF Detection", "Half Pulse/ER"};
    QTest::newRow("Sync Rectification") << 1 << 8 << QStringList {"ON", "OFF"};
    QTest::newRow("FET Short Protect Time") << 1 << 10 << QStringList {"3.2", "6.4", "9.6", "12.8"};
    QTest::newRow("Ext. FET Temp.") << 2 << 2 << QStringList {"0.35", "0.30", "0.25", "0.20"};
    QTest::newRow("Junction Temp") << 2 << 3 << QStringList {"125degC/150degC", "150degC/175degC"};
    QTest::newRow("DIAG o/p Signal Level") << 2 << 14 << QStringList {"Active LOW", "Active HIGH"};
    // The first and the last option share the text Normal. They are still two codes, so an option
    // of this list has to be identified by its index.
    QTest::newRow("Deceleration") << 3 << 0
                                  << QStringList {"Normal", "Sync OFF", "Slow Response", "Normal"};
    QTest::newRow("DIAG o/p Mode")
        << 3 << 5 << QStringList {"Any Non-Masked Errors", "ONLY Latched Errors"};
    // Three bits give eight codes, and PROT stands at 0, 6 and 7. Merging the equal texts would
    // shift the codes; registerValuesShowInTheRows() expects index 7 for a register value of 0xe0.
    QTest::newRow("Ramp") << 3 << 6 << QStringList {"PROT",    "PROT/2",  "PROT/4", "PROT/8",
                                                    "PROT/16", "PROT/32", "PROT",   "PROT"};
    QTest::newRow("Drive Mode") << 3 << 7 << QStringList {"Trap/120deg", "Sine/150deg"};
    QTest::newRow("Download OTP") << 5 << 0 << QStringList {"0x00"};
    // Two options for a field of eight bits: the second one stands for 0xff and not for 1, as the
    // rows on MRRST further down show.
    QTest::newRow("RESET") << 5 << 1 << QStringList {"Watchdog Timer", "Protection LATCH"};
    QTest::newRow("Margin Read Mode") << 5 << 2 << QStringList {"Normal", "Margin Read"};
    QTest::newRow("Margin Read Level") << 5 << 3 << QStringList {"LOW", "HIGH"};
}

void TestQM5360::fixedOptionLists()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(QStringList, options);
    Rig rig;
    const QVector<QTableWidget *> tables {rig.w->tableWidget_5, rig.w->tableWidget_6,
                                          rig.w->tableWidget_7, rig.w->tableWidget_8,
                                          rig.w->tableWidget_9, rig.w->tableWidget_10};
    QCOMPARE(itemTexts(rig.fields()->comboBox(tables[table], row)), options);
}

// Lists calculated from a step size. Each row gives the length, the first texts, the last text and
// samples from the middle, which together fix the step, the direction and the number of decimals.
void TestQM5360::computedOptionLists_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("last");
    // Items given as "index=text" anywhere in the list.
    QTest::addColumn<QStringList>("samples");
    // The one falling list here: option i is 3.2 - 0.1 * i. Option 12 gives 2.0 and option 31
    // gives 0.1.
    QTest::newRow("FDTI") << 1 << 2 << 32 << QStringList {"3.2", "3.1", "3.0", "2.9"} << "0.1"
                          << QStringList {"12=2.0", "22=1.0", "30=0.2"};
    // Option i is 0.105 * (i + 1), so option 9 is 1.05 and option 63 is 6.72. Trailing zeros are
    // dropped: the second text is 0.21, not 0.210.
    QTest::newRow("SSTT") << 1 << 4 << 64 << QStringList {"0.105", "0.21", "0.315"} << "6.72"
                          << QStringList {"9=1.05", "19=2.1"};
    // Option i is 0.82 * (i + 1). Option 49 is exactly 41 and must still show one decimal, 41.0;
    // option 255 is 209.92.
    QTest::newRow("STOSC") << 1 << 5 << 256 << QStringList {"0.82", "1.64", "2.46"} << "209.92"
                           << QStringList {"49=41.0", "99=82.0"};
    QTest::newRow("CLMASK") << 1 << 6 << 16 << QStringList {"0.1", "0.2", "0.3"} << "1.6"
                            << QStringList {"9=1.0"};
    QTest::newRow("OCMASK") << 1 << 7 << 16 << QStringList {"0.2", "0.4", "0.6"} << "3.2"
                            << QStringList {"4=1.0", "9=2.0"};
    // The sample at 6 is 0.1 * 7, which is not exact in binary floating point. The text must be
    // the rounded 0.7.
    QTest::newRow("FSCDL") << 1 << 11 << 16 << QStringList {"0.1", "0.2", "0.3"} << "1.6"
                           << QStringList {"6=0.7"};
    // Two values in one text, both growing with i + 1: 0.42 and 3.36 times 3 give 1.26/10.08 for
    // option 2, and times 16 the last one.
    QTest::newRow("CPTM") << 2 << 1 << 16 << QStringList {"0.42/3.36", "0.84/6.72"} << "6.72/53.76"
                          << QStringList {"2=1.26/10.08"};
    QTest::newRow("WDT") << 2 << 6 << 64 << QStringList {"1.64", "3.28", "4.92"} << "104.96"
                         << QStringList {"24=41.0"};
    // Starts at zero, unlike the other stepped lists: option i is 1.875 * i, so option 8 is 15.0
    // and option 15 is 28.125.
    QTest::newRow("LASET") << 3 << 8 << 16 << QStringList {"0.0", "1.875", "3.75"} << "28.125"
                           << QStringList {"8=15.0"};
    // The step widens along the list, and the samples sit on both sides of the changes. It is 200
    // up to option 64 (400 + 64 * 200 = 13200), 400 up to option 75 (17600), 800 up to option 83
    // (24000) and 2000 from there to option 91 (40000).
    QTest::newRow("FGT") << 4 << 2 << 92 << QStringList {"400", "600", "800"} << "40000"
                         << QStringList {"64=13200", "65=13600", "75=17600",
                                         "76=18400", "83=24000", "84=26000"};
    QTest::newRow("FGT, last duty point")
        << 4 << 10 << 92 << QStringList {"400", "600", "800"} << "40000" << QStringList {};
    // The gains are not evenly spaced: eight steps of 0.125 lead to 1 at option 8, and option 9 is
    // already 1.25. Whole numbers appear without a decimal point.
    QTest::newRow("PGain") << 4 << 0 << 33 << QStringList {"0", "0.125", "0.25", "0.375"} << "64"
                           << QStringList {"8=1", "9=1.25", "12=2", "20=8", "29=40"};
    QTest::newRow("IGain") << 4 << 1 << 33 << QStringList {"0", "0.125"} << "64"
                           << QStringList {"19=7", "25=20"};
}

void TestQM5360::computedOptionLists()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QStringList, first);
    QFETCH(QString, last);
    QFETCH(QStringList, samples);
    Rig rig;
    const QVector<QTableWidget *> tables {rig.w->tableWidget_5, rig.w->tableWidget_6,
                                          rig.w->tableWidget_7, rig.w->tableWidget_8,
                                          rig.w->tableWidget_9, rig.w->tableWidget_10};
    const QStringList items = itemTexts(rig.fields()->comboBox(tables[table], row));
    QCOMPARE(items.size(), count);
    QCOMPARE(items.mid(0, first.size()), first);
    QCOMPARE(items.last(), last);
    for (const QString &sample : samples)
        QCOMPARE(items.at(sample.section('=', 0, 0).toInt()), sample.section('=', 1));
    // removeDuplicates() alters the list and returns how many entries it took out, so it runs on a
    // copy and has to return zero. Unlike the fixed lists, these may not repeat a text.
    QStringList distinct = items;
    QCOMPARE(distinct.removeDuplicates(), 0);
}

// The exact bytes of a start-up. Both revisions begin alike, up to and including the SPI settings,
// and then name their own pins: 6 and 9 on v2.0 and 2 and 3 on v1.0, the same numbers that the EN
// and Direct PWMIN boxes address in pwmAndEnable_data().
void TestQM5360::startUp_data()
{
    QTest::addColumn<Revision>("revision");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("v2.0") << Revision::V2_0 << "QM5360_EVB_v2_0"
                          << QByteArray("A"
                                        "F10\n0\n"
                                        "B3\n1\n0\n"
                                        "F6\n0\nF9\n0\nI9\nF4\n1\nS4\n");
    QTest::newRow("v1.0") << Revision::V1_0 << "QM5360_EVB_v1_0 and Older"
                          << QByteArray("A"
                                        "F10\n0\n"
                                        "B3\n1\n0\n"
                                        "F2\n0\nF3\n0\nI3\nF5\n1\nS5\n");
}

// Builds bench and window by hand instead of through a Rig, because the constructor's console
// output has to be captured, and a Rig would give no moment between adding the board and opening
// the window.
void TestQM5360::startUp()
{
    QFETCH(Revision, revision);
    QFETCH(QString, title);
    QFETCH(QByteArray, sent);
    Bench bench;
    auto board = bench.addBoard();
    // Has to exist before the window, since the message is printed while the window is being
    // constructed.
    StdoutCapture out;
    QPointer<QM5360_top> w = new QM5360_top(revision);
    QCOMPARE(console(out), QStringLiteral("SPI Init Successful\n"));
    QCOMPARE(board->received(), sent);
    QCOMPARE(w->windowTitle(), title);
    QCOMPARE(w->revision(), revision);
    QCOMPARE(w->size(), QSize(899, 773));

    const auto spi = board->firmware<sim::InterfaceFirmware>()->spiSettings();
    // The board's view of the SPI line sent at start-up: the values 3, 1 and 0 arrive as divider,
    // bit order and data mode.
    QCOMPARE(spi.divider, 3u);
    QCOMPARE(spi.bitOrder, 1u);
    QCOMPARE(spi.dataMode, 0u);
    QCOMPARE(board->firmware<sim::InterfaceFirmware>()->fgPin(), w->pins().FG);
    QVERIFY(!w->Timer->isActive());
    // Must be checked before events are processed. The window announces the connection a little
    // later, and the next line waits for that text.
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected........."));
    QTRY_COMPARE(w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    // A QPointer does not own its window, so without a Rig the test deletes it, while board and
    // bench are still alive.
    delete w.data();
}

// Follows one read from click to bit-field row. The chip answers a frame with what it latched
// during the one before, so the window sends the same frame twice and takes the value from the
// second reply.
void TestQM5360::readUsesTheSecondFrame()
{
    Rig rig;
    rig.chip->setRegisterValue(0x13, 0x5a);
    // Drops the start-up traffic, so that the comparison below covers nothing but the click.
    rig.board->clearLog();
    StdoutCapture out;
    rig.w->registers()->readButton(rig.mrspct(), 3)->click();
    QCOMPARE(console(out), QStringLiteral("Address: 0x13 \tData Read: 0x5a\n"));
    QCOMPARE(rig.board->received(), readFrame(19) + readFrame(19));
    // The first frame brought what the chip had latched before: 0.
    QCOMPARE(Rig::data(rig.mrspct(), 3), QStringLiteral("0x5a"));
    QCOMPARE(rig.mrspct()->item(3, 2)->textAlignment(), int(Qt::AlignCenter));
    // The cell's change reached the row of MRSPCT3: 0x5a is option 86.
    QCOMPARE(rig.fields()->comboBox(rig.w->tableWidget_9, 3)->currentText(),
             QStringLiteral("30000"));
    // The duty codes start at 4: 0x5a is 90, and 90 - 4 = 86. By the steps of the list option 86
    // is 26000 + 2 * 2000 = 30000. The strip shows the register's low seven bits.
    QCOMPARE(Rig::cells(rig.fields()->fieldBits(rig.w->tableWidget_9, 3)),
             QStringLiteral("1011010"));
    QCOMPARE(cellText(rig.w->tableWidget_11, 1, 0), QStringLiteral("0x0"));
}

// A write is three frames: one with the write flag, then the two of a read. The console shows the
// flagged address 0xb2 for the write and the plain 0x32 for the read.
void TestQM5360::writeFlagsTheAddressAndReadsBack()
{
    Rig rig;
    // A latched fault gives the write something visible to do. MRRST cannot be read back, so the
    // proof that 0xff arrived is that the latch has gone.
    rig.chip->latchFaults(0x01, 0x00);
    Rig::type(rig.diags(), 3, QStringLiteral("0xFF"));
    rig.board->clearLog();
    StdoutCapture out;
    rig.w->registers()->writeButton(rig.diags(), 3)->click();
    QCOMPARE(console(out),
             QStringLiteral("Address: 0xb2 \tData Written: 0xff\n"
                            "Address: 0x32 \tData Read: 0x0\n"));
    QCOMPARE(rig.board->received(), writeFrame(0x32, 255) + readFrame(50) + readFrame(50));
    // MRRST is write-only: the value read back is what the cell keeps.
    QCOMPARE(Rig::data(rig.diags(), 3), QStringLiteral("0x0"));
    // Both traces of the fault must be cleared: the LATCH bit of the status byte and the fault's
    // bit in MRDIAG0.
    QVERIFY(!(rig.chip->status() & sim::Qm5360Model::LATCH));
    QCOMPARE(rig.chip->registerValue(0x34), quint8(0));
}

// The patterns between them set and clear each bit and differ when reversed, so a swapped column
// order cannot pass. 0x85, for instance, lights ORBEN, OBSY and SMOD[0].
void TestQM5360::statusByteShowsInGsdat_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bits");
    QTest::newRow("0x85") << 0x85 << "0x85"
                          << "10000101";
    QTest::newRow("0x00") << 0x00 << "0x0"
                          << "00000000";
    QTest::newRow("0xff") << 0xff << "0xff"
                          << "11111111";
    QTest::newRow("0x3a") << 0x3a << "0x3a"
                          << "00111010";
}

void TestQM5360::statusByteShowsInGsdat()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, bits);
    Rig rig(Revision::V2_0, false);
    // The rig was made without a chip, which leaves chip select 10 free for this one. The data
    // byte 0x42 differs from the status bytes used, so mixing up the two reply bytes would show.
    rig.firmware()->attachSpiDevice(10, std::make_shared<FixedStatusChip>(quint8(status), 0x42));
    rig.w->registers()->readButton(rig.mrconf(), 2)->click();
    QCOMPARE(Rig::data(rig.mrconf(), 2), QStringLiteral("0x42"));
    QTableWidget *gsdat = rig.w->tableWidget_11;
    QCOMPARE(cellText(gsdat, 1, 0), text);
    QString shown;
    // Column 1 is D[7] and column 8 is D[0], so the joined texts read like the binary number.
    for (int c = 1; c <= 8; ++c)
        shown += cellText(gsdat, 1, c);
    QCOMPARE(shown, bits);
    for (int c = 0; c <= 8; ++c) {
        QCOMPARE(gsdat->item(1, c)->flags(), Qt::ItemIsEnabled);
        QCOMPARE(gsdat->item(1, c)->textAlignment(), int(Qt::AlignCenter));
    }
}

// The ways in which a reply can fail, for both kinds of access. In the rows with false the first
// frame of a read fails, in those with true the write frame itself.
void TestQM5360::badRepliesEndTheAccess_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("write");
    QTest::newRow("read, silent board") << "silent" << false;
    QTest::newRow("read, garbled reply") << "garbled" << false;
    QTest::newRow("read, reply cut short") << "cut" << false;
    // A data line cut before its line end ("12" arriving as "1") is no
    // value either, however readable its first digits are.
    QTest::newRow("read, data line cut short") << "cut data" << false;
    QTest::newRow("write, silent board") << "silent" << true;
    QTest::newRow("write, garbled reply") << "garbled" << true;
}

// The GSDAT table and the Data cell keep what they showed, nothing is
// printed, and no frame follows the one that failed.
void TestQM5360::badRepliesEndTheAccess()
{
    QFETCH(QString, fault);
    QFETCH(bool, write);
    Rig rig;
    // A good read first puts known texts into the Data cell and GSDAT. The chip is changed only
    // after that, so a window that accepted the bad reply would show 0x12 or a status with DIAGS
    // and LATCH set.
    rig.chip->setRegisterValue(0x01, 0x3f);
    rig.w->registers()->readButton(rig.mrconf(), 1)->click();
    QCOMPARE(Rig::data(rig.mrconf(), 1), QStringLiteral("0x3f"));
    rig.chip->setRegisterValue(0x01, 0x12);
    rig.chip->latchFaults(0x80, 0x00); // the status would now read 0x18
    const QString gsdatBefore = cellText(rig.w->tableWidget_11, 1, 0);
    QCOMPARE(gsdatBefore, QStringLiteral("0x0"));
    // The fault is set after the good read, since it is meant for the access under test. For a cut
    // reply the argument is 1 when the data line is to be cut and 0 for the plain cut.
    if (fault == "silent")
        rig.board->setSilent(true);
    else if (fault == "garbled")
        rig.board->garbleNextReply();
    else
        rig.board->cutNextReply(fault == "cut data" ? 1 : 0);
    rig.board->clearLog();
    StdoutCapture out;
    if (write)
        rig.w->registers()->writeButton(rig.mrconf(), 1)->click();
    else
        rig.w->registers()->readButton(rig.mrconf(), 1)->click();
    QCOMPARE(console(out), QString());
    // One frame instead of two for a read or three for a write: the access stops at the failed
    // reply. The write frame carries 0x3f, the text left in the Data cell.
    QCOMPARE(rig.board->received(), write ? writeFrame(0x01, 0x3f) : readFrame(1));
    QCOMPARE(Rig::data(rig.mrconf(), 1), QStringLiteral("0x3f"));
    QCOMPARE(cellText(rig.w->tableWidget_11, 1, 0), gsdatBefore);
    // Column 4 is DIAGS, a bit that the latched fault would have turned to 1.
    QCOMPARE(cellText(rig.w->tableWidget_11, 1, 4), QStringLiteral("0"));
}

// The column before holds the register's content ahead of the choice and written what must be
// sent. Most starting values have bits set outside the field, to show that the merge keeps them.
void TestQM5360::choosingAnOptionWritesTheField_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("cell"); // what the read-back leaves
    QTest::addColumn<QString>("shown"); // the row's option afterwards
    QTest::addColumn<QString>("fieldBits");
    QTest::addColumn<QString>("registerBits");
    QTest::addColumn<QString>("highlight"); // 1: the field's bits, in red
    // The field is bit 7 alone: option 1 shifted by 7 gives 0x80.
    QTest::newRow("Reverse") << 0 << 0 << 1 << 0x00 << 0x00 << 0x80 << "0x80"
                             << "Reverse"
                             << "1"
                             << "10000000"
                             << "10000000";
    // Option 2 shifted by 6 is 0x80; merged with the untouched low bits 0x3f it gives 0xbf.
    QTest::newRow("75% on MRCONF1") << 0 << 8 << 2 << 0x01 << 0x3f << 0xbf << "0xbf"
                                    << "75%"
                                    << "10"
                                    << "10111111"
                                    << "11000000";
    // Choosing option 0 must clear the bit, not just leave it out: 0xff becomes 0xfe.
    QTest::newRow("LIN Mode on 0xff") << 0 << 7 << 0 << 0x00 << 0xff << 0xfe << "0xfe"
                                      << "LIN_PWMIN"
                                      << "0"
                                      << "11111110"
                                      << "00000001";
    // The option's index is not its code here: option 12 has the code 0x47. Bit 7 of 0xb3 lies
    // outside the field and stays, so 0x80 | 0x47 = 0xc7 is written.
    QTest::newRow("PGain 2, bit 7 kept") << 4 << 0 << 12 << 0x10 << 0xb3 << 0xc7 << "0xc7"
                                         << "2"
                                         << "1000111"
                                         << "11000111"
                                         << "01111111";
    QTest::newRow("PGain 2") << 4 << 0 << 12 << 0x10 << 0x33 << 0x47 << "0x47"
                             << "2"
                             << "1000111"
                             << "01000111"
                             << "01111111";
    // The first option has the code 4 and not 0, hence 0x80 | 0x04 = 0x84.
    QTest::newRow("first duty option") << 4 << 2 << 0 << 0x12 << 0x80 << 0x84 << "0x84"
                                       << "400"
                                       << "0000100"
                                       << "10000100"
                                       << "01111111";
    // Option 31 fills the five low bits, and the upper three of 0xe0 remain: 0xff.
    QTest::newRow("dead time 0.1") << 1 << 2 << 31 << 0x02 << 0xe0 << 0xff << "0xff"
                                   << "0.1"
                                   << "11111"
                                   << "11111111"
                                   << "00011111";
    // MRRST reads 0 whatever was written, so the row follows the read-back;
    // Register Bits keep the value that was written.
    QTest::newRow("Protection LATCH") << 5 << 1 << 1 << 0x32 << 0x00 << 0xff << "0x0"
                                      << "Watchdog Timer"
                                      << "00000000"
                                      << "11111111"
                                      << "11111111";
    // The neighbour in bit 0 is already set and must survive: 0x01 | 0x02 = 0x03.
    QTest::newRow("Margin Read") << 5 << 2 << 1 << 0x33 << 0x01 << 0x03 << "0x3"
                                 << "Margin Read"
                                 << "1"
                                 << "00000011"
                                 << "00000010";
}

// A choice reads the register, merges the field, writes it with the write
// flag and reads it back.
void TestQM5360::choosingAnOptionWritesTheField()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, option);
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(int, written);
    QFETCH(QString, cell);
    QFETCH(QString, shown);
    QFETCH(QString, fieldBits);
    QFETCH(QString, registerBits);
    QFETCH(QString, highlight);
    Rig rig;
    rig.chip->setRegisterValue(quint8(address), quint8(before));
    // The latched fault is a probe: a write to MRRST has to clear it, and a write to another
    // register has to leave it standing.
    rig.chip->latchFaults(0x02, 0x00);
    const QVector<QTableWidget *> tables {rig.w->tableWidget_5, rig.w->tableWidget_6,
                                          rig.w->tableWidget_7, rig.w->tableWidget_8,
                                          rig.w->tableWidget_9, rig.w->tableWidget_10};
    QTableWidget *t = tables[table];
    // The combo box is operated as a user would, so its tab is brought to the front and the window
    // exposed first.
    rig.w->tabWidget_3->setCurrentIndex(table);
    rig.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.w));
    rig.board->clearLog();
    choose(rig.fields()->comboBox(t, row), option);

    // Five frames: two to fetch the current value, one to write the merged value and two to read
    // it back. The chip's present content is the base of the merge, not the text in the Data cell,
    // which still shows 0x00.
    QCOMPARE(rig.board->received(),
             readFrame(address) + readFrame(address) + writeFrame(address, written)
                 + readFrame(address) + readFrame(address));
    // The part of the descriptor before the bracket is the register's name, MRCONF1 for
    // MRCONF1[7:6]. It leads from the bit-field row to the matching Data cell.
    const auto location = rig.w->registers()->findRegister(cellText(t, row, 2).section('[', 0, 0));
    QVERIFY(location);
    QCOMPARE(Rig::data(location.table, location.row), cell);
    QCOMPARE(rig.fields()->comboBox(t, row)->currentText(), shown);
    QCOMPARE(Rig::cells(rig.fields()->fieldBits(t, row)), fieldBits);
    BitStrip *bits = rig.fields()->registerBits(t, row);
    QCOMPARE(Rig::cells(bits), registerBits);
    // Position 0 of the strip and of the highlight text is bit 7. Cells of the field are checked
    // for red bold text, the remaining ones for their background colour.
    for (int j = 0; j < 8; ++j) {
        if (highlight[j] == '1') {
            QCOMPARE(bits->cellForeground(j), QColor(255, 0, 0));
            QVERIFY(bits->cellFont(j).bold());
            QCOMPARE(bits->cellFont(j).pointSize(), 10);
            QCOMPARE(bits->cellFont(j).family(), QStringLiteral("Arial"));
        } else {
            QCOMPARE(bits->cellBackground(j), QColor(100, 100, 150));
        }
    }
    // What was written to MRRST cannot be read from the chip, so its effect is checked instead.
    if (address == 0x32) {
        QVERIFY(!(rig.chip->status() & sim::Qm5360Model::LATCH));
    } else {
        QCOMPARE(int(rig.chip->registerValue(quint8(address))), written);
        QVERIFY(rig.chip->status() & sim::Qm5360Model::LATCH);
    }
}

// How a register value finds its option. The MRRST rows are typed because a read of that register
// returns 0 and could not bring in another value.
void TestQM5360::registerValuesShowInTheRows_data()
{
    QTest::addColumn<bool>("typed"); // typed into the Data cell, else read from the chip
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fieldBits");
    QTest::addColumn<QString>("registerBits");
    // Code 2 lies below the list's first code 4. The combo box then selects nothing, index -1,
    // while the strips still show the real bits.
    QTest::newRow("duty code below the list") << false << 0x12 << 0x02 << 4 << 2 << -1 << "0000010"
                                              << "00000010";
    // The last of the 92 options has the code 91 + 4 = 95, or 0x5f, so 0x7f is beyond the list and
    // again gives -1.
    QTest::newRow("duty code above the list") << false << 0x12 << 0x7f << 4 << 2 << -1 << "1111111"
                                              << "01111111";
    // 0x05 is the code of neither option, yet the row settles on option 0. The field strip then
    // shows that option's bits and the register strip the value itself.
    QTest::newRow("MRRST 0x05") << true << 0x32 << 0x05 << 5 << 1 << 0 << "00000000"
                                << "00000101";
    QTest::newRow("MRRST 0xff") << true << 0x32 << 0xff << 5 << 1 << 1 << "11111111"
                                << "11111111";
    // Bit 7 is not part of the field: 0xc7 & 0x7f = 0x47, the code of option 12.
    QTest::newRow("gain code") << false << 0x11 << 0xc7 << 4 << 1 << 12 << "1000111"
                               << "11000111";
    // No gain has that code: the row stays as it was.
    QTest::newRow("no gain code") << false << 0x10 << 0x7f << 4 << 0 << 0 << ""
                                  << "";
    // 0xe0 shifted down by 5 is 7. Options 0, 6 and 7 share one text, so the index is what is
    // compared.
    QTest::newRow("speed ramp") << false << 0x0c << 0xe0 << 3 << 6 << 7 << "111"
                                << "11100000";
    // A field as wide as its register uses the value as index: 0xff is option 255.
    QTest::newRow("wide field") << false << 0x04 << 0xff << 1 << 5 << 255 << "11111111"
                                << "11111111";
}

void TestQM5360::registerValuesShowInTheRows()
{
    QFETCH(bool, typed);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, index);
    QFETCH(QString, fieldBits);
    QFETCH(QString, registerBits);
    Rig rig;
    const QVector<QTableWidget *> tables {rig.w->tableWidget_5, rig.w->tableWidget_6,
                                          rig.w->tableWidget_7, rig.w->tableWidget_8,
                                          rig.w->tableWidget_9, rig.w->tableWidget_10};
    QTableWidget *t = tables[table];
    const auto location = rig.w->registers()->findRegister(cellText(t, row, 2).section('[', 0, 0));
    QVERIFY(location);
    rig.chip->setRegisterValue(quint8(address), quint8(value));
    rig.board->clearLog();
    if (typed)
        Rig::type(location.table, location.row, hex(value));
    else
        rig.w->registers()->readButton(location.table, location.row)->click();
    // Typing changes the view only and sends nothing; a read costs its two frames. Either way the
    // rows are refreshed through the Data cell.
    QCOMPARE(rig.board->received(), typed ? QByteArray() : readFrame(address) + readFrame(address));
    QCOMPARE(rig.fields()->comboBox(t, row)->currentIndex(), index);
    QCOMPARE(Rig::cells(rig.fields()->fieldBits(t, row)), fieldBits);
    QCOMPARE(Rig::cells(rig.fields()->registerBits(t, row)), registerBits);
}

// The user's text stays as typed, the MRCONF0 rows follow it, nothing is sent.
void TestQM5360::typingIntoADataCellRefreshesAtOnce()
{
    Rig rig;
    rig.board->clearLog();
    // Written without 0x on purpose: the text is taken as hexadecimal, 0x1f, and is not rewritten
    // into the window's own form.
    Rig::type(rig.mrconf(), 0, QStringLiteral("1f"));
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(Rig::data(rig.mrconf(), 0), QStringLiteral("1f"));
    QStringList shown;
    // Rows 0 to 7 are the eight one-bit fields of MRCONF0, so their register strips show the same
    // byte.
    for (int row = 0; row < 8; ++row) {
        shown << rig.fields()->comboBox(rig.w->tableWidget_5, row)->currentText();
        QCOMPARE(Rig::cells(rig.fields()->registerBits(rig.w->tableWidget_5, row)),
                 QStringLiteral("00011111"));
    }
    QCOMPARE(shown,
             QStringList({"Forward", "BEMF Detect", "Enabled", "9.25KHz-18.5KHz", "5V", "Enabled",
                          "Normal+(1/2)", "Direct_PWMIN"}));
    // MRCONF1's rows are untouched.
    QCOMPARE(Rig::cells(rig.fields()->registerBits(rig.w->tableWidget_5, 8)), QString());
}

// Reads the whole chip with one click and checks frames, console text and cells. The expected
// texts are built in the same loop as the frames, so both follow the one order of
// tableAddresses().
void TestQM5360::readAllOrder()
{
    Rig rig;
    const QVector<int> addresses = tableAddresses();
    for (int a : addresses) {
        // Gives the configuration registers distinct values, 0x40 for address 0x00 up to 0x5a for
        // 0x1A, so that a swapped pair would show. The registers from 0x20 on keep what the chip
        // model itself reports.
        if (a <= 0x1A)
            rig.chip->setRegisterValue(quint8(a), quint8(0x40 + a));
    }
    rig.chip->setConditions(0xa5, 0x42);
    rig.board->clearLog();
    StdoutCapture out;
    rig.w->pushButton->click();
    const QString printed = console(out);

    QByteArray frames;
    QString expected
        = QStringLiteral("\n******************** Read All Registers ********************\n\n");
    // Asks the chip model directly and is called after the click, so it gives what the chip holds
    // and not what the window made of it.
    const auto value = [&rig](int a) {
        return int(rig.chip->registerValue(quint8(a)));
    };
    for (int a : addresses) {
        frames += readFrame(a) + readFrame(a);
        expected += QStringLiteral("Address: %1 \tData Read: %2\n").arg(hex(a), hex(value(a)));
    }
    expected += QStringLiteral("\n") + QString(60, '*') + QStringLiteral("\n\n");
    // After the closing line of stars the two diagnostic registers are read once more. With them
    // the click sends (31 + 2) * 2 = 66 frames.
    for (int a : {0x34, 0x35}) {
        frames += readFrame(a) + readFrame(a);
        expected += QStringLiteral("Address: %1 \tData Read: %2\n").arg(hex(a), hex(value(a)));
    }
    QCOMPARE(rig.board->received(), frames);
    QCOMPARE(printed, expected);

    QStringList cells;
    for (int a : addresses)
        cells << hex(value(a));
    QCOMPARE(dataTexts(rig), cells);
    QCOMPARE(Rig::data(rig.diags(), 0), QStringLiteral("0x53"));
    QCOMPARE(Rig::data(rig.diags(), 1), QStringLiteral("0x60"));
    // The second reading fills the diagnostic tables, bit 7 in the top row: 0xa5 reads 10100101
    // downwards.
    QCOMPARE(Rig::cells(rig.w->tableWidget_12), QStringLiteral("10100101"));
    QCOMPARE(Rig::cells(rig.w->tableWidget_13), QStringLiteral("01000010"));
}

// Fills the Data cells by typing, writes them all with one click and expects write, read, read for
// each of 13 + 11 + 2 = 26 registers. The read-only rows and MRODL are left out of the list.
void TestQM5360::writeAllOrder()
{
    Rig rig;
    QByteArray frames;
    QString expected
        = QStringLiteral("\n******************** Write All Registers ********************\n\n");
    QVector<QPair<QTableWidget *, int>> rows;
    for (int r = 0; r < 13; ++r)
        rows << qMakePair(rig.mrconf(), r);
    for (int r = 0; r < 11; ++r)
        rows << qMakePair(rig.mrspct(), r);
    rows << qMakePair(rig.diags(), 3) << qMakePair(rig.diags(), 4);
    for (const auto &row : rows) {
        const int address = cellText(row.first, row.second, 0).toInt(nullptr, 16);
        // 0x80 + address makes the values distinct, 0x9a for 0x1A. MRRST gets 0 because it reads
        // back 0 whatever was written, and the expected console text uses the same value for both
        // lines. MRORB gets 0x02, which stays within its two one-bit fields.
        const int value = address == 0x32 ? 0 : address == 0x33 ? 0x02 : 0x80 + address;
        Rig::type(row.first, row.second, hex(value));
        frames += writeFrame(address, value) + readFrame(address) + readFrame(address);
        expected += QStringLiteral("Address: %1 \tData Written: %2\n")
                        .arg(hex(address | 0x80), hex(value))
            + QStringLiteral("Address: %1 \tData Read: %2\n").arg(hex(address), hex(value));
    }
    expected += QStringLiteral("\n") + QString(60, '*') + QStringLiteral("\n\n");
    // MRODL would start the OTP download: write all leaves it alone.
    Rig::type(rig.diags(), 2, QStringLiteral("0x01"));
    // Comes after the typing, so the log holds the frames of the click alone.
    rig.board->clearLog();
    StdoutCapture out;
    rig.w->pushButton_2->click();
    QCOMPARE(console(out), expected);
    QCOMPARE(rig.board->received(), frames);
    QCOMPARE(rig.chip->otpDownloads(), 0);
    QCOMPARE(rig.chip->registerValue(0x1a), quint8(0x9a));
    // The 0 written to MRRST is the Watchdog Timer option, and the chip model counts it as one
    // reset.
    QCOMPARE(rig.chip->watchdogResets(), 1);
    QCOMPARE(Rig::data(rig.diags(), 2), QStringLiteral("0x01"));
}

// Present conditions and latched faults are given separately; the register shows both together, so
// 0x02 present and 0x40 latched read as 01000010.
void TestQM5360::diagnosticsDecode_data()
{
    QTest::addColumn<int>("present0");
    QTest::addColumn<int>("present1");
    QTest::addColumn<int>("latched0");
    QTest::addColumn<int>("latched1");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("diag0");
    QTest::addColumn<QString>("diag1");
    QTest::newRow("no faults") << 0 << 0 << 0 << 0 << false << "00000000"
                               << "00000000";
    QTest::newRow("present faults") << 0x81 << 0x01 << 0 << 0 << false << "10000001"
                                    << "00000001";
    QTest::newRow("latched and present") << 0x02 << 0 << 0x40 << 0x04 << false << "01000010"
                                         << "00000100";
    // 0x20 is bit 5 of MRDIAG1, the row captioned Reserved Bit, which reads 0 even when the
    // condition is set.
    QTest::newRow("reserved bit reads 0") << 0 << 0x20 << 0 << 0 << false << "00000000"
                                          << "00000000";
    QTest::newRow("speed feedback while running") << 0 << 0 << 0 << 0 << true << "00000000"
                                                  << "00010000";
}

void TestQM5360::diagnosticsDecode()
{
    QFETCH(int, present0);
    QFETCH(int, present1);
    QFETCH(int, latched0);
    QFETCH(int, latched1);
    QFETCH(bool, running);
    QFETCH(QString, diag0);
    QFETCH(QString, diag1);
    Rig rig;
    // EN and PWM together set the model's motor running, which raises the speed feedback bit. This
    // happens before the log is cleared, so its commands do not count.
    if (running) {
        rig.w->checkBox_2->click();
        rig.w->checkBox->click();
    }
    rig.chip->setConditions(quint8(present0), quint8(present1));
    rig.chip->latchFaults(quint8(latched0), quint8(latched1));
    rig.board->clearLog();
    rig.w->pushButton_8->click();
    // The R button reads the two diagnostic registers and nothing else: two frames each.
    QCOMPARE(rig.board->received(),
             readFrame(0x34) + readFrame(0x34) + readFrame(0x35) + readFrame(0x35));
    QCOMPARE(Rig::cells(rig.w->tableWidget_12), diag0);
    QCOMPARE(Rig::cells(rig.w->tableWidget_13), diag1);
    for (QTableWidget *table : {rig.w->tableWidget_12, rig.w->tableWidget_13}) {
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(table->item(r, 0)->flags(), Qt::ItemIsEnabled);
            QCOMPARE(table->item(r, 0)->textAlignment(), int(Qt::AlignCenter));
        }
    }
}

// The Data cell holds what the user means to write; the chip's bank what was
// last read, written or loaded.
void TestQM5360::bankKeepsWhatWasReadWrittenOrLoaded()
{
    Rig rig;
    // A reference and not a copy, so the later comparisons see what the accesses have changed in
    // the meantime.
    const chips::Bank &bank = *rig.w->registers()->bank();
    const int mrconf1 = rig.w->registers()->chip()->indexOf(QStringLiteral("MRCONF1"));
    // Before the first access the bank holds no value at all, although the cell already shows
    // 0x00.
    QCOMPARE(bank.value(mrconf1), std::nullopt);
    rig.chip->setRegisterValue(0x01, 0x5a);
    rig.w->registers()->readButton(rig.mrconf(), 1)->click();
    QCOMPARE(bank.value(mrconf1), std::optional<quint32>(0x5a));

    Rig::type(rig.mrconf(), 1, QStringLiteral("0x33"));
    QCOMPARE(bank.value(mrconf1), std::optional<quint32>(0x5a));
    // Makes the value read back differ from the one written: 0x33 with bit 0 held at 0 becomes
    // 0x32. Otherwise the bank could not show which of the two it took.
    rig.chip->setStuckBits(0x01, 0x01);
    rig.w->registers()->writeButton(rig.mrconf(), 1)->click();
    // The read-back came last: the chip holds bit 0 at 0.
    QCOMPARE(bank.value(mrconf1), std::optional<quint32>(0x32));
    QCOMPARE(Rig::data(rig.mrconf(), 1), QStringLiteral("0x32"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("values.csv");
    const registerfilechecks::Layout layout {registerfiles::Form::TwoColumn, 31, {}, {}};
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(registerfilechecks::goodFile(layout));
    // Closed before the load, so that the content is flushed to disk when the window opens the
    // file.
    file.close();
    rig.board->clearLog();
    // The answer must be queued before the click, because the file dialog is asked during it.
    filedialogs::presetAnswers({path});
    rig.w->pushButton_3->click();
    QCOMPARE(rig.board->received(), QByteArray());
    // The good file gives register i the value i + 1, so the bank must now hold 1 to 31 in list
    // order. The load reached the bank without a frame to the chip.
    for (int i = 0; i < 31; ++i)
        QCOMPARE(bank.value(i), std::optional<quint32>(i + 1));
}

void TestQM5360::registerFileLoadsInTheOtherRevision_data()
{
    QTest::addColumn<Revision>("from");
    QTest::addColumn<Revision>("to");
    QTest::newRow("v2.0 to v1.0") << Revision::V2_0 << Revision::V1_0;
    QTest::newRow("v1.0 to v2.0") << Revision::V1_0 << Revision::V2_0;
}

// Saves in one revision, loads in the other and saves again: the file carries addresses and values
// but nothing of the board revision, so both files must be equal byte for byte.
void TestQM5360::registerFileLoadsInTheOtherRevision()
{
    QFETCH(Revision, from);
    QFETCH(Revision, to);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dir.filePath("saved.csv");
    const QString again = dir.filePath("again.csv");
    QStringList texts;
    {
        // The first rig lives in a block of its own, so its window and board are gone before the
        // second rig is made.
        Rig rig(from);
        for (int a : tableAddresses()) {
            // Distinct values again: 3 * a + 1 gives 0x1 for address 0x00, 0x4 for 0x01 and 0x4f
            // for 0x1A, which fits a byte.
            if (a <= 0x1A)
                rig.chip->setRegisterValue(quint8(a), quint8(3 * a + 1));
        }
        rig.chip->setConditions(0x11, 0x01);
        rig.w->pushButton->click();
        texts = dataTexts(rig);
        filedialogs::presetAnswers({saved});
        rig.w->pushButton_4->click();
    }
    const QList<QByteArray> lines = fileBytes(saved).split('\n');
    // One header and 31 registers make 32 lines. Splitting at the final line end leaves one empty
    // part more, hence 33.
    QCOMPARE(lines.size(), 33); // 32 lines ended by CR LF
    QCOMPARE(lines[0], QByteArray("Address,Data\r"));
    QCOMPARE(lines[1], QByteArray("0x00,0x1\r"));
    QCOMPARE(lines[25], QByteArray("0x20,0x53\r"));

    Rig rig(to);
    rig.board->clearLog();
    filedialogs::presetAnswers({saved});
    rig.w->pushButton_3->click();
    QCOMPARE(rig.board->received(), QByteArray());
    QCOMPARE(dataTexts(rig), texts);
    // The loaded values reached the bit-field rows: MRCONF1 is 0x4.
    QCOMPARE(rig.fields()->comboBox(rig.w->tableWidget_5, 9)->currentText(), QStringLiteral("25%"));
    QCOMPARE(rig.fields()->comboBox(rig.w->tableWidget_5, 11)->currentText(),
             QStringLiteral("Drive"));
    filedialogs::presetAnswers({again});
    rig.w->pushButton_4->click();
    QCOMPARE(fileBytes(again), fileBytes(saved));
}

// The bytes of a click on each check box. PWM goes to pin 9 on v2.0 and pin 3 on v1.0, EN to pin 6
// and pin 2. Switching PWM on also sends the frequency and duty texts, here the defaults 1000 and
// 25.
void TestQM5360::pwmAndEnable_data()
{
    QTest::addColumn<Revision>("revision");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("v2.0 Direct PWMIN on")
        << Revision::V2_0 << "checkBox" << true << QByteArray("K9\n1000\n25\n1\n");
    QTest::newRow("v2.0 Direct PWMIN off")
        << Revision::V2_0 << "checkBox" << false << QByteArray("G9\n0\n1\n");
    QTest::newRow("v2.0 EN on") << Revision::V2_0 << "checkBox_2" << true
                                << QByteArray("G6\n1\n1\n");
    QTest::newRow("v2.0 EN off") << Revision::V2_0 << "checkBox_2" << false
                                 << QByteArray("G6\n0\n1\n");
    QTest::newRow("v1.0 Direct PWMIN on")
        << Revision::V1_0 << "checkBox" << true << QByteArray("K3\n1000\n25\n1\n");
    QTest::newRow("v1.0 Direct PWMIN off")
        << Revision::V1_0 << "checkBox" << false << QByteArray("G3\n0\n1\n");
    QTest::newRow("v1.0 EN on") << Revision::V1_0 << "checkBox_2" << true
                                << QByteArray("G2\n1\n1\n");
    QTest::newRow("v1.0 EN off") << Revision::V1_0 << "checkBox_2" << false
                                 << QByteArray("G2\n0\n1\n");
}

void TestQM5360::pwmAndEnable()
{
    QFETCH(Revision, revision);
    QFETCH(QString, box);
    QFETCH(bool, check);
    QFETCH(QByteArray, sent);
    Rig rig(revision);
    auto *checkBox = rig.w->findChild<QCheckBox *>(box);
    // The boxes start unchecked, so the off cases need one click beforehand, whose bytes are then
    // cleared from the log.
    if (!check)
        checkBox->click();
    rig.board->clearLog();
    checkBox->click();
    QCOMPARE(checkBox->isChecked(), check);
    QCOMPARE(rig.board->received(), sent);
    // The chip sees it on the pins of its revision.
    const sim::PinState pwm = rig.firmware()->pin(rig.w->pins().PWM);
    // When PWM is switched off the pin must also be low, not stay at whatever level the last
    // period left. EN is judged by the chip instead: enabled without PWM its motor is Idle,
    // otherwise Disabled.
    if (box == "checkBox") {
        QCOMPARE(pwm.pwmRunning, check);
        QVERIFY(check || !pwm.level);
    } else {
        QCOMPARE(rig.chip->motorState(),
                 check ? sim::Qm5360Model::Idle : sim::Qm5360Model::Disabled);
    }
}

// Edits reach the board only while Direct PWMIN is on; in the off rows the expected bytes are
// empty. One changed field sends both, the other with its default.
void TestQM5360::editingFrequencyOrDuty_data()
{
    QTest::addColumn<Revision>("revision");
    QTest::addColumn<bool>("pwmOn");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("frequency, PWM off") << Revision::V2_0 << false << "lineEdit"
                                        << "2000" << QByteArray();
    QTest::newRow("duty, PWM off") << Revision::V2_0 << false << "lineEdit_2"
                                   << "60" << QByteArray();
    QTest::newRow("frequency") << Revision::V2_0 << true << "lineEdit"
                               << "2000" << QByteArray("K9\n2000\n25\n1\n");
    QTest::newRow("duty") << Revision::V2_0 << true << "lineEdit_2"
                          << "60" << QByteArray("K9\n1000\n60\n1\n");
    QTest::newRow("goes as typed") << Revision::V2_0 << true << "lineEdit"
                                   << "2k" << QByteArray("K9\n2k\n25\n1\n");
    QTest::newRow("v1.0 frequency") << Revision::V1_0 << true << "lineEdit"
                                    << "18000" << QByteArray("K3\n18000\n25\n1\n");
}

void TestQM5360::editingFrequencyOrDuty()
{
    QFETCH(Revision, revision);
    QFETCH(bool, pwmOn);
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    Rig rig(revision);
    // Starting the PWM sends a command of its own, so it is done before the log is cleared.
    if (pwmOn)
        rig.w->checkBox->click();
    rig.board->clearLog();
    typeInto(rig.w->findChild<QLineEdit *>(edit), typed);
    QCOMPARE(rig.board->received(), sent);
}

void TestQM5360::otpButtonsDoNothing()
{
    Rig rig;
    rig.board->clearLog();
    StdoutCapture out;
    for (QPushButton *button : {rig.w->pushButton_5, rig.w->pushButton_6, rig.w->pushButton_7}) {
        button->click();
        // Neither a dialog nor a message box may be left open by the click.
        QVERIFY(!QApplication::activeModalWidget());
    }
    QCOMPARE(console(out), QString());
    QCOMPARE(rig.board->received(), QByteArray());
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 3; ++c)
            QVERIFY(!rig.w->tableWidget_4->item(r, c));
    }
}

// Without a board every control still works; nothing changes where a
// reply was due.
void TestQM5360::dummyModeWindowWorks()
{
    // No board is added to the bench, so the window finds none and falls back to dummy mode.
    Bench bench;
    QPointer<QM5360_top> w = new QM5360_top(Revision::V1_0);
    QVERIFY(w->port->Dummy_Mode());
    QCOMPARE(w->windowTitle(), QStringLiteral("QM5360_EVB_v1_0 and Older"));
    w->checkBox_2->click();
    w->checkBox->click();
    w->pushButton->click();
    QCOMPARE(Rig::data(w->tableWidget, 0), QStringLiteral("0x00"));
    // The value row of GSDAT gets its items with the first status byte. After a Read All without
    // replies they must still be missing.
    QVERIFY(!w->tableWidget_11->item(1, 0));
    // Index 1 is the Tachometer page, and selecting it starts the timer. Change_RPM() is then
    // called directly, so the test need not wait for a tick.
    w->tabWidget->setCurrentIndex(1);
    QVERIFY(w->Timer->isActive());
    w->Change_RPM();
    QCOMPARE(w->lineEdit_4->text(), QStringLiteral("0"));
    w->close();
    // Closing deletes the window through the event loop, so the pointer turns null a little later
    // and has to be waited for.
    QTRY_VERIFY(w.isNull());
}

void TestQM5360::exitReleasesThePort()
{
    Rig rig;
    rig.w->show();
    rig.w->tabWidget->setCurrentIndex(1);
    // Taken before Exit. The pointer stays valid for the check after the trigger, because the
    // window is deleted only when events run again in the waiting line.
    QTimer *timer = rig.w->Timer;
    QVERIFY(timer->isActive());
    rig.w->actionExit->trigger();
    // Checked straight after the trigger: the timer must stop at once and not merely end with the
    // window.
    QVERIFY(!timer->isActive());
    QTRY_VERIFY(rig.w.isNull());
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

void TestQM5360::destroyingWithAFocusedFieldSendsNothing_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("frequency, deleted") << "lineEdit" << false;
    QTest::newRow("duty, deleted") << "lineEdit_2" << false;
    QTest::newRow("duty, closed") << "lineEdit_2" << true;
}

// The focused field loses its focus while the window is being destroyed;
// its editingFinished must not run the PWM handler of a window half gone.
void TestQM5360::destroyingWithAFocusedFieldSendsNothing()
{
    QFETCH(QString, edit);
    QFETCH(bool, closeFirst);
    Rig rig;
    // PWM has to be on, because with it off an edit sends nothing anyway and the test would prove
    // nothing.
    rig.w->checkBox->click();
    QVERIFY(focusInActiveWindow(rig.w, rig.w->findChild<QLineEdit *>(edit)));
    rig.board->clearLog();
    // Two ways to the same end: close() leads to a deferred deletion, delete destroys the window
    // on the spot. The wait below covers both.
    if (closeFirst)
        QVERIFY(rig.w->close());
    else
        delete rig.w.data();
    QTRY_VERIFY(rig.w.isNull());
    QCOMPARE(rig.board->commandTexts(), QStringList());
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

// PWM and EN on, then File > Connect: the interface board restarts when its
// port opens (a fresh board on the same port) and gets its pin, SPI and FG
// set-up again; PWM and EN show off, and the register tables keep the
// chip's values, which did not restart.
void TestQM5360::fileConnectPutsPinsAndBoardBackToStartUp()
{
    Rig rig;
    // Nothing but the start-up has been sent so far, so this is the reference for the bytes of the
    // second connect.
    const QByteArray startUp = rig.board->received();
    rig.w->pushButton->click();
    const QStringList registers = dataTexts(rig);
    rig.w->checkBox->click();
    rig.w->checkBox_2->click();
    // Changes the frequency so that its return to the default can be seen further down.
    typeInto(rig.w->lineEdit, QStringLiteral("2000"));

    auto restarted = rig.bench.addBoard();
    rig.w->actionConnect->trigger();
    // Equality with the first start-up also rules out a PWM or EN command left over from before
    // the reconnect.
    QCOMPARE(restarted->received(), startUp);
    QVERIFY(!rig.w->checkBox->isChecked());
    QVERIFY(!rig.w->checkBox_2->isChecked());
    QCOMPARE(rig.w->lineEdit->text(), QStringLiteral("1000"));
    QCOMPARE(rig.w->lineEdit_2->text(), QStringLiteral("25"));
    QCOMPARE(dataTexts(rig), registers);
    // The PWM pin must be configured again on the restarted board and stand idle.
    const sim::PinState pwm = restarted->firmware<sim::InterfaceFirmware>()->pin(rig.w->pins().PWM);
    QVERIFY(pwm.mode == sim::PinMode::Output && !pwm.pwmRunning);
}

// The numbers 1 and 14 are positions in the register list counted from 0: MRSPCT1 follows the 13
// MRCONF registers and MRSPCT0, so it stands at 13 + 1 = 14.
void TestQM5360::loadRefusesBadFiles_data()
{
    registerfilechecks::addBadFiles(
        {registerfiles::Form::TwoColumn, 31, {1, "MRCONF1", 8}, {14, "MRSPCT1", 8}});
}

void TestQM5360::loadRefusesBadFiles()
{
    for (Revision revision : {Revision::V1_0, Revision::V2_0}) {
        Rig rig(revision);
        registerfilechecks::checkRefused(rig.w->pushButton_3,
                                         {rig.mrconf(), rig.mrspct(), rig.diags()}, *rig.board);
        // A failed check inside the helper returns from the helper alone, so the loop has to ask
        // for the result. It stops here and adds which revision's window failed.
        if (QTest::currentTestFailed())
            QFAIL(revision == Revision::V1_0 ? "in the v1.0 window" : "in the v2.0 window");
    }
}

// QTEST_MAIN supplies main() and the application object the widgets need. The moc output is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestQM5360)
#include "test_qm5360.moc"
