// The register windows read bit fields and register files as the library
// does: every bit-field row of every window shows its register's bits where
// the library places the field, and a register file gives a window's Load
// the values velbrook-cli's load and diff get from it (chips::Bank).

#include "bank.h"
#include "bench.h"
#include "bitfieldeditor.h"
#include "chip.h"
#include "chipmodels.h"
#include "filedialogs.h"
#include "interfacefirmware.h"
#include "modalanswerer.h"
#include "registermap.h"
#include "registerwindows.h"
#include "testfiles.h"
#include "top_QH9730.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"
#include "windowdriving.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// The window's Load File button.
QPushButton *loadButton(const QWidget *window, const QString &chip)
{
    const bool fifth = chip == QLatin1String("QH9730") || chip.startsWith(QLatin1String("QS86"));
    return window->findChild<QPushButton *>(fifth ? QStringLiteral("pushButton_5")
                                                  : QStringLiteral("pushButton_3"));
}

RegisterMap *engineOf(const QWidget *window)
{
    for (RegisterMap *engine : window->findChildren<RegisterMap *>()) {
        if (engine->chip())
            return engine;
    }
    return nullptr;
}

void bringForward(QWidget *widget)
{
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget()))
            stack->setCurrentWidget(w);
    }
}

// The user opens a Data cell's editor, types the text and presses Return.
void typeIntoCell(QTableWidget *table, int row, const QString &text)
{
    QTableWidgetItem *item = table->item(row, RegisterMap::kDataColumn);
    QVERIFY(item);
    bringForward(table);
    table->scrollToItem(item);
    table->editItem(item);
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The table takes the typed text once the editor closes, a moment later.
    QTRY_COMPARE(item->text(), text);
}

QString texts(const BitStrip *strip)
{
    QString result;
    for (int j = 0; strip && j < strip->cellCount(); ++j) {
        const QString text = strip->text(j);
        result += text.isNull() ? QStringLiteral(".") : text;
    }
    return result;
}

// Which cells carry the field's colour ("x") and which the others' shade ("-").
QString highlight(const BitStrip *strip)
{
    QString result;
    for (int j = 0; j < strip->cellCount(); ++j) {
        if (strip->cellForeground(j) == QColor(255, 0, 0) && !strip->cellBackground(j).isValid())
            result += QLatin1Char('x');
        else if (strip->cellBackground(j) == QColor(100, 100, 150))
            result += QLatin1Char('-');
        else
            result += QLatin1Char('?');
    }
    return result;
}

// The Register Bits look of a field where the library places it.
QString expectedHighlight(const chips::Field::Place &place, int bits)
{
    QString result;
    for (int bit = bits - 1; bit >= 0; --bit)
        result += bit <= place.high && bit >= place.low ? QLatin1Char('x') : QLatin1Char('-');
    return result;
}

// A value that sets bits in every byte of the register, a different one
// for each register.
quint32 sampleValue(int index, quint32 mask)
{
    return (0xa5c3u ^ (0x3b1du * quint32(index + 1))) & mask;
}

const chips::Field *libraryField(const chips::Chip &chip, const QString &descriptor)
{
    for (const chips::Field &f : chip.fields) {
        if (f.descriptor == descriptor)
            return &f;
    }
    return nullptr;
}

// A register file of the chip's form: the first line as given (empty: the
// first register's line, its address written as `address`), then the
// registers' lines.
QByteArray registerFile(const chips::Chip &chip, const QVector<QByteArray> &values,
                        const QByteArray &firstLine, const QByteArray &address)
{
    const bool three = chip.fileForm == chips::FileForm::ThreeColumn;
    QByteArray file = firstLine.isEmpty() ? QByteArray() : firstLine + "\r\n";
    for (int i = 0; i < chip.registers.size(); ++i) {
        QByteArray line
            = i == 0 && firstLine.isEmpty() ? address : chip.registers[i].addressText.toLatin1();
        line += ',';
        if (three)
            line += chip.registers[i].name.toLatin1() + ',';
        file += line + values[i] + "\r\n";
    }
    return file;
}

} // namespace

class TestWindowCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void fieldRowsShowTheLibrarysPlace_data();
    void fieldRowsShowTheLibrarysPlace();
    void windowAndLibraryReadAFileAlike_data();
    void windowAndLibraryReadAFileAlike();

private:
    DeviceWindow *open(const QString &chip);

    std::unique_ptr<Bench> m_bench;
    std::shared_ptr<sim::VirtualBoard> m_board;
    QPointer<DeviceWindow> m_window;
};

void TestWindowCodec::init()
{
    m_bench = std::make_unique<Bench>();
    m_board = m_bench->addBoard();
}

void TestWindowCodec::cleanup()
{
    delete m_window.data();
    m_bench.reset();
    m_board.reset();
}

