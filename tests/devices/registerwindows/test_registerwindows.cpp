// The register windows' copy, C header export, recent register files and
// remembered size and position, each window on a virtual board carrying
// its chip.

#include "bank.h"
#include "bench.h"
#include "cheader.h"
#include "cheaderchecks.h"
#include "chip.h"
#include "chipmodels.h"
#include "filedialogs.h"
#include "interfacefirmware.h"
#include "modalanswerer.h"
#include "registerfiles.h"
#include "registermap.h"
#include "registerwindows.h"
#include "testfiles.h"
#include "top_QH9730.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Searches the window's children at any depth and skips a RegisterMap without a chip, so a result
// that isn't null can be asked for its chip() straight away.
RegisterMap *engineOf(const QWidget *window)
{
    for (RegisterMap *engine : window->findChildren<RegisterMap *>()) {
        if (engine->chip())
            return engine;
    }
    return nullptr;
}

// The menu is known by its actionConnect entry, not by its title or place in the menu bar.
QMenu *fileMenu(const QMainWindow *window)
{
    for (QAction *menu : window->menuBar()->actions()) {
        if (menu->menu() && menu->menu()->findChild<QAction *>(QStringLiteral("actionConnect")))
            return menu->menu();
        // An action can sit in a menu without being its child object, for instance when the window
        // owns it; findChild misses it then, so the menu's own action list is searched too.
        if (menu->menu()) {
            for (QAction *entry : menu->menu()->actions()) {
                if (entry->objectName() == QLatin1String("actionConnect"))
                    return menu->menu();
            }
        }
    }
    return nullptr;
}

// Each entry becomes objectName=text and a separator becomes "-", so comparing one list checks
// identity, label and order together.
QStringList entries(const QMenu *menu)
{
    QStringList list;
    for (QAction *entry : menu->actions())
        list << (entry->isSeparator() ? QStringLiteral("-")
                                      : entry->objectName() + QLatin1Char('=') + entry->text());
    return list;
}

// Brings the page holding a widget to the front, as the user picks its tab.
void bringForward(QWidget *widget)
{
    // The climb goes on to the top so that nested stacks all switch. setCurrentWidget needs the
    // stack's own page, which is why w trails its parent by one step. QTabWidget keeps its pages
    // in a QStackedWidget, so tab pages are reached as well.
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (auto *stack = qobject_cast<QStackedWidget *>(parent))
            stack->setCurrentWidget(w);
    }
}

void clickRow(QTableWidget *table, int row, int column, Qt::KeyboardModifiers modifiers = {})
{
    QTableWidgetItem *item = table->item(row, column);
    QVERIFY(item);
    // Scrolling comes first because visualItemRect is in viewport coordinates: for a row out of
    // view the click would land outside the viewport.
    table->scrollToItem(item);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                      table->visualItemRect(item).center());
}

// Distinct values that use the registers' bits, for a register file.
QVector<std::optional<quint32>> sampleValues(const chips::Chip &chip)
{
    QVector<std::optional<quint32>> values;
    // With a mask of 0xff, registers 0, 1 and 2 get 0xc3, 0xfa and 0x31, from 0x5ac3, 0x77fa and
    // 0x9531. The step is odd, so under that mask the low byte repeats only after 256 registers.
    for (int i = 0; i < chip.registers.size(); ++i)
        values << ((0x5ac3u + 0x1d37u * quint32(i)) & chip.registers[i].mask());
    return values;
}

