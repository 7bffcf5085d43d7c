/*
 * Checks the bit-field tables against a register map in both directions. A choice in a combo box
 * has to reach the chip as a read, a merged write and a read back, and a value read, typed or
 * loaded into a register has to show in the rows of its fields. The tests build their own windows,
 * either the multi-table one over a simulated board or the single-table one over a register array.
 * They then compare the log of commands or accesses, the register cell, and the row's combo box
 * and bit strips, which the helpers flatten into strings.
 */
#include "comboboxstyle.h"
#include "filedialogs.h"
#include "regmaprig.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The user picks option k in a row's combo box.
void choose(QComboBox *combo, int k)
{
    {
        // Rows of the single-table form also answer a bare index change, so without the blocker
        // one choice there could be handled twice. The blocker has its own scope because it would
        // swallow the activated signal below as well.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(k);
    }
    // This is sent even if k was already the current index, as when a user picks the same entry
    // again. Choosing option 0 in a new row depends on that, since the index does not change
    // there.
    emit combo->activated(k);
}

// Gives one character per cell from left to right, with a dot for a cell that was never given a
// bit. A two-bit field reads ".." before its first refresh and "10" after. A null strip gives an
// empty string, so a comparison fails with a message instead of crashing.
QString texts(const BitStrip *strip)
{
    QString result;
    for (int j = 0; strip && j < strip->cellCount(); ++j) {
        const QString text = strip->text(j);
        result += text.isNull() ? QStringLiteral(".") : text;
    }
    return result;
}

// Which Register Bits cells carry the field's look ("x") and which the
// shading of the others ("-").
QString highlight(const BitStrip *strip, const QFont &font)
{
    QString result;
    const QColor red(255, 0, 0);
    const QColor shade(100, 100, 150);
    // Unlike texts(), this needs a strip that is not null.
    for (int j = 0; j < strip->cellCount(); ++j) {
        if (strip->text(j).isNull()) {
            result += '.';
            continue;
        }
        // The field's bits must have the red text and the font and no background of their own; a
        // leftover background from an earlier refresh counts as wrong.
        const bool field = strip->cellForeground(j) == red && strip->cellFont(j) == font
            && !strip->cellBackground(j).isValid();
        // The two looks must not mix: a shaded cell that also has a text colour gives "?", which
        // no expected string contains, so the comparison fails at that position.
        const bool other = strip->cellBackground(j) == shade && !strip->cellForeground(j).isValid();
        result += field ? 'x' : other ? '-' : '?';
    }
    return result;
}

// Fonts are compared exactly, so family, size and weight must all match what the multi-table form
// sets on its highlighted bits.
const QFont kMultiTableFont(QStringLiteral("Arial"), 10, QFont::Bold);

