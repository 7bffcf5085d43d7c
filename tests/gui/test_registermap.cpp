/*
 * Exercises the register map that ties table rows to the registers of a chip: building rows and
 * buttons, single reads and writes, Read All and Write All, and saving and loading CSV files. Most
 * tests use RegMapRig, a window with three tables of three registers in front of a virtual board
 * that logs its commands; SingleTableFixture has one table of four registers and logs accesses
 * itself. A test types into cells or presets chip registers, presses a button or starts a
 * sequence, then compares log and cells. Answers to file dialogs and message boxes are arranged
 * before the call that opens them, because that call returns only after they are answered.
 */
#include "RegMap_Table_SPI.h"
#include "filedialogs.h"
#include "modalanswerer.h"
#include "regmaprig.h"
#include "replywatch.h"
#include "stdoutcapture.h"
#include "testfiles.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Gives an empty string if the file cannot be opened, which matches none of the expected texts.
// The file is read without text translation, so comparisons see the carriage returns.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The nine Data texts in one fixed order: conf, spd, diag, rows 0 to 2 of each. Index 6 is thus
// diag's first row; the cell lists of the load tests use the same order.
QStringList dataTexts(RegMapFixture &w)
{
    QStringList texts;
    for (QTableWidget *table : {w.conf, w.spd, w.diag}) {
        for (int row = 0; row < 3; ++row)
            texts << RegMapRig::data(table, row);
    }
    return texts;
}

// Every Data cell holds its row number plus one.
void typeRowNumbers(RegMapFixture &w)
{
    for (QTableWidget *table : {w.conf, w.spd, w.diag}) {
        for (int row = 0; row < 3; ++row)
            RegMapRig::type(table, row, QStringLiteral("%1").arg(row + 1));
    }
}

QString banner(const QString &title)
{
    return QStringLiteral("\n******************** %1 ********************\n\n").arg(title);
}

// Ends the output of both sequences. What the hook after Read All prints comes behind it.
const QString kClosing = QStringLiteral("\n") + QString(60, '*') + QStringLiteral("\n\n");

} // namespace

// Each test builds the tables it needs, so cells start at 0x00 and nothing typed or written
// carries over to the next test.
class TestRegisterMap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void registerTablesAreBuiltFromTheirLists();
    void singleTableButtonsFollowTheAccess();
    void buttonFactoryHandlerFindsItsRowAndTable();

    void readPutsTheValueIntoANewItemAtOnce();
    void writeLeavesTheValueReadBack();
    void silentBoardEndsTheSequenceAndTheRowWrite();
    void dataTextIsReadAsHexadecimal_data();
    void dataTextIsReadAsHexadecimal();
    void valuesTheRegisterCannotHoldAreNeverSent_data();
    void valuesTheRegisterCannotHoldAreNeverSent();
    void twoByteRegistersHoldSixteenBits();
    void adoptedTableTakesItsByteCountFromTheWindow();

    void readAllFollowsItsOrderBetweenBanners();
    void writeAllFollowsItsOrderBetweenBanners();
    void writeAllNamesTheRowsItDidNotWrite();
    void readAllWithASilentBoardTriesEveryRowAndKeepsEveryCell();
    void withoutAnOrderEveryButtonIsPressed();

    void saveWritesTheCellsAsShown();
    void saveThreeColumns();
    void failedSaveTellsTheUserAndKeepsTheOldFile_data();
    void failedSaveTellsTheUserAndKeepsTheOldFile();
    void cancelledDialogsChangeNothing();
    void loadGivesValuesOutByPosition_data();
    void loadGivesValuesOutByPosition();
    void loadThreeColumnsTakesTheThirdField();
    void savedFileLoadsBackTheSameCells();
};

void TestRegisterMap::initTestCase()
{
    installFastTiming();
}

// The layout the other tests rely on: column 0 is the address, 1 the name, 2 the data, 3 the read
// button, 4 the write button. The conf registers start at 0x00, spd at 0x10 and diag at 0x20, so
// row 1 of spd is 0x11.
void TestRegisterMap::registerTablesAreBuiltFromTheirLists()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    QCOMPARE(w.conf->rowCount(), 3);
    QCOMPARE(w.diag->rowCount(), 3);
    const QTableWidgetItem *address = w.spd->item(1, 0);
    QCOMPARE(address->text(), QStringLiteral("0x11"));
    // Enabled and nothing else, so a user can neither select nor edit the address; the name cell
    // is held to the same rule.
    QCOMPARE(address->flags(), Qt::ItemIsEnabled);
    QCOMPARE(address->textAlignment(), int(Qt::AlignCenter));
    const QTableWidgetItem *name = w.spd->item(1, 1);
    QCOMPARE(name->text(), QStringLiteral("SPD1"));
    QCOMPARE(name->flags(), Qt::ItemIsEnabled);
    QCOMPARE(name->textAlignment(), int(Qt::AlignCenter));
    const QTableWidgetItem *data = w.spd->item(1, 2);
    QCOMPARE(data->text(), QStringLiteral("0x00"));
    // A Data cell keeps the flags of a plain new item, which include editing.
    QCOMPARE(data->flags(), QTableWidgetItem().flags());
    QVERIFY(data->flags() & Qt::ItemIsEditable);
    QCOMPARE(data->textAlignment(), int(Qt::AlignCenter));

    for (int row = 0; row < 3; ++row) {
        QPushButton *read = w.registers->readButton(w.conf, row);
        QPushButton *write = w.registers->writeButton(w.conf, row);
        QVERIFY(read && write);
        QCOMPARE(read->objectName(), QString::number(row));
        QCOMPARE(write->objectName(), QString::number(row));
        QCOMPARE(read->text(), QStringLiteral("Read"));
        QCOMPARE(write->text(), QStringLiteral("Write"));
        // A table parents its cell widgets to its viewport, so the table is two steps up from a
        // button. Wrapping buttons in a container of their own would break this.
        QCOMPARE(read->parent()->parent(), w.conf);
    }
    // Read-only registers get no write button; the cell stays empty.
    QVERIFY(w.diag->cellWidget(0, 3));
    QVERIFY(!w.diag->cellWidget(0, 4));
    QVERIFY(w.diag->cellWidget(1, 4));
    QVERIFY(!w.diag->cellWidget(2, 4));
    // Filling the tables refreshed nothing and sent nothing.
    QVERIFY(rig.board->received().isEmpty());
}