// Returns an empty string on success and the bank's error otherwise, so a caller that compares
// with QString() gets the reason printed on failure. Values go by register index, and an entry
// without a value leaves that register unset in the bank.
QString writeRegisterFile(const QString &path, const chips::Chip &chip,
                          const QVector<std::optional<quint32>> &values)
{
    chips::Bank bank(chip);
    for (int i = 0; i < values.size(); ++i) {
        if (values[i])
            bank.setValue(i, *values[i]);
    }
    QString error;
    return bank.save(path, &error) ? QString() : error;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of those
// with a _data partner, so a test starts with a new bench and board. Tests get their window from
// open() and then drive it through its widgets, checking tables, clipboard, files and the bytes
// the board received.
class TestRegisterWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void copyPutsTheSelectedRowsOnTheClipboard_data();
    void copyPutsTheSelectedRowsOnTheClipboard();
    void exportedHeaderHoldsWhatTheTablesShow_data();
    void exportedHeaderHoldsWhatTheTablesShow();
    void recentRegisterFilesLoadAsLoadFileDoes();
    void sizeAndPositionAreRemembered();
    void unusableSettingsAreIgnored_data();
    void unusableSettingsAreIgnored();

private:
    // The window of that chip on a verified board carrying the chip model.
    DeviceWindow *open(const QString &chip);

    std::unique_ptr<Bench> m_bench;
    std::shared_ptr<sim::VirtualBoard> m_board;
    // Becomes null when the window is destroyed, whoever destroys it; tests wait on that after
    // close(), and cleanup() can then delete a null pointer without effect.
    QPointer<DeviceWindow> m_window;
    // The chip whose model is on m_board; empty until the first open() of a test.
    QString m_installed;
    // Lives as long as the test object, so files stay between data rows; those written per row
    // carry the chip's name to keep them apart.
    QTemporaryDir m_dir;
};

void TestRegisterWindows::init()
{
    m_bench = std::make_unique<Bench>();
    m_board = m_bench->addBoard();
    // The board is new and has no chip yet, so the next open() must install one.
    m_installed.clear();
}

// The window goes first, while the bench and board it was opened on still exist.
void TestRegisterWindows::cleanup()
{
    delete m_window.data();
    m_bench.reset();
    m_board.reset();
}

// Call it again only with the same chip and once the earlier window is gone: a second name would
// not change the board's model, and m_window tracks just the latest window for cleanup().
DeviceWindow *TestRegisterWindows::open(const QString &chip)
{
    // The board keeps its chip for every window opened on it.
    if (m_installed.isEmpty()) {
        m_installed = chip;
        sim::installChipModel(*m_board, chip);
    }
    m_window = makeWindow(chip);
    return m_window;
}

// Rows follow chips::names(), so a name that makeWindow() doesn't know yields a null window and
// fails the test's first check.
void addChipRows()
{
    QTest::addColumn<QString>("chip");
    for (const QString &name : chips::names())
        QTest::newRow(qPrintable(name)) << name;
}

void TestRegisterWindows::copyPutsTheSelectedRowsOnTheClipboard_data()
{
    addChipRows();
}

void TestRegisterWindows::copyPutsTheSelectedRowsOnTheClipboard()
{
    QFETCH(QString, chip);
    DeviceWindow *w = open(chip);
    QVERIFY(w && w->port->serial_flag());
    RegisterMap *engine = engineOf(w);
    QVERIFY(engine);
    const chips::Chip &c = *engine->chip();
    // Fills the bank from the board, so the expected text below is built from values that were
    // read.
    engine->Read_All_Registers();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));

    // Rows 1 to 3 of the first register's table: a click, then a click with
    // Shift on the third.
    const RegisterMap::Location first = engine->locate(c.readAllOrder.first());
    QVERIFY(first);
    QTableWidget *table = first.table;
    bringForward(table);
    // With the first register in row 0 this selects rows 1 to 3. In a table of three rows the
    // bottom is held at row 2, the last one.
    const int top = first.row + 1;
    const int bottom = qMin(first.row + 3, table->rowCount() - 1);
    // The Data cells: the name and address cells take no selection.
    clickRow(table, top, RegisterMap::kDataColumn);
    clickRow(table, bottom, RegisterMap::kDataColumn, Qt::ShiftModifier);
    // Cleared before each copy, so text left from an earlier one cannot pass the comparison.
    QGuiApplication::clipboard()->clear();
    // Taken after Read_All_Registers, whose traffic must not count against the copying.
    const QByteArray before = m_board->received();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);

    QString expected;
    for (int row = top; row <= bottom; ++row) {
        const int index = engine->registerIndex(table, row);
        QVERIFY(index >= 0);
        const chips::Register &r = c.registers[index];
        expected += r.name + QLatin1Char('\t') + r.addressText + QLatin1Char('\t')
            + engine->bank()->valueText(index) + QLatin1Char('\n');
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    // The same rows by the keyboard: Shift+Down from the first.
    clickRow(table, top, RegisterMap::kDataColumn);
    // One key press per row past the first: from row 1 to row 3 that is two.
    for (int row = top; row < bottom; ++row)
        QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // Copying sends nothing.
    QCOMPARE(m_board->received(), before);

    // The table's context menu has the same "Copy"; one row selected.
    clickRow(table, top, RegisterMap::kDataColumn);
    QGuiApplication::clipboard()->clear();
    QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    // Under ActionsContextMenu Qt builds the menu from the widget's actions(), so finding the
    // action there shows that it is in the menu without opening a popup that would wait for input.
    QAction *copy = table->findChild<QAction *>(QStringLiteral("actionCopyRows"));
    QVERIFY(copy && table->actions().contains(copy));
    QCOMPARE(copy->text(), QStringLiteral("Copy"));
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             expected.section(QLatin1Char('\n'), 0, 0) + '\n');
}