// The single-table look keeps the default family and sets only size and weight. It is a function
// because a default QFont takes the application's font, which is there only once the application
// has been created.
QFont singleTableFont()
{
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

// The data rows give the table as a number, 0 for fieldsA and otherwise fieldsB, because the
// widgets do not exist yet when the data is set up.
QTableWidget *fieldTable(RegMapFixture &w, int which)
{
    return which == 0 ? w.fieldsA : w.fieldsB;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is called before the test of the same name, which then runs once for each row it added.
class TestBitFieldEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void rowsAreBuiltFromTheirData();
    void stripsHaveTheirSizes_data();
    void stripsHaveTheirSizes();
    void stripsAreBuiltAsRowsComeIntoView();
    void clicksOnTheBitsDoNothing();

    void reverseOnABitSevenField();
    void choiceMergesTheFieldIntoTheRegister_data();
    void choiceMergesTheFieldIntoTheRegister();
    void readRefreshesTheRegistersRows_data();
    void readRefreshesTheRegistersRows();
    void valueThatIsNoGainCodeLeavesTheRowAsItWas();
    void typedValueRefreshesAtOnceAndSendsNothing();
    void cellsTheRegisterCannotHoldRefreshNothing_data();
    void cellsTheRegisterCannotHoldRefreshNothing();
    void choiceOnACellWithoutNumberSendsNothing();
    void choiceWhoseReadFailsMergesIntoTheCell();
    void loadRefreshesTheRows();

    void singleTableRefreshStopsAfterTheBitZeroRow();
    void singleTableChoicesFollowTheAccess();

    void generatedListsAreSharedByNameAndCount();
    void replacedOptionsKeepTheSelection_data();
    void replacedOptionsKeepTheSelection();
    void labelRowsShowOnlyTheirCaption();
    void twoByteChoicesKeepTheOtherBits_data();
    void twoByteChoicesKeepTheOtherBits();
};

// Qt Test calls this once before the other tests, so the fast timing is in place when the first
// rig is built.
void TestBitFieldEditor::initTestCase()
{
    installFastTiming();
}

void TestBitFieldEditor::rowsAreBuiltFromTheirData()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    BitFieldEditor &fields = *w.fields;

    QComboBox *direction = fields.comboBox(w.fieldsA, 0);
    QVERIFY(direction);
    // The object name is the row's index within its own table: row 3 of fieldsB is "3", not
    // counted on from the six rows of fieldsA.
    QCOMPARE(direction->objectName(), QStringLiteral("0"));
    QCOMPARE(direction->count(), 2);
    QCOMPARE(direction->itemText(1), QStringLiteral("Reverse"));
    QCOMPARE(direction->currentIndex(), 0);
    QCOMPARE(fields.comboBox(w.fieldsB, 3)->objectName(), QStringLiteral("3"));
    QCOMPARE(w.fieldsA->verticalHeaderItem(3)->text(), QStringLiteral("Detect"));

    // Every combo box is cheap whatever its list's length.
    for (QTableWidget *table : {w.fieldsA, w.fieldsB}) {
        for (int row = 0; row < table->rowCount(); ++row) {
            QComboBox *combo = fields.comboBox(table, row);
            // With this policy the box takes its width from minimumContentsLength instead of
            // measuring its entries, so that length has to be above zero. Uniform item sizes do
            // the same for the popup, which then measures one entry rather than all of them; the
            // single-table window has a list of 65536.
            QCOMPARE(combo->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
            QVERIFY(combo->minimumContentsLength() > 0);
            QVERIFY(qobject_cast<QListView *>(combo->view())->uniformItemSizes());
            QCOMPARE(combo->style(), ComboBoxStyle::shared());
            // A hint of 0 asks for an ordinary drop-down list instead of a menu-like popup laid
            // over the box.
            QCOMPARE(combo->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, combo), 0);
        }
    }
    // Identical lists share one model; generated lists are made on demand.
    QCOMPARE(fields.comboBox(w.fieldsA, 1)->model(), fields.comboBox(w.fieldsA, 4)->model());
    // Sharing goes across tables: the editor keeps its models for all of them, so rows of fieldsA
    // and fieldsB can point at the same one. Comparing the pointers is the proof, as equal
    // contents would not show it.
    QCOMPARE(fields.comboBox(w.fieldsA, 2)->model(), fields.comboBox(w.fieldsB, 3)->model());
    QVERIFY(fields.comboBox(w.fieldsA, 0)->model() != fields.comboBox(w.fieldsA, 1)->model());
    QCOMPARE(fields.comboBox(w.fieldsB, 1)->count(), 92);
    QCOMPARE(fields.comboBox(w.fieldsB, 1)->itemText(91), QStringLiteral("18600"));

    const QTableWidgetItem *descriptor = w.fieldsA->item(3, 2);
    QCOMPARE(descriptor->text(), QStringLiteral("CONF1[7:6]"));
    // textAlignment() returns a plain int, and QCOMPARE wants the same type on both sides, hence
    // the cast.
    QCOMPARE(descriptor->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(w.fieldsA->columnWidth(3), 410);
    // There is one list for each table, fieldsA before fieldsB, holding the descriptors from the
    // top row down. A descriptor is the register's name with its highest and lowest bit, so
    // CONF1[7:6] is a field of two bits.
    QCOMPARE(fields.table_array(),
             QList<QStringList>({{"CONF0[7:7]", "CONF0[6:6]", "CONF0[5:0]", "CONF1[7:6]",
                                  "CONF1[5:5]", "CONF1[4:0]"},
                                 {"SPD0[6:0]", "SPD1[6:0]", "RST[7:0]", "SPD2[3:1]"}}));

    // Nothing is read at start-up: the strips stay empty.
    QCOMPARE(texts(fields.fieldBits(w.fieldsA, 3)), QStringLiteral(".."));
    QCOMPARE(texts(fields.registerBits(w.fieldsA, 3)), QStringLiteral("........"));
    QVERIFY(rig.board->received().isEmpty());
}

// The field strip divides 140 pixels among its bits and rounds down: 140 / 3 gives 46 and 140 / 8
// gives 17. The rows cover the widths that occur in the fixture's two tables; none of its fields
// has four bits.
void TestBitFieldEditor::stripsHaveTheirSizes_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columnWidth");
    QTest::newRow("1 bit") << 0 << 0 << 1 << 140;
    QTest::newRow("2 bits") << 0 << 3 << 2 << 70;
    QTest::newRow("3 bits") << 1 << 3 << 3 << 46;
    QTest::newRow("5 bits") << 0 << 5 << 5 << 28;
    QTest::newRow("6 bits") << 0 << 2 << 6 << 23;
    QTest::newRow("7 bits") << 1 << 0 << 7 << 20;
    QTest::newRow("8 bits") << 1 << 2 << 8 << 17;
}

void TestBitFieldEditor::stripsHaveTheirSizes()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, width);
    QFETCH(int, columnWidth);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    QTableWidget *fieldTableWidget = fieldTable(w, table);

    // A row's widgets may not exist until the row comes into view or an accessor asks for them, so
    // the strip is fetched first and only then compared with the table's cell widget.
    BitStrip *field = w.fields->fieldBits(fieldTableWidget, row);
    QCOMPARE(fieldTableWidget->cellWidget(row, 1), field);
    QCOMPARE(field->cellCount(), width);
    QCOMPARE(field->cellWidth(), columnWidth);
    QCOMPARE(field->cellHeight(), 23);

    BitStrip *bits = w.fields->registerBits(fieldTableWidget, row);
    QCOMPARE(fieldTableWidget->cellWidget(row, 3), bits);
    // The register strip has a cell for each bit of the register, not of the field, so its size is
    // the same for every data row here.
    QCOMPARE(bits->cellCount(), 8);
    QCOMPARE(bits->cellWidth(), 25);
    QCOMPARE(bits->cellHeight(), 25);
}