void TestRegisterMap::singleTableButtonsFollowTheAccess()
{
    SingleTableFixture w;
    // An empty cell has no widget; the cast of null gives null and the caption becomes "-". This
    // lets one comparison check both the text and the absence of a button.
    auto caption = [&](int row, int column) {
        auto *button = qobject_cast<QPushButton *>(w.tableWidget->cellWidget(row, column));
        return button ? button->text() : QStringLiteral("-");
    };
    QCOMPARE(caption(0, 3), QStringLiteral("R")); // RW
    QCOMPARE(caption(0, 4), QStringLiteral("W"));
    QCOMPARE(caption(1, 3), QStringLiteral("R")); // R
    QCOMPARE(caption(1, 4), QStringLiteral("-"));
    QCOMPARE(caption(2, 3), QStringLiteral("-")); // W
    QCOMPARE(caption(2, 4), QStringLiteral("W"));
}

void TestRegisterMap::buttonFactoryHandlerFindsItsRowAndTable()
{
    QTableWidget table(4, 5);
    QTableWidget *foundTable = nullptr;
    int foundRow = -1;
    // The table here belongs to no register map. The handler is given nothing but the pressed
    // button and has to recover the row and the table from it.
    QPushButton *button = RegMap::Create_Button(&table, 2, 4, QStringLiteral("Read/Clear"), &table,
                                                [&](QPushButton *pressed) {
                                                    foundRow = RegMap::buttonRow(pressed);
                                                    foundTable = RegMap::buttonTable(pressed);
                                                });
    QCOMPARE(table.cellWidget(2, 4), button);
    QCOMPARE(button->objectName(), QStringLiteral("2"));
    QCOMPARE(button->text(), QStringLiteral("Read/Clear"));
    button->click();
    QCOMPARE(foundRow, 2);
    QCOMPARE(foundTable, &table);
}

void TestRegisterMap::readPutsTheValueIntoANewItemAtOnce()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    rig.chip->setReg(0x01, 0x3f);
    // Kept only to compare addresses. Putting a new item into a cell deletes the old one, so this
    // pointer must not be followed after the click.
    const QTableWidgetItem *before = w.conf->item(1, 2);
    QSignalSpy changed(w.conf, &QTableWidget::cellChanged);
    w.registers->readButton(w.conf, 1)->click();
    // One change, at row 1 and column 2: the value arrives in a single step, without an
    // intermediate text in the cell. No waiting is needed, as the click returns with the read
    // done.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first(), QVariantList({1, 2}));
    QCOMPARE(rig.board->commandTexts(), QStringList({"E 1 10 1 0"}));
    QVERIFY(w.conf->item(1, 2) != before);
    QCOMPARE(RegMapRig::data(w.conf, 1), QStringLiteral("0x3f"));
    QCOMPARE(w.conf->item(1, 2)->textAlignment(), int(Qt::AlignCenter));
}

void TestRegisterMap::writeLeavesTheValueReadBack()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // Bit 0 of this register does not take what is written: 5 is binary 101, and 100, so 4, is
    // read back. The cell must show the chip's value, not the typed one.
    rig.chip->fixBits(0x02, 0x01);
    RegMapRig::type(w.conf, 2, QStringLiteral("0x5"));
    w.registers->writeButton(w.conf, 2)->click();
    // The fourth number is the address, with 0x80 added for a write: 0x80 + 2 = 130. The last
    // number is the data, which is 0 in a read.
    QCOMPARE(rig.board->commandTexts(), QStringList({"E 1 10 130 5", "E 1 10 2 0"}));
    QCOMPARE(RegMapRig::data(w.conf, 2), QStringLiteral("0x4"));
}