void TestRegisterWindows::exportedHeaderHoldsWhatTheTablesShow_data()
{
    addChipRows();
}

void TestRegisterWindows::exportedHeaderHoldsWhatTheTablesShow()
{
    QFETCH(QString, chip);
    DeviceWindow *w = open(chip);
    QVERIFY(w && w->port->serial_flag());
    RegisterMap *engine = engineOf(w);
    QVERIFY(engine);
    const chips::Chip &c = *engine->chip();

    // The File menu: the window's own entries, then the two added ones
    // before Exit.
    QMenu *file = fileMenu(w);
    QVERIFY(file);
    QCOMPARE(
        entries(file),
        QStringList({"actionConnect=Connect", "actionRecentRegisterFiles=Recent Register Files",
                     "actionExportCHeader=Export C Header...", "-", "actionExit=Exit"}));

    // The values come into the tables from a register file.
    const QVector<std::optional<quint32>> values = sampleValues(c);
    const QString csv = m_dir.filePath(chip + QStringLiteral(".csv"));
    QCOMPARE(writeRegisterFile(csv, c, values), QString());
    // The preset path answers the file question that Load_File asks, so no dialog waits for a
    // user.
    filedialogs::presetAnswers({csv});
    engine->Load_File();

    // Read back from the cells' text, not taken from the values written, so the header is later
    // compared with what the user sees. A cell that doesn't parse as hex fails the test.
    QVector<std::optional<quint32>> shown(c.registers.size());
    for (int i = 0; i < c.registers.size(); ++i) {
        const RegisterMap::Location where = engine->locate(i);
        QVERIFY(where);
        const auto value = protocol::parseHex(
            registerfiles::cellText(where.table, where.row, RegisterMap::kDataColumn));
        QVERIFY(value);
        shown[i] = *value;
    }
    QCOMPARE(shown, values);

    const QString header = m_dir.filePath(chip + QStringLiteral(".h"));
    // The board's log keeps growing, so the check below looks only at bytes past this length.
    // Comparing the whole log would fail for a window that reads its pins meanwhile.
    const QByteArray before = m_board->received();
    filedialogs::presetAnswers({header});
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(filedialogs::questions().first().caption, QStringLiteral("Export C Header"));
    QCOMPARE(filedialogs::questions().first().filter, QStringLiteral("*.h"));
    QVERIFY(QFile::exists(header));
    // An empty string means the header agrees; otherwise it tells what differs.
    const QString problem = checkCHeader(header, c, shown);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The bank holds what was loaded, and the header says the same.
    QCOMPARE(chips::bankValues(*engine->bank()), shown);
    // No register frame went out (a window's own watch may read its pins).
    QVERIFY(!m_board->received().mid(before.size()).contains('E'));

    // A file that cannot be written is said so; nothing is left behind.
    const QString nowhere = m_dir.filePath(QStringLiteral("gone/") + chip + QStringLiteral(".h"));
    // The folder "gone" is never created, so the write fails and a message box opens. The answerer
    // must be set up before the key press, because a modal box holds up the test until it is
    // answered.
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({nowhere});
    QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Export C Header"));
    QVERIFY2(answerer.seen().first().text.startsWith(
                 QStringLiteral("The header \"%1\" could not be written: ").arg(nowhere)),
             qPrintable(answerer.seen().first().text));
    QVERIFY(!QFile::exists(nowhere));
}