void TestBitFieldEditor::stripsAreBuiltAsRowsComeIntoView()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // The height leaves room for the first rows only, so that row 5 starts out of view.
    w.fieldsA->setFixedHeight(90);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The rows in view have their widgets; the rest, and the hidden table's, not yet.
    QVERIFY(qobject_cast<QComboBox *>(w.fieldsA->cellWidget(0, 0)));
    QVERIFY(qobject_cast<BitStrip *>(w.fieldsA->cellWidget(0, 1)));
    QVERIFY(qobject_cast<BitStrip *>(w.fieldsA->cellWidget(0, 3)));
    // These checks go through cellWidget() because the editor's own accessors, such as comboBox(),
    // would build the row and hide what is being tested.
    QVERIFY(!w.fieldsA->cellWidget(5, 0));
    QVERIFY(!w.fieldsB->cellWidget(1, 0));
    QVERIFY(!w.fieldsB->cellWidget(1, 3));

    // Rows scrolled into view are built, showing what they were given.
    RegMapRig::type(w.conf, 1, QStringLiteral("0x35"));
    // No event loop runs between this call and the next line, so the row has to be built while the
    // scroll itself is handled. The switch of tabs further down asks the same of a table that
    // becomes visible.
    w.fieldsA->scrollToBottom();
    auto *width = qobject_cast<QComboBox *>(w.fieldsA->cellWidget(5, 0));
    QVERIFY(width);
    // 0x35 is 00110101, and CONF1[4:0] takes its low five bits, 10101, which is 0x15. The value
    // was typed before this combo box existed, so the row has to remember it until it is built.
    QCOMPARE(width->currentIndex(), 0x15);
    QCOMPARE(width->objectName(), QStringLiteral("5"));
    QCOMPARE(texts(qobject_cast<BitStrip *>(w.fieldsA->cellWidget(5, 1))), QStringLiteral("10101"));

    // What a hidden row was given shows once the row comes into view.
    rig.chip->setReg(0x11, 0x05);
    w.registers->readButton(w.spd, 1)->click();
    w.fieldTabs->setCurrentIndex(1);
    auto *bits = qobject_cast<BitStrip *>(w.fieldsB->cellWidget(1, 3));
    auto *field = qobject_cast<BitStrip *>(w.fieldsB->cellWidget(1, 1));
    QVERIFY(bits && field);
    QCOMPARE(texts(bits), QStringLiteral("00000101"));
    QCOMPARE(highlight(bits, kMultiTableFont), QStringLiteral("-xxxxxxx"));
    QCOMPARE(texts(field), QStringLiteral("0000101"));
    auto *duty = qobject_cast<QComboBox *>(w.fieldsB->cellWidget(1, 0));
    QVERIFY(duty);
    // The duty list begins at register value 4, so the 5 that was read is option 1.
    QCOMPARE(duty->currentIndex(), 1);

    // A row built late starts Set_Value like any other.
    choose(duty, 0);
    // The first command is skipped because it is the read button's. The other three are the
    // choice: read address 17, write to 145, which is 17 with the write flag 128, and read back.
    // Option 0 is written as 4.
    QCOMPARE(rig.board->commandTexts().mid(1),
             QStringList({"E 1 10 17 0", "E 1 10 145 4", "E 1 10 17 0"}));
}

// The bits only show: a click or double click on them sends nothing, and
// the table beneath neither selects nor edits the cell.
void TestBitFieldEditor::clicksOnTheBitsDoNothing()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    rig.chip->setReg(0x01, 0xbf);
    w.registers->readButton(w.conf, 1)->click();
    // The read above filled the log; clearing it lets the last check of this test speak for the
    // clicks alone.
    rig.board->clearLog();
    QItemSelectionModel *selection = w.fieldsA->selectionModel();
    const QModelIndex current = w.fieldsA->currentIndex();
    for (BitStrip *strip :
         {w.fields->fieldBits(w.fieldsA, 3), w.fields->registerBits(w.fieldsA, 3)}) {
        // The middle of the first cell, past the strip's frame, so that the click lands on a bit
        // and not on the border.
        const QPoint bit(strip->frameWidth() + strip->cellWidth() / 2, strip->cellHeight() / 2);
        // The event goes straight to the strip. Qt passes a mouse event that a widget ignores on
        // to its parent, here the table's viewport, so a strip that let clicks through would
        // select the cell or open its editor.
        QTest::mouseClick(strip, Qt::LeftButton, {}, bit);
        QTest::mouseDClick(strip, Qt::LeftButton, {}, bit);
        // An open cell editor would be a line edit inside the viewport, so finding none shows that
        // the double click did not start editing.
        QVERIFY(!w.fieldsA->viewport()->findChild<QLineEdit *>());
        QVERIFY(selection->selectedIndexes().isEmpty());
        QCOMPARE(w.fieldsA->currentIndex(), current);
    }
    QCOMPARE(texts(w.fields->fieldBits(w.fieldsA, 3)), QStringLiteral("10"));
    QCOMPARE(texts(w.fields->registerBits(w.fieldsA, 3)), QStringLiteral("10111111"));
    QCOMPARE(w.fields->comboBox(w.fieldsA, 3)->currentIndex(), 2);
    QVERIFY(rig.board->received().isEmpty());
}

void TestBitFieldEditor::reverseOnABitSevenField()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    rig.chip->setReg(0x00, 0x00);
    choose(w.fields->comboBox(w.fieldsA, 0), 1);
    // After the chip-select pin 10 come the address byte and the data byte. The second 128 is the
    // field's bit 7 set; the first is address 0 with the write flag, which happens to be the same
    // number.
    QCOMPARE(rig.board->commandTexts(),
             QStringList({"E 1 10 0 0", "E 1 10 128 128", "E 1 10 0 0"}));
    QCOMPARE(rig.chip->reg(0x00), quint8(0x80));
    QCOMPARE(RegMapRig::data(w.conf, 0), QStringLiteral("0x80"));
    BitStrip *bits = w.fields->registerBits(w.fieldsA, 0);
    QCOMPARE(texts(bits), QStringLiteral("10000000"));
    QCOMPARE(highlight(bits, kMultiTableFont), QStringLiteral("x-------"));
    QCOMPARE(texts(w.fields->fieldBits(w.fieldsA, 0)), QStringLiteral("1"));
    QCOMPARE(w.fields->comboBox(w.fieldsA, 0)->currentIndex(), 1);
    // The other rows of the register followed the value read back.
    QCOMPARE(texts(w.fields->registerBits(w.fieldsA, 2)), QStringLiteral("10000000"));
    QCOMPARE(highlight(w.fields->registerBits(w.fieldsA, 2), kMultiTableFont),
             QStringLiteral("--xxxxxx"));
}