// With the window's watch (a device window's frame makes it): Read All ends
// at the read that got no reply and skips its afterwards hook; a row's write
// the board did not answer gets no read-back; the next whole reply clears
// the message.
void TestRegisterMap::silentBoardEndsTheSequenceAndTheRowWrite()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    ReplyWatch::attach(&w, rig.link->traffic());
    // Two commands are still answered. CONF0 and CONF1 are read, and the third command, for CONF2,
    // gets no reply and ends the sequence.
    rig.board->setSilentAfter(2);
    {
        StdoutCapture quiet;
        w.registers->Read_All_Registers();
    }
    QCOMPARE(rig.board->commandTexts(), QStringList({"E 1 10 0 0", "E 1 10 1 0", "E 1 10 2 0"}));
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("No reply from the board at CONF2: Read All stopped."));
    // The hook after Read All must not run when the sequence stopped early, since the cells were
    // not all refreshed.
    QVERIFY(w.afterwards.isEmpty());

    rig.board->clearLog();
    RegMapRig::type(w.conf, 1, QStringLiteral("0x5"));
    w.registers->writeButton(w.conf, 1)->click();
    // Only the write, 0x80 + 1 = 129, goes out. An answered write would be followed by "E 1 10 1
    // 0".
    QCOMPARE(rig.board->commandTexts(), QStringList({"E 1 10 129 5"}));
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("No reply from the board at CONF1: Write stopped."));

    // One answered read is enough to clear the message; nothing else has to be reset.
    rig.board->setSilent(false);
    w.registers->readButton(w.conf, 0)->click();
    QCOMPARE(w.statusBar()->currentMessage(), QString());
}

void TestRegisterMap::dataTextIsReadAsHexadecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sent"); // -1: nothing is sent
    QTest::newRow("value text") << "0x1f" << 31;
    QTest::newRow("upper-case prefix and digits") << "0X1F" << 31;
    QTest::newRow("no prefix") << "1f" << 31;
    QTest::newRow("blanks around") << "  0x1f " << 31;
    // Ten digits, yet the value is 5: the value counts, not the length of the text.
    QTest::newRow("leading zeros") << "0x0000000005" << 5;
    QTest::newRow("zero") << "0x0" << 0;
    QTest::newRow("not hexadecimal") << "zz" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("prefix only") << "0x" << -1;
    QTest::newRow("blank inside") << "1 f" << -1;
    QTest::newRow("decimal point") << "1.5" << -1;
}

void TestRegisterMap::dataTextIsReadAsHexadecimal()
{
    QFETCH(QString, text);
    QFETCH(int, sent);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // The chip holds something other than any text typed here, so a read that did go out would be
    // seen in the cell.
    rig.chip->setReg(0x00, 0x42);
    RegMapRig::type(w.conf, 0, text);
    w.registers->writeButton(w.conf, 0)->click();
    if (sent < 0) {
        // Text that is no hexadecimal number blocks the read button as well, and the cell keeps
        // exactly what was typed. A number that is merely too large does not block a read, as the
        // next test shows.
        w.registers->readButton(w.conf, 0)->click();
        QVERIFY(rig.board->received().isEmpty());
        QCOMPARE(RegMapRig::data(w.conf, 0), text);
    } else {
        QCOMPARE(rig.board->commandTexts(),
                 QStringList({QStringLiteral("E 1 10 128 %1").arg(sent), "E 1 10 0 0"}));
        // The read-back replaces the typed text by the value's usual form: "0X1F" becomes 0x1f and
        // "0x0000000005" becomes 0x5.
        QCOMPARE(RegMapRig::data(w.conf, 0), protocol::valueText(quint32(sent)));
    }
}

void TestRegisterMap::valuesTheRegisterCannotHoldAreNeverSent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    QTest::newRow("nine bits") << "0x100"
                               << "does not fit the 8-bit register";
    QTest::newRow("all ones") << "1ff"
                              << "does not fit the 8-bit register";
    // More digits than 32 bits can hold must still count as too large, not as text that is no
    // number and not as a value cut to its low bits.
    QTest::newRow("beyond 32 bits") << "0x123456789"
                                    << "does not fit the 8-bit register";
    QTest::newRow("negative") << "-1"
                              << "is negative";
    QTest::newRow("negative with prefix") << "-0x5"
                                          << "is negative";
}

void TestRegisterMap::valuesTheRegisterCannotHoldAreNeverSent()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // Differs from every typed text, so the last step can tell a fresh read from a leftover.
    rig.chip->setReg(0x01, 0x21);

    RegMapRig::type(w.conf, 1, text);
    // This item is used only up to the refused write. Later checks fetch the cell again, because a
    // read puts a new item in its place.
    const QTableWidgetItem *cell = w.conf->item(1, 2);
    QVERIFY(cell->background().style() != Qt::NoBrush);
    QVERIFY2(cell->toolTip().contains(why), qPrintable(cell->toolTip()));
    QVERIFY(cell->toolTip().contains("CONF1"));

    // The refusal happens before anything is sent: no write, and no read-back either, which would
    // have replaced the text the user has to correct.
    w.registers->writeButton(w.conf, 1)->click();
    QVERIFY(rig.board->received().isEmpty());
    QCOMPARE(RegMapRig::data(w.conf, 1), text);
    const QString message = w.statusBar()->currentMessage();
    QVERIFY2(message.contains("CONF1") && message.contains(why), qPrintable(message));

    // The mark goes once the cell holds a value the register can hold.
    RegMapRig::type(w.conf, 1, QStringLiteral("0x10"));
    QCOMPARE(w.conf->item(1, 2)->background().style(), Qt::NoBrush);
    QVERIFY(w.conf->item(1, 2)->toolTip().isEmpty());

    // A read still reads, and replaces the cell.
    RegMapRig::type(w.conf, 1, text);
    w.registers->readButton(w.conf, 1)->click();
    QCOMPARE(rig.board->commandTexts(), QStringList({"E 1 10 1 0"}));
    QCOMPARE(RegMapRig::data(w.conf, 1), QStringLiteral("0x21"));
    QCOMPARE(w.conf->item(1, 2)->background().style(), Qt::NoBrush);
}