DeviceWindow *TestWindowCodec::open(const QString &chip)
{
    sim::installChipModel(*m_board, chip);
    m_window = makeWindow(chip);
    return m_window;
}

void TestWindowCodec::fieldRowsShowTheLibrarysPlace_data()
{
    QTest::addColumn<QString>("chip");
    for (const QString &name : chips::names())
        QTest::newRow(qPrintable(name)) << name;
}

// The user types a value into each register's Data cell; every bit-field
// row of that register then shows the register's bits with the field's
// bits highlighted where the library places the descriptor the row's cell
// holds, its Field Bits and setting the library's reading of the value,
// and its tooltip names those bits.
void TestWindowCodec::fieldRowsShowTheLibrarysPlace()
{
    QFETCH(QString, chip);
    DeviceWindow *w = open(chip);
    QVERIFY(w && w->port->serial_flag());
    RegisterMap *engine = engineOf(w);
    QVERIFY(engine);
    const chips::Chip &c = *engine->chip();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QList<BitFieldEditor *> editors = w->findChildren<BitFieldEditor *>();
    if (editors.isEmpty())
        QSKIP("this window has no bit-field tables");

    int rowsSeen = 0;
    for (BitFieldEditor *fields : editors) {
        const QVector<QTableWidget *> tables = fields->tables();
        const QList<QStringList> descriptors = fields->table_array();
        QCOMPARE(tables.size(), descriptors.size());
        // The rows of each register, by the library's reading of their cells.
        std::map<QString, QVector<QPair<int, int>>> rowsOf;
        for (int t = 0; t < tables.size(); ++t) {
            for (int row = 0; row < descriptors[t].size(); ++row) {
                const QString &descriptor = descriptors[t][row];
                if (descriptor.isEmpty())
                    continue;
                const auto place = chips::Field::parsePlace(descriptor);
                QVERIFY2(place, qPrintable(descriptor));
                rowsOf[place->reg] << qMakePair(t, row);
            }
        }
        for (const auto &[name, rows] : rowsOf) {
            const int index = c.indexOf(name);
            QVERIFY2(index >= 0, qPrintable(name));
            const RegisterMap::Location where = engine->locate(index);
            QVERIFY2(where, qPrintable(name));
            const int bits = 8 * c.registers[index].bytes;
            const quint32 value = sampleValue(index, c.registers[index].mask());
            // The QS8620's rows follow only the user's choices, not the Data
            // cells: a choice shows the register's bits as read back.
            const bool follows = chip != QLatin1String("QS8620");
            if (follows)
                typeIntoCell(where.table, where.row, protocol::valueText(value));
            for (const auto &[t, row] : rows) {
                if (!follows) {
                    QTableWidget *table = tables[t];
                    const QString descriptor = descriptors[t][row];
                    const chips::Field::Place place = *chips::Field::parsePlace(descriptor);
                    bringForward(table);
                    table->scrollToItem(table->item(row, 1));
                    QComboBox *combo = fields->comboBox(table, row);
                    QVERIFY(combo);
                    if (!c.registers[index].readable())
                        continue;
                    choose(combo, combo->count() - 1);
                    BitStrip *registerBits = fields->registerBits(table, row);
                    QVERIFY2(!texts(registerBits).contains(QLatin1Char('.')),
                             qPrintable(descriptor));
                    QCOMPARE(highlight(registerBits), expectedHighlight(place, bits));
                    ++rowsSeen;
                    continue;
                }
                QTableWidget *table = tables[t];
                const QString descriptor = descriptors[t][row];
                const QString at = chip + QLatin1Char(' ') + descriptor;
                const chips::Field::Place place = *chips::Field::parsePlace(descriptor);
                QVERIFY2(place.fits(bits), qPrintable(at));
                bringForward(table);
                const quint32 fieldValue = place.extract(value);
                // The setting the library reads in the field's bits; a value
                // no setting stands for leaves the row as it was.
                const chips::Field *f = libraryField(c, descriptor);
                const std::optional<int> k = !f || !f->mapping ? std::optional<int>(int(fieldValue))
                                                               : f->mapping->option(fieldValue);
                BitStrip *registerBits = fields->registerBits(table, row);
                QVERIFY2(registerBits, qPrintable(at));
                if (k) {
                    QVERIFY2(texts(registerBits) == BitFieldEditor::binary(value, bits),
                             qPrintable(at));
                    QCOMPARE(highlight(registerBits), expectedHighlight(place, bits));
                }
                if (BitStrip *fieldBits = fields->fieldBits(table, row)) {
                    QCOMPARE(fieldBits->cellCount(), place.width());
                    if (k)
                        QCOMPARE(texts(fieldBits),
                                 BitFieldEditor::binary(f && f->mapping ? f->mapping->value(*k)
                                                                        : fieldValue,
                                                        place.width()));
                }
                if (f && k) {
                    QComboBox *combo = fields->comboBox(table, row);
                    QCOMPARE(combo->currentIndex(), *k >= 0 && *k < combo->count() ? *k : -1);
                }
                const QString tip = place.width() == 1
                    ? QStringLiteral("%1 bit %2").arg(place.reg).arg(place.high)
                    : QStringLiteral("%1 bits %2 to %3 (%4 bits)")
                          .arg(place.reg)
                          .arg(place.high)
                          .arg(place.low)
                          .arg(place.width());
                bool tipFound = false;
                for (int column = 0; column < table->columnCount(); ++column) {
                    const QTableWidgetItem *item = table->item(row, column);
                    if (item && item->text() == descriptor) {
                        // A descriptor its column cuts stands whole above its bits.
                        QVERIFY2(item->toolTip().endsWith(tip), qPrintable(item->toolTip()));
                        tipFound = true;
                    }
                }
                QVERIFY2(tipFound, qPrintable(at));
                ++rowsSeen;
            }
        }
    }
    QVERIFY(rowsSeen > 0);
}