// The written value is the old one with the field's bits cleared and the option's value shifted
// in. For the first row, 0x3f has bits 7:6 clear and option 2 shifted by 6 is 0x80, which gives
// 0xbf.
void TestBitFieldEditor::choiceMergesTheFieldIntoTheRegister_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("fieldBits");
    QTest::newRow("75% on [7:6]") << 0 << 3 << 0x01 << 0x3f << 2 << 0xbf << "10";
    QTest::newRow("clear bit 6") << 0 << 1 << 0x00 << 0xff << 0 << 0xbf << "0";
    QTest::newRow("six low bits") << 0 << 2 << 0x00 << 0xc0 << 63 << 0xff << "111111";
    // The options of this row stand for codes, not for their own index: option 2 is 0x47. Bit 7 of
    // 0x85 lies outside the field and stays, so 0x80 and 0x47 make 0xc7.
    QTest::newRow("gain 2 keeps bit 7") << 1 << 0 << 0x10 << 0x85 << 2 << 0xc7 << "1000111";
    QTest::newRow("first duty option is value 4")
        << 1 << 1 << 0x11 << 0x80 << 0 << 0x84 << "0000100";
    QTest::newRow("second reset option is 0xff")
        << 1 << 2 << 0x21 << 0x00 << 1 << 0xff << "11111111";
    // Clearing bits 3:1 of 0xff leaves 0xf1, and option 2 shifted by one is 0x04, which gives
    // 0xf5. The bits on both sides of the field have to survive.
    QTest::newRow("field in the middle") << 1 << 3 << 0x12 << 0xff << 2 << 0xf5 << "010";
}

void TestBitFieldEditor::choiceMergesTheFieldIntoTheRegister()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(int, option);
    QFETCH(int, written);
    QFETCH(QString, fieldBits);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // The old value is put into the chip only, and the window has not read it. The expected write
    // can therefore come out only if the merge starts from the value that the choice itself reads
    // first.
    rig.chip->setReg(address, quint8(before));
    QTableWidget *fieldTableWidget = fieldTable(w, table);
    choose(w.fields->comboBox(fieldTableWidget, row), option);
    QCOMPARE(rig.board->commandTexts(),
             QStringList({QStringLiteral("E 1 10 %1 0").arg(address),
                          QStringLiteral("E 1 10 %1 %2").arg(address | 0x80).arg(written),
                          QStringLiteral("E 1 10 %1 0").arg(address)}));
    QCOMPARE(texts(w.fields->fieldBits(fieldTableWidget, row)), fieldBits);
    QCOMPARE(texts(w.fields->registerBits(fieldTableWidget, row)),
             BitFieldEditor::binary(quint32(written), 8));
}

// The look column has one character for each bit of the register, bit 7 first, with an x where the
// field lies. An option of -1 means that the box shows no selection.
void TestBitFieldEditor::readRefreshesTheRegistersRows_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("fieldBits");
    QTest::addColumn<QString>("look");
    QTest::newRow("two-bit field") << 0 << 3 << 0x01 << 0xbf << 2 << "10"
                                   << "xx------";
    QTest::newRow("gain code") << 1 << 0 << 0x10 << 0xc7 << 2 << "1000111"
                               << "-xxxxxxx";
    QTest::newRow("duty value in the list") << 1 << 1 << 0x11 << 0x05 << 1 << "0000101"
                                            << "-xxxxxxx";
    // The list starts at 4, so 2 has no entry. The selection is cleared, yet both strips still
    // show the value that was read; 0x7f lies past the other end and behaves the same.
    QTest::newRow("duty value below the list") << 1 << 1 << 0x11 << 0x02 << -1 << "0000010"
                                               << "-xxxxxxx";
    QTest::newRow("duty value above the list") << 1 << 1 << 0x11 << 0x7f << -1 << "1111111"
                                               << "-xxxxxxx";
    // The field strip follows the option shown here, not the value read: 0x05 selects option 0 and
    // the strip shows 00000000, while the register strip shows 00000101.
    QTest::newRow("reset 5 shows the first option") << 1 << 2 << 0x21 << 0x05 << 0 << "00000000"
                                                    << "xxxxxxxx";
    QTest::newRow("reset all ones") << 1 << 2 << 0x21 << 0xff << 1 << "11111111"
                                    << "xxxxxxxx";
    // 0x0a is 00001010, whose bits 3:1 are 101, so option 5.
    QTest::newRow("field in the middle") << 1 << 3 << 0x12 << 0x0a << 5 << "101"
                                         << "----xxx-";
}