// Row 3 is register 0x21 with two bytes. The value 0x1a2 is 418, too large for 8 bits but fine for
// 16; 0x10000 is 65536, one more than 16 bits can hold.
void TestRegisterMap::twoByteRegistersHoldSixteenBits()
{
    SingleTableFixture w;
    QPushButton *write = w.registers->writeButton(w.tableWidget, 3);
    RegMapRig::type(w.tableWidget, 3, QStringLiteral("0x1a2"));
    write->click();
    QCOMPARE(w.log, QStringList({"W 0x21 0x1a2", "R 0x21"}));
    QCOMPARE(RegMapRig::data(w.tableWidget, 3), QStringLiteral("0x1a2"));
    w.log.clear();
    RegMapRig::type(w.tableWidget, 3, QStringLiteral("0x10000"));
    write->click();
    // The log was emptied before the second press, so even a single access would show.
    QVERIFY(w.log.isEmpty());
    QVERIFY(w.tableWidget->item(3, 2)->toolTip().contains("16-bit"));
}

void TestRegisterMap::adoptedTableTakesItsByteCountFromTheWindow()
{
    SingleTableFixture w;
    // A table the window fills itself, with the address in column 0, the byte count in column 1
    // and the data in column 2. No register file describes its row.
    QTableWidget free(1, 5);
    free.setItem(0, 0, new QTableWidgetItem("0x21"));
    free.setItem(0, 1, new QTableWidgetItem("2"));
    free.setItem(0, 2, new QTableWidgetItem("0x1a2"));
    RegisterMap::TableOptions options;
    // Tells the register map how wide a row's register is; no value means that the width is
    // unknown. The table is captured by reference and its cell read at each call, so a changed
    // count takes effect without adopting the table again.
    options.byteCount = [&free](int row) -> std::optional<int> {
        const auto bytes = protocol::parseHex(free.item(row, 1)->text());
        return bytes ? std::optional<int>(int(*bytes)) : std::nullopt;
    };
    w.registers->adoptTable(&free, options);
    QPushButton *write = RegMap::Create_Button(&free, 0, 4, "W", w.registers, &RegisterMap::Write);
    QStringList sent;
    // Replaces the fixture's own access by functions that log the byte count too. The read returns
    // 0x1a3 although 0x1a2 is written, which shows that the cell takes the value read back.
    w.registers->setTransport(
        [&](const RegisterMap::Access &a) -> std::optional<quint32> {
            sent << QStringLiteral("R %1 %2").arg(a.Address).arg(a.bytes);
            return 0x1a3;
        },
        [&](const RegisterMap::Access &a) {
            sent << QStringLiteral("W %1 %2 %3").arg(a.Address).arg(a.bytes).arg(a.Data);
            return true;
        });
    write->click();
    // In decimal, as arg() prints numbers: 33 is 0x21, 2 the byte count and 418 is 0x1a2.
    QCOMPARE(sent, QStringList({"W 33 2 418", "R 33 2"}));
    QCOMPARE(RegMapRig::data(&free, 0), QStringLiteral("0x1a3"));

    sent.clear();
    // With one byte the same 418 exceeds 255 and is refused. This also proves that the count is
    // asked for at each press, not once at adoption.
    free.item(0, 1)->setText("1");
    write->click();
    QVERIFY(sent.isEmpty());
    // "x" gives no byte count, and without a known width nothing may be sent.
    free.item(0, 1)->setText("x");
    write->click();
    QVERIFY(sent.isEmpty());
    // The free row is no register of the register files.
    QCOMPARE(w.registers->fileRows().size(), 4);
}

void TestRegisterMap::readAllFollowsItsOrderBetweenBanners()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // Each register holds its address plus 3, so a value put into the wrong row shows: 0x12 must
    // read 0x15.
    for (int address : {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22})
        rig.chip->setReg(address, quint8(address + 3));
    StdoutCapture capture;
    w.registers->Read_All_Registers();
    const QString out = capture.finish();

    QStringList frames;
    // Nine registers in table order, then 34 once more: the hook after the sequence reads 0x22
    // again.
    for (int address : {0, 1, 2, 16, 17, 18, 32, 33, 34, 34})
        frames << QStringLiteral("E 1 10 %1 0").arg(address);
    QCOMPARE(rig.board->commandTexts(), frames);
    QCOMPARE(dataTexts(w),
             QStringList({"0x3", "0x4", "0x5", "0x13", "0x14", "0x15", "0x23", "0x24", "0x25"}));

    QString expected = banner("Read All Registers");
    for (int address : {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22})
        expected += QStringLiteral("Address: %1 \tData Read: %2\n")
                        .arg(protocol::valueText(address), protocol::valueText(address + 3));
    // The hook runs after the closing line, so its own text and its extra read are printed behind
    // it.
    expected += kClosing + "after\nAddress: 0x22 \tData Read: 0x25\n";
    QCOMPARE(out, expected);
    QCOMPARE(w.afterwards, QStringList({"0x25"}));
}