void TestRegisterWindows::recentRegisterFilesLoadAsLoadFileDoes()
{
    const QString chip = QStringLiteral("QM5360_EVB_v2_0");
    // The cast holds because makeWindow() builds a QM5360_top for this name; the button members
    // used below need that type.
    auto *w = static_cast<QM5360_top *>(open(chip));
    QVERIFY(w && w->port->serial_flag());
    const chips::Chip &c = *engineOf(w)->chip();
    QMenu *recent = w->findChild<QMenu *>(QStringLiteral("menuRecentRegisterFiles"));
    QVERIFY(recent);
    // With no file loaded or saved yet the submenu is disabled.
    QVERIFY(!recent->menuAction()->isEnabled());

    // An ampersand in a name is shown, not taken for a shortcut.
    const QString loaded = m_dir.filePath(QStringLiteral("loaded&kept.csv"));
    QVector<std::optional<quint32>> values = sampleValues(c);
    QCOMPARE(writeRegisterFile(loaded, c, values), QString());
    filedialogs::presetAnswers({loaded});
    w->pushButton_3->click(); // Load File
    const QString saved = m_dir.filePath(QStringLiteral("saved.csv"));
    // Saving puts a file on the recent list just as loading does, which gives the list its second
    // entry.
    filedialogs::presetAnswers({saved});
    w->pushButton_4->click(); // Save File
    QVERIFY(QFile::exists(saved));

    // The latest first; a window opened later finds the same list.
    const auto shown = [](const QString &path) {
        // A doubled ampersand shows as one in a menu, so loaded&kept.csv is expected as
        // loaded&&kept.csv.
        return QDir::toNativeSeparators(path).replace(QStringLiteral("&"), QStringLiteral("&&"));
    };
    // The single ampersand before the number makes that digit the entry's shortcut key.
    const QStringList expected {QStringLiteral("&1 ") + shown(saved),
                                QStringLiteral("&2 ") + shown(loaded)};
    const auto texts = [](const QMenu *menu) {
        QStringList list;
        for (QAction *a : menu->actions())
            list << a->text();
        return list;
    };
    QCOMPARE(texts(recent), expected);
    QVERIFY(recent->menuAction()->isEnabled());
    // This also destroys the submenu that recent points to, so it has to be looked up again in the
    // new window.
    delete m_window.data();
    w = static_cast<QM5360_top *>(open(chip));
    QVERIFY(w && w->port->serial_flag());
    recent = w->findChild<QMenu *>(QStringLiteral("menuRecentRegisterFiles"));
    QCOMPARE(texts(recent), expected);

    // Choosing the loaded file fills the tables as Load File does, and
    // sends nothing.
    const QByteArray before = m_board->received();
    // The new window shows 0x00 here at first, so the value checked after the trigger can only
    // have come from the file.
    const RegisterMap::Location mrconf2 = engineOf(w)->locate(c.indexOf(QStringLiteral("MRCONF2")));
    QCOMPARE(registerfiles::cellText(mrconf2.table, mrconf2.row, RegisterMap::kDataColumn),
             QStringLiteral("0x00"));
    // Entry 1 is the loaded file, as the saved one is the latest. Choosing it moves it to the
    // front, which the list comparison below expects.
    recent->actions().at(1)->trigger();
    QCOMPARE(registerfiles::cellText(mrconf2.table, mrconf2.row, RegisterMap::kDataColumn),
             protocol::valueText(*values[c.indexOf(QStringLiteral("MRCONF2"))]));
    QCOMPARE(*engineOf(w)->bank()->value(c.indexOf(QStringLiteral("MRCONF2"))),
             *values[c.indexOf(QStringLiteral("MRCONF2"))]);
    QCOMPARE(m_board->received(), before);
    QCOMPARE(
        texts(recent),
        QStringList({QStringLiteral("&1 ") + shown(loaded), QStringLiteral("&2 ") + shown(saved)}));

    // A file gone since: the message Load File gives for it, nothing loaded.
    QVERIFY(QFile::remove(loaded));
    // The message from Load File serves as the reference: title and text are compared with it
    // instead of with wording written out here.
    ModalAnswerer fromLoad;
    fromLoad.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({loaded});
    w->pushButton_3->click();
    QCOMPARE(fromLoad.seen().size(), 1);
    ModalAnswerer fromRecent;
    fromRecent.clickInOrder({QStringLiteral("OK")});
    // The loaded file is entry 0 now, since choosing it above moved it up.
    recent->actions().at(0)->trigger();
    QCOMPARE(fromRecent.seen().size(), 1);
    QCOMPARE(fromRecent.seen().first().title, fromLoad.seen().first().title);
    QCOMPARE(fromRecent.seen().first().text, fromLoad.seen().first().text);
    QVERIFY(fromRecent.seen().first().text.contains(loaded));
    QCOMPARE(m_board->received(), before);
}