void TestBitFieldEditor::readRefreshesTheRegistersRows()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, option);
    QFETCH(QString, fieldBits);
    QFETCH(QString, look);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    QTableWidget *fieldTableWidget = fieldTable(w, table);
    QComboBox *combo = w.fields->comboBox(fieldTableWidget, row);
    // The spies are attached before the read, so that a signal sent during the refresh is counted.
    QSignalSpy activated(combo, QOverload<int>::of(&QComboBox::activated));
    QSignalSpy changed(combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    rig.chip->setReg(address, quint8(value));
    // The register's place is found from the field's own descriptor, so the data rows need not
    // repeat which register table and row to read. The result is used unchecked, so the field must
    // belong to a register in the map.
    const auto location
        = w.registers->findRegister(w.fields->Get_Bit_Info(0, fieldTableWidget, row)->Reg);
    w.registers->readButton(location.table, location.row)->click();

    // A refresh only reads: it never chooses, so it never writes.
    QCOMPARE(rig.board->commandTexts(), QStringList({QStringLiteral("E 1 10 %1 0").arg(address)}));
    QCOMPARE(activated.count(), 0);
    // Zero even where the index moves, as it does to 5 for the field in the middle. A refresh that
    // signalled its change could be taken for a choice and written back to the chip.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(combo->currentIndex(), option);
    QCOMPARE(texts(w.fields->fieldBits(fieldTableWidget, row)), fieldBits);
    BitStrip *bits = w.fields->registerBits(fieldTableWidget, row);
    QCOMPARE(texts(bits), BitFieldEditor::binary(quint32(value), 8));
    QCOMPARE(highlight(bits, kMultiTableFont), look);
}

void TestBitFieldEditor::valueThatIsNoGainCodeLeavesTheRowAsItWas()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    rig.chip->setReg(0x10, 0x47);
    QPushButton *read = w.registers->readButton(w.spd, 0);
    read->click();
    QComboBox *combo = w.fields->comboBox(w.fieldsB, 0);
    QCOMPARE(combo->currentIndex(), 2);
    // 0x15 is not one of the gain codes. The register cell takes it, but the row keeps its option
    // and both of its strips from the earlier 0x47. This differs from the duty row, where a value
    // outside the list clears the selection.
    rig.chip->setReg(0x10, 0x15);
    read->click();
    QCOMPARE(RegMapRig::data(w.spd, 0), QStringLiteral("0x15"));
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(texts(w.fields->fieldBits(w.fieldsB, 0)), QStringLiteral("1000111"));
    QCOMPARE(texts(w.fields->registerBits(w.fieldsB, 0)), QStringLiteral("01000111"));
}

void TestBitFieldEditor::typedValueRefreshesAtOnceAndSendsNothing()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    RegMapRig::type(w.conf, 0, QStringLiteral("1f"));
    QCOMPARE(w.fields->comboBox(w.fieldsA, 0)->currentIndex(), 0);
    // 0x1f is 00011111: bit 7 is 0 and bits 5:0 are 011111, which is 31. The text was typed
    // without a 0x prefix and still counts as hexadecimal.
    QCOMPARE(w.fields->comboBox(w.fieldsA, 2)->currentIndex(), 31);
    QCOMPARE(texts(w.fields->registerBits(w.fieldsA, 1)), QStringLiteral("00011111"));
    QCOMPARE(texts(w.fields->fieldBits(w.fieldsA, 2)), QStringLiteral("011111"));
    // CONF1's rows are another register's: untouched.
    QCOMPARE(texts(w.fields->registerBits(w.fieldsA, 3)), QStringLiteral("........"));
    // The cell keeps the text as typed and is not rewritten as 0x1f, and the saved file below
    // carries the same text.
    QCOMPARE(RegMapRig::data(w.conf, 0), QStringLiteral("1f"));
    QVERIFY(rig.board->received().isEmpty());

    QTemporaryDir dir;
    // The answer has to be in place before Save_File() asks for a path.
    filedialogs::presetAnswers({dir.filePath("regs.csv")});
    w.registers->Save_File();
    QFile file(dir.filePath("regs.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("Address,Data\r\n0x00,1f\r\n"));
}

// An eight-bit register holds 0x00 to 0xff; 0x1ff needs a ninth bit.
void TestBitFieldEditor::cellsTheRegisterCannotHoldRefreshNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not hexadecimal") << "zz";
    QTest::newRow("wider than the register") << "0x1ff";
    QTest::newRow("negative") << "-0x1";
}

void TestBitFieldEditor::cellsTheRegisterCannotHoldRefreshNothing()
{
    QFETCH(QString, text);
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    // A good value is typed first, so that the rows have a known state. The checks then show that
    // the second text left that state alone: 0x80 still gives option 1 for bit 7 and zeros for
    // bits 5:0.
    RegMapRig::type(w.conf, 0, QStringLiteral("0x80"));
    RegMapRig::type(w.conf, 0, text);
    QCOMPARE(w.fields->comboBox(w.fieldsA, 0)->currentIndex(), 1);
    QCOMPARE(texts(w.fields->registerBits(w.fieldsA, 0)), QStringLiteral("10000000"));
    QCOMPARE(texts(w.fields->fieldBits(w.fieldsA, 2)), QStringLiteral("000000"));
}

void TestBitFieldEditor::choiceOnACellWithoutNumberSendsNothing()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    RegMapRig::type(w.conf, 1, QStringLiteral("zz"));
    choose(w.fields->comboBox(w.fieldsA, 3), 3);
    // Not even the leading read is sent: without a number in the cell the choice stops before the
    // first frame. The row still shows the picked option's bits, and the cell keeps its text.
    QVERIFY(rig.board->received().isEmpty());
    QCOMPARE(texts(w.fields->fieldBits(w.fieldsA, 3)), QStringLiteral("11"));
    QCOMPARE(RegMapRig::data(w.conf, 1), QStringLiteral("zz"));
}

void TestBitFieldEditor::choiceWhoseReadFailsMergesIntoTheCell()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    RegMapRig::type(w.conf, 1, QStringLiteral("0x3F"));
    // Only the next reply is spoiled, which is that of the choice's first read; the read back
    // after the write works again.
    rig.board->garbleNextReply();
    choose(w.fields->comboBox(w.fieldsA, 3), 2);
    // The cell's 0x3F stands in for the value that could not be read: with bits 7:6 set to 10 it
    // becomes 0xbf, which is 191. The address byte 129 is register 1 with the write flag.
    QCOMPARE(rig.board->commandTexts(),
             QStringList({"E 1 10 1 0", "E 1 10 129 191", "E 1 10 1 0"}));
    QCOMPARE(RegMapRig::data(w.conf, 1), QStringLiteral("0xbf"));
}