void TestRegisterMap::writeAllFollowsItsOrderBetweenBanners()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    typeRowNumbers(w);
    StdoutCapture capture;
    w.registers->Write_All_Registers();
    const QString out = capture.finish();

    QStringList frames;
    // Each write is followed at once by its read-back, before the next register is touched.
    // Address 18 is written as 18 + 128 = 146 with the value 18 % 16 + 1 = 3.
    for (int address : {0, 1, 2, 16, 17, 18})
        frames << QStringLiteral("E 1 10 %1 %2").arg(address | 0x80).arg(address % 16 + 1)
               << QStringLiteral("E 1 10 %1 0").arg(address);
    // Of the diag table only row 1 is in the order: 0x21 is 33, written as 161 with the value 2.
    // That makes seven registers and 14 commands.
    frames << "E 1 10 161 2"
           << "E 1 10 33 0";
    QCOMPARE(rig.board->commandTexts(), frames);
    QVERIFY(out.startsWith(banner("Write All Registers")));
    QVERIFY(out.endsWith(kClosing));
    // Rows the order leaves out keep their text.
    QCOMPARE(RegMapRig::data(w.diag, 0), QStringLiteral("1"));
    QCOMPARE(RegMapRig::data(w.diag, 2), QStringLiteral("3"));
}

// A row whose register cannot hold its value is passed by; once the whole
// sequence is done, one box names every such row and why.
void TestRegisterMap::writeAllNamesTheRowsItDidNotWrite()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    typeRowNumbers(w);
    // Two rows of different tables are refused for different reasons, so the box has to collect
    // them across the sequence.
    RegMapRig::type(w.conf, 1, QStringLiteral("0x1FFFF"));
    RegMapRig::type(w.spd, 2, QStringLiteral("-1"));
    // A row the order leaves out is not named.
    RegMapRig::type(w.diag, 0, QStringLiteral("0x100"));

    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    QStringList sentBeforeTheBox;
    // Copies the log at the moment of the click. It equals the full list of frames below only if
    // the box waits for the end of the sequence.
    answerer.beforeEachClick([&] { sentBeforeTheBox = rig.board->commandTexts(); });
    StdoutCapture capture;
    w.registers->Write_All_Registers();
    capture.finish();

    // The pairs for CONF1 (129 and 1) and SPD2 (146 and 18) are absent, while the rows after them
    // are still written: five registers, ten commands.
    const QStringList frames {"E 1 10 128 1", "E 1 10 0 0",  "E 1 10 130 3", "E 1 10 2 0",
                              "E 1 10 144 1", "E 1 10 16 0", "E 1 10 145 2", "E 1 10 17 0",
                              "E 1 10 161 2", "E 1 10 33 0"};
    QCOMPARE(rig.board->commandTexts(), frames);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(sentBeforeTheBox, frames);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Write All Registers"));
    QCOMPARE(answerer.seen()[0].text,
             QStringLiteral("These rows were not written:\n"
                            "CONF1: 0x1FFFF does not fit the 8-bit register.\n"
                            "SPD2: -1 is negative."));
    // The refused text stays in the cell so that the user can correct it.
    QCOMPARE(RegMapRig::data(w.conf, 1), QStringLiteral("0x1FFFF"));

    // With every value in reach, no box.
    RegMapRig::type(w.conf, 1, QStringLiteral("0xff"));
    RegMapRig::type(w.spd, 2, QStringLiteral("0"));
    rig.board->clearLog();
    StdoutCapture quiet;
    w.registers->Write_All_Registers();
    quiet.finish();
    // Seven writes and seven read-backs; 0xff, the largest 8-bit value, is accepted. The count of
    // boxes on the next line is still the one from before.
    QCOMPARE(rig.board->commandTexts().size(), 14);
    QCOMPARE(answerer.seen().size(), 1);
}

// No ReplyWatch is attached here, unlike in the test of the silent board above, so an unanswered
// read does not stop the sequence.
void TestRegisterMap::readAllWithASilentBoardTriesEveryRowAndKeepsEveryCell()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    RegMapRig::type(w.spd, 1, QStringLiteral("0x12"));
    // Typed without a prefix, so that even a mere rewriting of the cell's text would show up as a
    // difference.
    RegMapRig::type(w.diag, 2, QStringLiteral("ab"));
    const QStringList before = dataTexts(w);
    rig.board->setSilent(true);
    w.registers->Read_All_Registers();
    // Nine rows and the read of the hook, which runs here because the sequence reached its end.
    QCOMPARE(rig.board->commandTexts().size(), 10);
    QCOMPARE(dataTexts(w), before);
    // The hook is handed the cell's text as it stands, since its read brought no new value.
    QCOMPARE(w.afterwards, QStringList({"ab"}));
}