void TestRegisterWindows::sizeAndPositionAreRemembered()
{
    const QString chip = QStringLiteral("QS8620");
    DeviceWindow *w = open(chip);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QSize fresh = w->size();
    // Smaller than it opened at: a window larger than the screen is fitted to it.
    const QRect chosen(QPoint(37, 41), fresh - QSize(24, 16));
    w->setGeometry(chosen);
    // The window system may apply a geometry a little later, so the test waits for it before
    // closing; otherwise the size remembered could be the old one.
    QTRY_COMPARE(w->geometry(), chosen);
    w->close();
    // Closing also destroys the window, in a later turn of the event loop; the second window is
    // opened only after that.
    QTRY_VERIFY(!m_window);

    w = open(chip);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->geometry(), chosen);
}

void TestRegisterWindows::unusableSettingsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("folder");
    QByteArray noise;
    // The bytes are the same on each run: 0, 239, 222 and so on. As 7919 is odd, 256 steps in a
    // row give every byte value once, and 4096 bytes hold 16 such rounds.
    for (int i = 0; i < 4096; ++i)
        noise += char((i * 7919) % 256);
    QTest::newRow("noise") << noise << false;
    // A rectangle with three numbers, a broken variant and an unclosed section. The doubled
    // backslashes put a backslash and a 0 in the file, not zero bytes, so QByteArray takes the
    // whole literal.
    QTest::newRow("wrong types") << QByteArray(
        "[windows]\nQS8620_top\\geometry=@Rect(1 2 3)\n"
        "[recentRegisterFiles]\nQS8620=@Variant(\\0\\0\\0\x7f)\n"
        "[%General\n=\n\\\n") << false;
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void TestRegisterWindows::unusableSettingsAreIgnored()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, folder);
    const QString chip = QStringLiteral("QS8620");
    // The size of a window that remembers nothing.
    DeviceWindow *w = open(chip);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QSize fresh = w->size();
    // The window is gone before the settings are replaced, so it cannot write over the prepared
    // contents.
    delete m_window.data();

    // The next steps delete and replace whatever is at this path, so the test stops unless it lies
    // in the temporary folder, away from a user's own settings.
    const QString path = QSettings().fileName();
    QVERIFY(path.startsWith(QDir::tempPath()));
    // A file left there would keep mkpath from making a folder of the same name.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (folder)
        QVERIFY(QDir().mkpath(path));
    else
        writeFile(path, contents);

    w = open(chip);
    QVERIFY(w && w->port->serial_flag());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Neither the geometry nor the recent list may take anything from the unusable settings: the
    // size is that of a first opening and the list is empty.
    QCOMPARE(w->size(), fresh);
    QMenu *recent = w->findChild<QMenu *>(QStringLiteral("menuRecentRegisterFiles"));
    QVERIFY(recent);
    QVERIFY(recent->actions().isEmpty());
    // Closing tries to keep the geometry; nothing fails.
    w->close();
    QTRY_VERIFY(!m_window);
    // A folder left at this path would stand in the way of the next settings file.
    if (folder)
        QVERIFY(QDir(path).removeRecursively());
}

// Makes the QApplication that the widgets and clipboard need; the .moc include follows because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRegisterWindows)
#include "test_registerwindows.moc"