void TestBitFieldEditor::loadRefreshesTheRows()
{
    RegMapRig rig;
    RegMapFixture &w = *rig.w;
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Address,Data\r\n0x00,0x80\r\n0x01,0x40\r\n0x02,0\r\n0x10,0x46\r\n");
    // Closing flushes the buffered text to disk; until then Load_File() could find the file empty.
    file.close();
    filedialogs::presetAnswers({path});
    w.registers->Load_File();
    QCOMPARE(w.fields->comboBox(w.fieldsA, 0)->currentIndex(), 1);
    // 0x40 has 01 in bits 7:6, so option 1. The next check goes by code again: 0x46 is the code of
    // gain option 3.
    QCOMPARE(w.fields->comboBox(w.fieldsA, 3)->currentIndex(), 1);
    QCOMPARE(w.fields->comboBox(w.fieldsB, 0)->currentIndex(), 3);
    QVERIFY(rig.board->received().isEmpty());
}

void TestBitFieldEditor::singleTableRefreshStopsAfterTheBitZeroRow()
{
    SingleTableFixture w;
    BitFieldEditor &fields = *w.fields;
    QTableWidget *table = w.tableWidget_2;
    // The single-table form: no Field Bits, Register Bits in column 2, SR names in blue.
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("CR1[7:4]"));
    QVERIFY(!fields.fieldBits(table, 0));
    QCOMPARE(table->cellWidget(0, 2), fields.registerBits(table, 0));
    QCOMPARE(table->item(3, 1)->foreground().color(), QColor(0, 0, 255));
    // No brush means that the name is drawn in the table's ordinary text colour, so only the SR
    // names stand out.
    QCOMPARE(table->item(0, 1)->foreground().style(), Qt::NoBrush);

    w.chip[0x01] = 0xa5;
    w.registers->readButton(w.tableWidget, 0)->click();
    QCOMPARE(w.log, QStringList({"R 0x1"}));
    // 0xa5 splits into the high nibble 0xa for CR1[7:4] and the low nibble 0x5 for CR1[3:0]. One
    // read serves both rows.
    QCOMPARE(fields.comboBox(table, 0)->currentIndex(), 0xa);
    QCOMPARE(fields.comboBox(table, 1)->currentIndex(), 0x5);
    QCOMPARE(texts(fields.registerBits(table, 0)), QStringLiteral("10100101"));
    QCOMPARE(highlight(fields.registerBits(table, 0), singleTableFont()),
             QStringLiteral("xxxx----"));
    QCOMPARE(highlight(fields.registerBits(table, 1), singleTableFont()),
             QStringLiteral("----xxxx"));
    // The row listed after the one that ends at bit 0 is never reached.
    QCOMPARE(fields.comboBox(table, 2)->currentIndex(), 0);
    // The order of rows therefore matters in this form: the row that ends at bit 0 has to be the
    // last of its register, or the rows after it do not follow the register.
    QCOMPARE(texts(fields.registerBits(table, 2)), QStringLiteral("........"));

    // A two-byte register shows sixteen bits and picks from its long list.
    w.chip[0x21] = 0x1a2;
    w.registers->readButton(w.tableWidget, 3)->click();
    QCOMPARE(fields.comboBox(table, 6)->count(), 65536);
    QCOMPARE(fields.comboBox(table, 6)->currentIndex(), 0x1a2);
    QCOMPARE(fields.comboBox(table, 6)->currentText(), QStringLiteral("0x1a2"));
    QCOMPARE(texts(fields.registerBits(table, 6)), QStringLiteral("0000000110100010"));
}

void TestBitFieldEditor::singleTableChoicesFollowTheAccess()
{
    SingleTableFixture w;
    BitFieldEditor &fields = *w.fields;
    QTableWidget *table = w.tableWidget_2;

    // Read and write: the field merges into the value read, with the
    // register's other bits kept; the bits then show the value read back.
    w.chip[0x01] = 0x0f;
    w.fixed[0x01] = 0x80; // bit 7 reads 0 whatever is written
    // In the single-table form a change of index is itself the choice, so no activated signal is
    // needed here.
    fields.comboBox(table, 0)->setCurrentIndex(0xc);
    QCOMPARE(w.log, QStringList({"R 0x1", "W 0x1 0xcf", "R 0x1"}));
    QCOMPARE(RegMapRig::data(w.tableWidget, 0), QStringLiteral("0x4f"));
    QCOMPARE(texts(fields.registerBits(table, 0)), QStringLiteral("01001111"));
    // The box was set to 0xc, but the chip dropped bit 7 and returned 0x4f, so it ends at 4. That
    // correction changes the index again and must not start another write, which is why the log
    // above holds three accesses only.
    QCOMPARE(fields.comboBox(table, 0)->currentIndex(), 0x4);

    // Read only: the choice is read and never written; the box follows the chip.
    w.log.clear();
    w.chip[0x05] = 0x03;
    fields.comboBox(table, 3)->setCurrentIndex(1);
    QCOMPARE(w.log, QStringList({"R 0x5"}));
    QCOMPARE(fields.comboBox(table, 3)->currentIndex(), 0);
    // Both rows of the register follow the one read: 0x03 has bit 7 clear, so row 3 falls back to
    // option 0, and bits 6:0 give 3.
    QCOMPARE(fields.comboBox(table, 4)->currentIndex(), 3);
    QCOMPARE(texts(fields.registerBits(table, 3)), QStringLiteral("00000011"));

    // Write only: the window's own action runs instead.
    w.log.clear();
    // Setting a box to the index it already has sends no signal, so option 0 is chosen through
    // setValue() directly.
    fields.setValue(table, 5, 0);
    QCOMPARE(w.log, QStringList({"hook CMD 0"}));
    QCOMPARE(texts(fields.registerBits(table, 5)), QStringLiteral("00000000"));
}