void TestRegisterMap::withoutAnOrderEveryButtonIsPressed()
{
    SingleTableFixture w;
    w.chip[0x01] = 0x12;
    w.chip[0x21] = 0x345;
    {
        StdoutCapture capture;
        w.registers->Read_All_Registers();
        QVERIFY(capture.finish().startsWith(banner("Read All Registers")));
    }
    // Register 0x7 can only be written and has no read button, so Read All passes it by.
    QCOMPARE(w.log, QStringList({"R 0x1", "R 0x5", "R 0x21"}));
    w.log.clear();
    StdoutCapture capture;
    // Writes what the cells now hold: 0x12 and 0x345 from the Read All above, and 0x0 for 0x7,
    // whose cell was never filled. The read-only register 0x5 has no write button and is left out.
    w.registers->Write_All_Registers();
    capture.finish();
    // A write-only register is read back like any other.
    QCOMPARE(w.log,
             QStringList({"W 0x1 0x12", "R 0x1", "W 0x7 0x0", "R 0x7", "W 0x21 0x345", "R 0x21"}));
}

void TestRegisterMap::saveWritesTheCellsAsShown()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    // The answer has to be in place before Save_File(), which asks for the path while it runs.
    filedialogs::presetAnswers({path});
    w.registers->Save_File();
    QString expected = "Address,Data\r\n";
    for (const char *address :
         {"0x00", "0x01", "0x02", "0x10", "0x11", "0x12", "0x20", "0x21", "0x22"})
        expected += QStringLiteral("%1,0x00\r\n").arg(address);
    // Rows are in table order, conf, spd, diag, and lines end in a carriage return and newline.
    // The untouched cells are saved as 0x00, without any read of the chip first.
    QCOMPARE(readAll(path), expected);
    const auto questions = filedialogs::questions();
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions[0].save);
    QCOMPARE(questions[0].caption, QStringLiteral("Save File"));
    QCOMPARE(questions[0].filter, QStringLiteral("*.csv"));
    QCOMPARE(questions[0].directory, filedialogs::startDirectory());

    // Typed text is saved exactly as shown, and nothing goes to the chip.
    RegMapRig::type(w.conf, 0, QStringLiteral("1f"));
    filedialogs::presetAnswers({path});
    w.registers->Save_File();
    QVERIFY(readAll(path).startsWith("Address,Data\r\n0x00,1f\r\n0x01,0x00\r\n"));
    QVERIFY(rig.board->received().isEmpty());
}

// This fixture's files carry the register name between address and data, so its value is the third
// field. The write-only register is saved like the others.
void TestRegisterMap::saveThreeColumns()
{
    SingleTableFixture w;
    RegMapRig::type(w.tableWidget, 1, QStringLiteral("0x3f"));
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    filedialogs::presetAnswers({path});
    w.registers->Save_File();
    QCOMPARE(readAll(path),
             QStringLiteral("Address,Register Name,Data\r\n0x01,CR1,0x00\r\n"
                            "0x05,SR1,0x3f\r\n0x07,CMD,0x00\r\n0x21,VOUT,0x00\r\n"));
}

void TestRegisterMap::failedSaveTellsTheUserAndKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("no such folder") << false;
    QTest::newRow("disk full") << true;
}

