/*
 * Qt Test cases drive Choose_Device through select() and check which windows it leaves open, using
 * slotWindow() and QPointers that turn null once a window is destroyed. dispatch() supplies
 * entries whose factories build plain FrameWindows and can log what they saw while building. Where
 * windows are built, a Bench is set up first; it provides the boards they search for and records
 * the questions they ask. Closing is covered from several sides: a window closed later, one closed
 * during its own construction, and the launcher going first.
 */
#include "bench.h"
#include "choose_device.h"
#include "framewindow.h"

#include <QLabel>
#include <QtTest>

class TestLauncher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }
    void form();
    void emptyItemDoesNothing();
    void sameSlotReplacesOnlyAfterTheNewWindowIsBuilt();
    void differentSlotsCoexist();
    void sameDeviceTwiceWithOneBoard();
    void closedWindowLeavesItsSlotEmpty();
    void windowThatClosedWhileStartingIsNotShown();
    void closingTheLauncherLeavesDeviceWindowsOpen();

private:
    QList<DeviceEntry> dispatch(QStringList *built = nullptr);
    // Set by a test between two select() calls and read by the factories. As a QPointer it turns
    // null with the window, so a factory can tell whether the old one is still alive.
    QPointer<QMainWindow> m_seenOld;
};

// Three names over two slots, each opening a frame-only window; "built"
// records, per construction, whether the slot's old window still existed.
QList<DeviceEntry> TestLauncher::dispatch(QStringList *built)
{
    // The factories run later, inside select(), so they copy the pointers this and built; the list
    // behind built must outlive the launcher's last select().
    auto make = [this, built](const QString &name, char slot) {
        return DeviceEntry {name, slot, [this, built, name] {
                                if (built)
                                    *built << name + (m_seenOld ? "+old" : "");
                                auto *w = new FrameWindow;
                                w->setObjectName(name);
                                return w;
                            }};
    };
    return {make("QH9730", 'X'), make("QP6470", 'X'), make("QM4250", 'W')};
}

void TestLauncher::form()
{
    // No entries are passed, yet the list below is complete: the names on offer do not depend on
    // which devices have a window.
    Choose_Device launcher({});
    QCOMPARE(launcher.windowTitle(), QStringLiteral("Velbrook 6.5"));
    QCOMPARE(launcher.size(), QSize(283, 385));
    QCOMPARE(launcher.minimumSize(), QSize(283, 385));
    QCOMPARE(launcher.maximumSize(), QSize(500, 500));
    QVERIFY(!launcher.windowIcon().isNull());
    QComboBox *list = launcher.deviceList();
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    QCOMPARE(items,
             QStringList({"", "QM4250", "QH9730", "QP6470", "QS8610", "QM5360_Reg_EEPROM_Flash",
                          "QS8620", "QM5360_EVB_v1_0", "QM5360_EVB_v2_0"}));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(list->maxVisibleItems(), 15);
    auto *heading = launcher.findChild<QLabel *>("label");
    QCOMPARE(heading->text(), QStringLiteral("Choose The Controller:"));
    QCOMPARE(heading->font().pointSize(), 17);
    QVERIFY(heading->font().bold());
    QCOMPARE(heading->maximumHeight(), 70);
    auto *logo = launcher.findChild<QLabel *>("label_2");
    QVERIFY(logo->text().isEmpty());
    QVERIFY(logo->styleSheet().contains("border-image: url(:/images/logo.png)"));
    QVERIFY(!QPixmap(":/images/logo.png").isNull());
    QDir bundle(":/images");
    // An exact count, so adding or removing an image in the bundle means changing this number too.
    QCOMPARE(bundle.entryList().size(), 11);
}

void TestLauncher::emptyItemDoesNothing()
{
    Bench bench;
    Choose_Device launcher(dispatch());
    launcher.select(QString());
    launcher.select(QStringLiteral("QS8620")); // no window for it yet
    QVERIFY(!launcher.slotWindow('W') && !launcher.slotWindow('X') && !launcher.slotWindow('Z'));
}