// A 7-bit reserved field after a 1-bit one of the same list name: each
// gets its own number of entries.
void TestBitFieldEditor::generatedListsAreSharedByNameAndCount()
{
    SingleTableFixture w;
    BitFieldEditor &fields = *w.fields;
    using Options = BitFieldEditor::OptionList;
    const auto reserved = [](int count) {
        return Options::generated("Reserved", count, [](int k) { return QString::number(k); });
    };
    QTableWidget extra(0, 3);
    fields.addTable(&extra,
                    {{"Reserved", "CR1[7:7]", reserved(2)},
                     {"Reserved", "SR1[6:0]", reserved(128)},
                     {"Reserved", "CR1[6:6]", reserved(2)}},
                    BitFieldEditor::TableLayout::threeColumns());
    // Models are looked up by name and count together. By name alone the 128-entry row would get
    // the two entries of the row above it, and most of its values could not be shown.
    QCOMPARE(fields.comboBox(&extra, 0)->count(), 2);
    QCOMPARE(fields.comboBox(&extra, 1)->count(), 128);
    QCOMPARE(fields.comboBox(&extra, 1)->itemText(127), QStringLiteral("127"));
    QCOMPARE(fields.comboBox(&extra, 0)->model(), fields.comboBox(&extra, 2)->model());
    QVERIFY(fields.comboBox(&extra, 0)->model() != fields.comboBox(&extra, 1)->model());
    // A plain list that happens to spell a generated list's name is no such list.
    QVERIFY(fields.model(Options({"Reserved"})) != fields.model(reserved(1)));
}

// The chip gives the row the value 5. With a scale of 2 that entry reads "10 A"; a list of four
// entries has no index 5, so the selection is cleared.
void TestBitFieldEditor::replacedOptionsKeepTheSelection_data()
{
    QTest::addColumn<bool>("built");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("built row") << true << 16 << 5 << "10 A";
    QTest::newRow("row not yet built") << false << 16 << 5 << "10 A";
    QTest::newRow("index beyond the new list") << true << 4 << -1 << "";
    QTest::newRow("unbuilt, beyond the new list") << false << 4 << -1 << "";
}

// A scale the user sets renames a row's options; the row keeps its choice,
// nothing is sent, and later refreshes pick from the new list.
void TestBitFieldEditor::replacedOptionsKeepTheSelection()
{
    QFETCH(bool, built);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, text);
    SingleTableFixture w;
    BitFieldEditor &fields = *w.fields;
    QTableWidget *table = w.tableWidget_2;
    // Asking for the combo box is what builds the row. In the other case the window is not shown
    // and nobody asks until the options are replaced, so the choice has to be kept without a
    // widget.
    if (built)
        QVERIFY(fields.comboBox(table, 1));
    w.chip[0x01] = 0xa5;
    w.registers->readButton(w.tableWidget, 0)->click();
    w.log.clear();

    using Options = BitFieldEditor::OptionList;
    // The scale is part of the list's name because lists of equal name and count share a model;
    // otherwise a new scale would go on showing the old texts. The inner function captures the
    // scale by value, since entries are made on demand after this call has returned.
    const auto amps = [](int scale, int count) {
        return Options::generated(QStringLiteral("Amps %1").arg(scale), count,
                                  [scale](int k) { return QStringLiteral("%1 A").arg(k * scale); });
    };
    fields.replaceOptions(table, 1, amps(2, count));
    QComboBox *combo = fields.comboBox(table, 1);
    QCOMPARE(combo->count(), count);
    QCOMPARE(combo->itemText(1), QStringLiteral("2 A"));
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), text);
    QVERIFY(w.log.isEmpty());
    // The other row of that list keeps it.
    QCOMPARE(fields.comboBox(table, 0)->itemText(1), QStringLiteral("1"));

    w.chip[0x01] = 0xa3;
    w.registers->readButton(w.tableWidget, 0)->click();
    // The low nibble is now 3, which exists in the short list too, so a row whose selection had
    // been cleared picks one up again. Entry 3 at scale 2 reads "6 A".
    QCOMPARE(combo->currentIndex(), 3);
    QCOMPARE(combo->currentText(), QStringLiteral("6 A"));

    // Set again and again, the lists no row shows any more are dropped.
    QPointer<OptionListModel> first = fields.model(amps(2, count));
    // The guarded pointer turns null when its model is deleted. No event loop runs before the
    // check, so the old list has to go during this call and not by a deferred delete.
    fields.replaceOptions(table, 1, amps(3, count));
    QCOMPARE(combo->currentText(), QStringLiteral("9 A"));
    QVERIFY(first.isNull());
    QVERIFY(w.log == QStringList({"R 0x1"}));
}