void TestRegisterMap::failedSaveTellsTheUserAndKeepsTheOldFile()
{
    QFETCH(bool, diskFull);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    QTemporaryDir dir;
    const QString path = diskFull ? dir.filePath("regs.csv") : dir.filePath("gone/regs.csv");
    // The old file must be written before the limit is set: at 24 bytes it is larger than the
    // limit itself.
    if (diskFull)
        writeFile(path, "Address,Data\r\n0x00,0x7\r\n");

    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({path});
    rlimit saved {};
    // Only the soft limit is lowered later. The hard limit stays as it was, so the process can
    // raise the soft one again without special rights.
    getrlimit(RLIMIT_FSIZE, &saved);
    // A write beyond the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored the write fails with an error instead, as it would on a full disk.
    if (diskFull) {
        // Files may grow to 16 bytes, less than the new file needs.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    w.registers->Save_File();
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // later tests would then run with the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Save File"));
    QVERIFY2(answerer.seen()[0].text.contains(path), qPrintable(answerer.seen()[0].text));
    if (diskFull) {
        // The old content must survive whole, and the folder must hold this one file: no
        // half-written or temporary file stays beside it.
        QCOMPARE(readAll(path), QStringLiteral("Address,Data\r\n0x00,0x7\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"regs.csv"}));
    } else {
        QVERIFY(!QFile::exists(path));
    }
}

void TestRegisterMap::cancelledDialogsChangeNothing()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    RegMapRig::type(w.conf, 0, QStringLiteral("0x12"));
    const QStringList before = dataTexts(w);
    // With no path to give, both dialogs return as if the user had cancelled them.
    filedialogs::presetAnswers({});
    w.registers->Save_File();
    w.registers->Load_File();
    // Proves that both dialogs were really opened, so the unchanged cells are due to the
    // cancelling.
    QCOMPARE(filedialogs::questions().size(), 2);
    QCOMPARE(filedialogs::questions()[1].caption, QStringLiteral("Load Register Settings"));
    QCOMPARE(filedialogs::questions()[1].filter, QStringLiteral("*.csv"));
    QCOMPARE(dataTexts(w), before);
}

void TestRegisterMap::loadGivesValuesOutByPosition_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("message"); // empty: none

    // The cells as they are before a load. The 7 is typed by the test into diag's first row, index
    // 6, so a load that clears or rewrites rows it has no value for is noticed.
    const QStringList kept {"0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "7", "0x00", "0x00"};
    // Six values fill conf and spd; the three rows behind them keep their text.
    QTest::newRow("fewer values than rows")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n0x01,0x2\r\n0x02,0x3\r\n0x10,0x4\r\n"
                      "0x11,0x5\r\n0x12,0x6\r\n")
        << QStringList({"0x1", "0x2", "0x3", "0x4", "0x5", "0x6", "7", "0x00", "0x00"})
        << QString();
    // Loaded values are rewritten in the usual form: "1F" becomes 0x1f, " 0X0a " becomes 0xa and
    // "000" becomes 0x0. Plain newlines are accepted as line ends too.
    QTest::newRow("written back as value text")
        << QByteArray("Address,Data\n0x00,0x00\n0x01,1F\n0x02, 0X0a \n0x10,000\n")
        << QStringList({"0x0", "0x1f", "0xa", "0x0", "0x00", "0x00", "7", "0x00", "0x00"})
        << QString();
    // The address column is not used to place values: the 1 beside 0x22 lands in CONF0. Eleven
    // values meet nine rows, and the last two are dropped.
    QTest::newRow("by position, not by address, extra values ignored")
        << QByteArray("X,Y\r\n0x22,1\r\n0x21,2\r\n0x20,3\r\n0x12,4\r\n0x11,5\r\n0x10,6\r\n"
                      "0x02,7\r\n0x01,8\r\n0x00,9\r\n0x00,a\r\n0x00,b\r\n")
        << QStringList({"0x1", "0x2", "0x3", "0x4", "0x5", "0x6", "0x7", "0x8", "0x9"})
        << QString();
    // What a user typed and a save wrote as shown must load back.
    QTest::newRow("long runs of leading zeros")
        << QByteArray("Address,Data\r\n0x00,0x000000001\r\n0x01,00000000ff\r\n")
        << QStringList({"0x1", "0xff", "0x00", "0x00", "0x00", "0x00", "7", "0x00", "0x00"})
        << QString();
    QTest::newRow("a bad value stops the load at its row")
        << QByteArray("Address,Data\r\n0x00,1\r\n0x01,2\r\n0x02,3\r\n0x10,0xZZ\r\n0x11,5\r\n")
        << QStringList({"0x1", "0x2", "0x3", "0x00", "0x00", "0x00", "7", "0x00", "0x00"})
        << QStringLiteral("Line 5: \"0xZZ\" is not a hexadecimal value; rows from SPD0 on were "
                          "not loaded.");
    // A load calls "-1" no hexadecimal value, while typing it into a cell gives the reason that it
    // is negative.
    QTest::newRow("a negative value is no hexadecimal value")
        << QByteArray("Address,Data\r\n0x00,-1\r\n") << kept
        << QStringLiteral("Line 2: \"-1\" is not a hexadecimal value; rows from CONF0 on were "
                          "not loaded.");
    QTest::newRow("blank lines after the last row are no rows")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n0x01,0x2\r\n\r\n  \r\n\r\n")
        << QStringList({"0x1", "0x2", "0x00", "0x00", "0x00", "0x00", "7", "0x00", "0x00"})
        << QString();
    // An empty line with data after it would shift the later values by a row, so the whole file is
    // refused before a cell changes.
    QTest::newRow("an empty line between rows loads nothing")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n\r\n0x01,0x2\r\n0x02,0x3\r\n") << kept
        << QStringLiteral("Line 3 is empty; nothing was loaded.");
    QTest::newRow("values wider than their registers load nothing")
        << QByteArray("Address,Data\r\n0x00,1\r\n0x01,0x1FFFF\r\n0x02,3\r\n0x10,zz\r\n"
                      "0x11,123456789\r\n")
        << kept
        << QStringLiteral("Line 3: \"0x1FFFF\" does not fit the 8-bit register CONF1.\n"
                          "Line 6: \"123456789\" does not fit the 8-bit register SPD1.\n"
                          "Nothing was loaded.");
    // A line without its data field refuses the whole file, even though the line before it is
    // good. The header is held to the same rule in the next row.
    QTest::newRow("a short line loads nothing")
        << QByteArray("Address,Data\r\n0x00,1\r\n0x01\r\n0x02,3\r\n") << kept
        << QStringLiteral("Line 3 has only 1 field; nothing was loaded.");
    QTest::newRow("a short header loads nothing")
        << QByteArray("Address\r\n0x00,1\r\n") << kept
        << QStringLiteral("Line 1 has only 1 field; nothing was loaded.");
    // A file whose header line is missing would lose its first value and
    // put every later one a register early: a first line naming the first
    // register's address is data.
    QTest::newRow("no header, first line the first register")
        << QByteArray("0x00,0x1\r\n0x01,0x2\r\n0x02,0x3\r\n0x10,0x4\r\n")
        << QStringList({"0x1", "0x2", "0x3", "0x4", "0x00", "0x00", "7", "0x00", "0x00"})
        << QString();
    // The first field is compared as a number, with blanks and the prefix's case ignored: " 0X0 "
    // is the address 0x00, so the line is data and its 5 goes to CONF0.
    QTest::newRow("no header, address written otherwise")
        << QByteArray(" 0X0 ,5\r\n0x01,6\r\n")
        << QStringList({"0x5", "0x6", "0x00", "0x00", "0x00", "0x00", "7", "0x00", "0x00"})
        << QString();
    // 0x01 is not the address of the first register, so the line is skipped as a header and its
    // 0x9 is lost. The value on the second line goes to CONF0.
    QTest::newRow("a first line naming another register is the header")
        << QByteArray("0x01,0x9\r\n0x00,0x1\r\n")
        << QStringList({"0x1", "0x00", "0x00", "0x00", "0x00", "0x00", "7", "0x00", "0x00"})
        << QString();
    QTest::newRow("no header, a bad value names its own line")
        << QByteArray("0x00,1\r\n0x01,zz\r\n")
        << QStringList({"0x1", "0x00", "0x00", "0x00", "0x00", "0x00", "7", "0x00", "0x00"})
        << QStringLiteral("Line 2: \"zz\" is not a hexadecimal value; rows from CONF1 on were "
                          "not loaded.");
    // Only a piece of the message is given here; the test looks for it anywhere in the box's text.
    QTest::newRow("header only") << QByteArray("Address,Data\r\n") << kept
                                 << QStringLiteral("holds no register values");
    QTest::newRow("empty file") << QByteArray() << kept
                                << QStringLiteral("holds no register values");
}

void TestRegisterMap::loadGivesValuesOutByPosition()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, cells);
    QFETCH(QString, message);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // Typed after the rig is built and before the load, so that the cell differs from the 0x00
    // around it.
    RegMapRig::type(w.diag, 0, QStringLiteral("7"));
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    writeFile(path, file);

    ModalAnswerer answerer;
    // A click is arranged only where a box is expected, since the load does not return until the
    // box is dismissed.
    if (!message.isEmpty())
        answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({path});
    w.registers->Load_File();

    QCOMPARE(dataTexts(w), cells);
    // Loading fills cells only. Nothing reaches the chip until the user writes.
    QVERIFY(rig.board->received().isEmpty());
    if (message.isEmpty()) {
        QVERIFY(answerer.seen().isEmpty());
    } else {
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QStringLiteral("Load Register Settings"));
        QVERIFY2(answerer.seen()[0].text.contains(message), qPrintable(answerer.seen()[0].text));
    }
}