void TestLauncher::sameSlotReplacesOnlyAfterTheNewWindowIsBuilt()
{
    Bench bench;
    bench.addBoard();
    QStringList built;
    Choose_Device launcher(dispatch(&built));
    launcher.select(QStringLiteral("QH9730"));
    QPointer<QMainWindow> first = launcher.slotWindow('X');
    QVERIFY(first && first->isVisible());
    // Set only after the first select(), so the first record has no suffix and only the second can
    // read "+old".
    m_seenOld = first;
    launcher.select(QStringLiteral("QP6470"));
    m_seenOld.clear();
    QCOMPARE(built, QStringList({"QH9730", "QP6470+old"}));
    // Checked without waiting for events: the old window must be gone by the time select()
    // returns.
    QVERIFY(first.isNull());
    QCOMPARE(launcher.slotWindow('X')->objectName(), QStringLiteral("QP6470"));
}

void TestLauncher::differentSlotsCoexist()
{
    Bench bench;
    // One board for each window, since an open window holds the board it found.
    bench.addBoard(QStringLiteral("ttyACM0"));
    bench.addBoard(QStringLiteral("ttyACM1"));
    Choose_Device launcher(dispatch());
    launcher.select(QStringLiteral("QM4250"));
    launcher.select(QStringLiteral("QP6470"));
    QVERIFY(launcher.slotWindow('W') && launcher.slotWindow('W')->isVisible());
    QVERIFY(launcher.slotWindow('X') && launcher.slotWindow('X')->isVisible());
}

// The new window searches while the old one holds the only board; it ends in
// Dummy Mode, the old one goes, and File, Connect then finds the board.
void TestLauncher::sameDeviceTwiceWithOneBoard()
{
    Bench bench;
    auto board = bench.addBoard();
    Choose_Device launcher(dispatch());
    launcher.select(QStringLiteral("QM4250"));
    QPointer<QMainWindow> first = launcher.slotWindow('W');
    launcher.select(QStringLiteral("QM4250"));
    // Only the second window asks, because ttyACM0 was still held by the first while it searched.
    QCOMPARE(bench.questions().size(), 1);
    QVERIFY(bench.questions().first().contains("in use"));
    QVERIFY(first.isNull());
    auto *second = qobject_cast<FrameWindow *>(launcher.slotWindow('W'));
    QVERIFY(second->port->Dummy_Mode());
    // Destroying the first window released the board, which is what lets the Connect action below
    // succeed.
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
    second->actionConnect->trigger();
    QVERIFY(second->port->serial_flag());
    QCOMPARE(second->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
}

void TestLauncher::closedWindowLeavesItsSlotEmpty()
{
    Bench bench;
    Choose_Device launcher(dispatch());
    launcher.select(QStringLiteral("QM4250"));
    launcher.slotWindow('W')->close();
    // The slot empties only once events are processed, hence the retrying check instead of a plain
    // one.
    QTRY_VERIFY(!launcher.slotWindow('W'));
}

void TestLauncher::windowThatClosedWhileStartingIsNotShown()
{
    Bench bench;
    QPointer<QMainWindow> built;
    Choose_Device launcher(
        {DeviceEntry {"QM4250", 'W', [&built] {
                          auto *w = new FrameWindow;
                          w->close(); // as a board in stand-alone operation makes it
                          built = w;
                          return w;
                      }}});
    launcher.select(QStringLiteral("QM4250"));
    // After select() the closed window still exists but stays hidden; its deletion follows from
    // the event loop.
    QVERIFY(built && !built->isVisible());
    QTRY_VERIFY(built.isNull());
    QVERIFY(!launcher.slotWindow('W'));
}

void TestLauncher::closingTheLauncherLeavesDeviceWindowsOpen()
{
    Bench bench;
    // Created on the heap so that it can be destroyed in mid-test, while the device window lives
    // on.
    auto *launcher = new Choose_Device(dispatch());
    launcher->show();
    launcher->select(QStringLiteral("QM4250"));
    QPointer<QMainWindow> device = launcher->slotWindow('W');
    QVERIFY(launcher->close());
    delete launcher;
    QVERIFY(device && device->isVisible());
    device->close();
}

QTEST_MAIN(TestLauncher)
#include "test_launcher.moc"