// Rows without a field show their caption with empty cells, and a
// register's refresh passes over them.
void TestBitFieldEditor::labelRowsShowOnlyTheirCaption()
{
    SingleTableFixture w;
    BitFieldEditor &fields = *w.fields;
    QTableWidget *table = w.tableWidget_2;
    QVERIFY(fields.comboBox(table, 1)); // a built row becomes a label below
    using Options = BitFieldEditor::OptionList;
    const Options n16 = Options::generated("N16", 16, [](int k) { return QString::number(k); });
    // Adding a table that is already known replaces its rows. One label stands between the two CR1
    // rows and one at the end, so a refresh has to step over the first to reach CR1[3:0].
    fields.addTable(table,
                    {
                        {"High", "CR1[7:4]", n16},
                        {"Hold Mode IMax", QString(), {}},
                        {"Low", "CR1[3:0]", n16},
                        {"Fault", "SR1[7:7]", {"No Fault", "Fault"}},
                        {"Count", "SR1[6:0]",
                         Options::generated("N128", 128, [](int k) { return QString::number(k); })},
                        {"Command", "CMD[7:0]", {"Clear"}},
                        {"Vout", "VOUT[15:0]",
                         Options::generated("HEX16", 65536,
                                            [](int k) { return protocol::valueText(quint32(k)); })},
                        {"Run Mode IMax", QString(), {}},
                    },
                    BitFieldEditor::TableLayout::threeColumns());
    // Showing the window makes the visible rows get their widgets, so a label that was wrongly
    // given any would be caught below.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(table->rowCount(), 8);
    for (int row : {1, 7}) {
        QVERIFY(!fields.comboBox(table, row));
        QVERIFY(!fields.registerBits(table, row));
        for (int column = 0; column < table->columnCount(); ++column) {
            QVERIFY2(!table->cellWidget(row, column), qPrintable(QString::number(column)));
            QVERIFY2(!table->item(row, column), qPrintable(QString::number(column)));
        }
    }
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Hold Mode IMax"));
    QCOMPARE(table->verticalHeaderItem(7)->text(), QStringLiteral("Run Mode IMax"));
    // A label keeps an empty entry in the list, so that positions there still match the table's
    // rows.
    QCOMPARE(fields.table_array().first().at(1), QString());

    w.chip[0x01] = 0xa5;
    w.registers->readButton(w.tableWidget, 0)->click();
    QCOMPARE(fields.comboBox(table, 0)->currentIndex(), 0xa);
    QCOMPARE(fields.comboBox(table, 2)->currentIndex(), 0x5);
    QCOMPARE(texts(fields.registerBits(table, 2)), QStringLiteral("10100101"));
    // Setting a value on a label has no effect: the log keeps only the read from above, and the
    // row gains neither widget nor item.
    fields.setValue(table, 1, 0);
    QCOMPARE(w.log, QStringList({"R 0x1"}));
    QVERIFY(!table->cellWidget(1, 0) && !table->item(1, 1));
}

void TestBitFieldEditor::twoByteChoicesKeepTheOtherBits_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("look");
    // The multi-table merge was (mask ^ 255): it lost the high byte (0xc5)
    // or kept a high field's old bits beside the new ones (0xbcd).
    QTest::newRow("multi-table, low nibble") << 0 << 1 << 5 << "0xabc5"
                                             << "------------xxxx";
    // Bits 11:8 of 0xabcd hold 0xb. Clearing them leaves 0xa0cd, and option 2 shifted by 8 is
    // 0x200, which gives 0xa2cd. In the row above, the low nibble 0xd becomes 5.
    QTest::newRow("multi-table, high-byte nibble") << 0 << 0 << 2 << "0xa2cd"
                                                   << "----xxxx--------";
    QTest::newRow("single-table, high-byte nibble") << 1 << 0 << 2 << "0xa2cd"
                                                    << "----xxxx--------";
}

// A choice in a field of a two-byte register changes the field's bits and
// keeps the other twelve, in both kinds of bit-field table.
void TestBitFieldEditor::twoByteChoicesKeepTheOtherBits()
{
    QFETCH(int, variant);
    QFETCH(int, row);
    QFETCH(int, option);
    QFETCH(QString, written);
    QFETCH(QString, look);
    SingleTableFixture w;
    const auto kind
        = variant == 0 ? BitFieldEditor::Variant::MultiTable : BitFieldEditor::Variant::SingleTable;
    // A second editor on the same register map, beside the window's own, so that either variant
    // can be tried on the same two-byte register. The window's VOUT row may follow the value too,
    // but it must add no access to the log.
    BitFieldEditor fields(w.registers, kind);
    using Options = BitFieldEditor::OptionList;
    const Options n16 = Options::generated("N16", 16, [](int k) { return QString::number(k); });
    QTableWidget table(0, variant == 0 ? 4 : 3);
    const QVector<BitFieldEditor::FieldRow> rows {{"High", "VOUT[11:8]", n16},
                                                  {"Low", "VOUT[3:0]", n16}};
    if (variant == 0)
        fields.addTable(&table, rows);
    else
        fields.addTable(&table, rows, BitFieldEditor::TableLayout::threeColumns());
    w.chip[0x21] = 0xabcd;
    choose(fields.comboBox(&table, row), option);
    QCOMPARE(w.log, QStringList({"R 0x21", "W 0x21 " + written, "R 0x21"}));
    QCOMPARE(RegMapRig::data(w.tableWidget, 3), written);
    BitStrip *bits = fields.registerBits(&table, row);
    // The first two characters are the 0x prefix, which is cut off before the rest is parsed as
    // hexadecimal and spelled out as sixteen bits.
    QCOMPARE(texts(bits), BitFieldEditor::binary(written.mid(2).toUInt(nullptr, 16), 16));
    QCOMPARE(highlight(bits, variant == 0 ? kMultiTableFont : singleTableFont()), look);
}

// Creates the application and runs the class above. The moc output is included after it because a
// class with Q_OBJECT that is declared in a source file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestBitFieldEditor)
#include "test_bitfieldeditor.moc"