void TestRegisterMap::loadThreeColumnsTakesTheThirdField()
{
    SingleTableFixture w;
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    writeFile(path, "Address,Register Name,Data\r\n0x01,CR1,0x3F\r\n0x05,SR1,1\r\n");
    filedialogs::presetAnswers({path});
    w.registers->Load_File();
    // The value comes from the third field, not from the name in the second. The file ends after
    // two values, so row 2 keeps its 0x00.
    QCOMPARE(RegMapRig::data(w.tableWidget, 0), QStringLiteral("0x3f"));
    QCOMPARE(RegMapRig::data(w.tableWidget, 1), QStringLiteral("0x1"));
    QCOMPARE(RegMapRig::data(w.tableWidget, 2), QStringLiteral("0x00"));
    QVERIFY(w.log.isEmpty());

    // Two fields would be enough for the other window's files but not for this one, which needs a
    // third. The earlier 0x3f must survive the refused load.
    writeFile(path, "Address,Register Name,Data\r\n0x01,CR1\r\n");
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({path});
    w.registers->Load_File();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].text,
             QStringLiteral("Line 2 has only 2 fields; nothing was loaded."));
    QCOMPARE(RegMapRig::data(w.tableWidget, 0), QStringLiteral("0x3f"));
}

void TestRegisterMap::savedFileLoadsBackTheSameCells()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // One value for each address in the loop below, in the same order. Both ends of the 8-bit
    // range, 0x00 and 0xff, are among them.
    const quint8 values[] = {0x00, 0x80, 0xff, 0x1f, 0x47, 0x04, 0x5a, 0x01, 0x10};
    int i = 0;
    for (int address : {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22})
        rig.chip->setReg(address, values[i++]);
    {
        StdoutCapture quiet;
        w.registers->Read_All_Registers();
    }
    // Taken from the cells after Read All, so the comparison at the end is between texts, not just
    // values.
    const QStringList read = dataTexts(w);
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    filedialogs::presetAnswers({path});
    w.registers->Save_File();

    // Overwrites every cell before the load; otherwise a load that did nothing would pass.
    for (QTableWidget *table : {w.conf, w.spd, w.diag}) {
        for (int row = 0; row < 3; ++row)
            RegMapRig::type(table, row, QStringLiteral("0x00"));
    }
    // Drops the commands of Read All, so the last check speaks of the load alone.
    rig.board->clearLog();
    filedialogs::presetAnswers({path});
    w.registers->Load_File();
    QCOMPARE(dataTexts(w), read);
    QVERIFY(rig.board->received().isEmpty());
}

QTEST_MAIN(TestRegisterMap)
#include "test_registermap.moc"