void TestWindowCodec::windowAndLibraryReadAFileAlike_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("first"); // the first line: %h header, else the address as written
    QTest::addColumn<bool>("bareValues"); // values without "0x", in capitals
    for (const QString &name : chips::names()) {
        const chips::Chip &c = *chips::find(name);
        const quint32 a = c.registers.first().address;
        const auto row = [&](const char *what, const QString &first, bool bare = false) {
            QTest::newRow(qPrintable(name + QLatin1String(": ") + QLatin1String(what)))
                << name << first << bare;
        };
        row("header", QStringLiteral("%h"));
        row("header, bare values", QStringLiteral("%h"), true);
        row("no header, 0x and two digits", QStringLiteral("0x%1").arg(a, 2, 16, QLatin1Char('0')));
        row("no header, 0x and one digit", QStringLiteral("0x%1").arg(a, 0, 16));
        row("no header, bare", QString::number(a, 16));
        row("no header, capital 0X and leading zeros",
            QStringLiteral("0X%1").arg(a, 4, 16, QLatin1Char('0')));
        // The first address's text with a digit after it ("0x01" and
        // "0x011"): another address, so the line is the header.
        row("first field holds the first address as a prefix",
            c.registers.first().addressText + "1");
    }
}

// The same file loaded by the window (Load File, as the user clicks it) and
// read by the library (what velbrook-cli's load and diff use): the same
// values for the same registers, whichever way the first line writes its
// address.
void TestWindowCodec::windowAndLibraryReadAFileAlike()
{
    QFETCH(QString, chip);
    QFETCH(QString, first);
    QFETCH(bool, bareValues);
    DeviceWindow *w = open(chip);
    QVERIFY(w && w->port->serial_flag());
    RegisterMap *engine = engineOf(w);
    QVERIFY(engine);
    const chips::Chip &c = *engine->chip();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));

    QVector<QByteArray> values;
    QVector<quint32> expected;
    for (int i = 0; i < c.registers.size(); ++i) {
        const quint32 v = sampleValue(i, c.registers[i].mask()) | 1u;
        expected << v;
        values << (bareValues ? QByteArray::number(v, 16).toUpper()
                              : protocol::valueText(v).toLatin1());
    }
    const bool three = c.fileForm == chips::FileForm::ThreeColumn;
    const QString &firstAddress = c.registers.first().addressText;
    QByteArray firstLine;
    if (first == QLatin1String("%h"))
        firstLine = three ? "Address,Register Name,Data" : "Address,Data";
    else if (first.startsWith(firstAddress) && first != firstAddress)
        firstLine = first.toLatin1() + (three ? ",X,0x0" : ",0x0");
    const QByteArray file = registerFile(c, values, firstLine, first.toLatin1());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registers.csv"));
    writeFile(path, file);

    const chips::Bank reader(c);
    QString error;
    const auto library = reader.readFile(path, &error);
    QVERIFY2(library, qPrintable(error));
    QCOMPARE(error, QString());
    QCOMPARE(*library, expected);

    QPushButton *load = loadButton(w, chip);
    QVERIFY(load);
    ModalAnswerer answerer;
    filedialogs::presetAnswers({path});
    m_board->clearLog();
    load->click();
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(m_board->received(), QByteArray());
    for (int i = 0; i < c.registers.size(); ++i) {
        const RegisterMap::Location where = engine->locate(i);
        QVERIFY(where);
        QCOMPARE(cellText(where.table, where.row, RegisterMap::kDataColumn),
                 protocol::valueText(library->at(i)));
    }
}

QTEST_MAIN(TestWindowCodec)
#include "test_windowcodec.moc"
