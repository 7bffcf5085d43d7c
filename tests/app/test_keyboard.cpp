#include "bench.h"
#include "bitfieldeditor.h"
#include "demo.h"
#include "dispatch.h"
#include "filedialogs.h"
#include "keyboard.h"
#include "modalanswerer.h"
#include "stdoutcapture.h"
#include "virtualboard.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// A window of the dispatch table on a verified board carrying its chip, as
// the demo gives it, shown and active so that its keys reach it.
struct Rig
{
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board;
    std::unique_ptr<QMainWindow> w;

    explicit Rig(const QString &name) : board(Demo::boardFor(name))
    {
        bench.hub.addPort(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                          QStringLiteral("USB VID:PID=2341:0043"), board);
        StdoutCapture quiet;
        w.reset(deviceNamed(name).create());
    }
    bool activate()
    {
        w->show();
        QApplication::setActiveWindow(w.get());
        return QTest::qWaitForWindowActive(w.get());
    }
};

// Keys other desktops give a standard meaning, beyond those of this one
// (QKeySequence::keyBindings knows only the desktop it runs on).
const QList<QKeySequence> kOtherDesktopsKeys {
    QKeySequence(Qt::Key_F5),
    QKeySequence(Qt::Key_F11),
    QKeySequence(Qt::CTRL | Qt::Key_R),
    QKeySequence(Qt::CTRL | Qt::Key_H),
    QKeySequence(Qt::CTRL | Qt::Key_G),
    QKeySequence(Qt::CTRL | Qt::Key_K),
    QKeySequence(Qt::CTRL | Qt::Key_D),
    QKeySequence(Qt::CTRL | Qt::Key_W),
    QKeySequence(Qt::CTRL | Qt::Key_Q),
    QKeySequence(Qt::CTRL | Qt::Key_Y),
    QKeySequence(Qt::CTRL | Qt::Key_F4),
    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G),
    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
    // Kept for the register tables' copy and the C header export.
    QKeySequence(Qt::CTRL | Qt::Key_C),
    QKeySequence(Qt::CTRL | Qt::Key_E),
};

// The standard key a shortcut may stand for, by the object name of its action.
QKeySequence::StandardKey allowedStandardKey(const QString &action)
{
    if (action == QLatin1String("keyLoadFile"))
        return QKeySequence::Open;
    if (action == QLatin1String("keySaveFile"))
        return QKeySequence::Save;
    if (action == QLatin1String("actionManual"))
        return QKeySequence::HelpContents;
    return QKeySequence::UnknownKey;
}

QString standardMeaning(const QKeySequence &key, QKeySequence::StandardKey allowed)
{
    for (int k = QKeySequence::HelpContents; k <= QKeySequence::Cancel; ++k) {
        const auto standard = QKeySequence::StandardKey(k);
        if (standard != allowed && QKeySequence::keyBindings(standard).contains(key))
            return QStringLiteral("standard key %1").arg(k);
    }
    if (allowed == QKeySequence::UnknownKey && kOtherDesktopsKeys.contains(key))
        return QStringLiteral("another desktop's standard key");
    return QString();
}

QPushButton *buttonWithText(QWidget *w, const QString &text)
{
    for (QPushButton *button : w->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void menusHaveMnemonicsAndKeysStayApart_data();
    void menusHaveMnemonicsAndKeysStayApart();
    void keyDoesWhatItsButtonOrEntryDoes_data();
    void keyDoesWhatItsButtonOrEntryDoes();
    void readAllKeyReadsEveryRegister();
    void rowsAndSettingsTellWhatTheyAre_data();
    void rowsAndSettingsTellWhatTheyAre();
};

void TestKeyboard::menusHaveMnemonicsAndKeysStayApart_data()
{
    QTest::addColumn<QString>("name");
    for (const DeviceEntry &entry : deviceDispatch())
        QTest::newRow(qPrintable(entry.name)) << entry.name;
}

// Over every window of the dispatch table: each menu of the bar has a
// mnemonic of its own, the manual is on F1 (the last Help entry where there
// is a Help menu), File > Connect has its key, every register button named
// in keyboard::buttonKeys() has its key and names it in its tooltip, and no
// two actions of a window share a key or take a standard key for another use.
void TestKeyboard::menusHaveMnemonicsAndKeysStayApart()
{
    QFETCH(QString, name);
    Rig rig(name);
    QMainWindow *w = rig.w.get();

    QSet<int> mnemonics;
    for (QAction *menu : w->menuBar()->actions()) {
        if (!menu->menu())
            continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(menu->text());
        QVERIFY2(!mnemonic.isEmpty(), qPrintable(menu->text()));
        QVERIFY2(!mnemonics.contains(mnemonic[0]), qPrintable(menu->text()));
        mnemonics << mnemonic[0];
    }
    QVERIFY(mnemonics.size() >= 2);

    auto *manualEntry = w->findChild<QAction *>(QStringLiteral("actionManual"));
    QVERIFY(manualEntry);
    QCOMPARE(manualEntry->shortcut(), keyboard::manualKey());
    if (auto *help = w->menuBar()->findChild<QMenu *>(QStringLiteral("menuHelp")))
        QCOMPARE(help->actions().last(), manualEntry);
    else
        QVERIFY(w->actions().contains(manualEntry));
    auto *connectEntry = w->findChild<QAction *>(QStringLiteral("actionConnect"));
    QVERIFY(connectEntry);
    QCOMPARE(connectEntry->shortcut(), keyboard::connectKey());

    for (const keyboard::ButtonKey &key : keyboard::buttonKeys()) {
        QPushButton *button = buttonWithText(w, key.text);
        if (!button)
            continue;
        auto *press = w->findChild<QAction *>(key.name);
        QVERIFY2(press, qPrintable(key.text));
        QCOMPARE(press->shortcut(), key.key);
        QVERIFY2(button->toolTip().contains(key.key.toString(QKeySequence::NativeText)),
                 qPrintable(button->toolTip()));
    }

    // Every key of the window: an action's (menu entries, the frame's keys)
    // or a QShortcut's. Two keys of the window as a whole would be ambiguous,
    // and so would a widget's key (a table's own) that is also one of them;
    // the same key on two widgets is not.
    struct Key
    {
        QKeySequence key;
        QString owner;
        bool windowWide;
    };
    const auto wide = [](Qt::ShortcutContext c) {
        return c == Qt::WindowShortcut || c == Qt::ApplicationShortcut;
    };
    QList<Key> keys;
    QList<QAction *> actions = w->findChildren<QAction *>();
    for (QAction *a : w->actions()) {
        if (!actions.contains(a))
            actions << a;
    }
    for (QAction *a : qAsConst(actions)) {
        for (const QKeySequence &key : a->shortcuts())
            keys << Key {key, a->objectName(), wide(a->shortcutContext())};
    }
    for (QShortcut *shortcut : w->findChildren<QShortcut *>())
        keys << Key {shortcut->key(), shortcut->objectName(), wide(shortcut->context())};
    for (int i = 0; i < keys.size(); ++i) {
        for (int j = i + 1; j < keys.size(); ++j) {
            const bool clash
                = keys[i].key == keys[j].key && (keys[i].windowWide || keys[j].windowWide);
            QVERIFY2(!clash,
                     qPrintable(keys[i].key.toString() + ": " + keys[i].owner + " and "
                                + keys[j].owner));
        }
    }
    // The keys the frame gives take no standard key for another use.
    QStringList frameKeys {QStringLiteral("actionConnect"), QStringLiteral("actionManual"),
                           QStringLiteral("actionTrafficLog")};
    for (const keyboard::ButtonKey &key : keyboard::buttonKeys())
        frameKeys << key.name;
    int checked = 0;
    for (const Key &key : qAsConst(keys)) {
        if (!frameKeys.contains(key.owner))
            continue;
        ++checked;
        const QString meaning = standardMeaning(key.key, allowedStandardKey(key.owner));
        QVERIFY2(meaning.isEmpty(),
                 qPrintable(key.owner + " (" + key.key.toString() + "): " + meaning));
    }
    QVERIFY(checked >= 3);
    // A button's own key would be none of these: the frame's keys are actions.
    for (QAbstractButton *button : w->findChildren<QAbstractButton *>())
        QVERIFY2(button->shortcut().isEmpty(), qPrintable(button->objectName()));
}

void TestKeyboard::keyDoesWhatItsButtonOrEntryDoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action"); // the key's action
    QTest::addColumn<QString>("button"); // the button it presses; empty: the action is the entry
    const QString readAll = QStringLiteral("Read All Registers");
    const QString writeAll = QStringLiteral("Write All Registers");
    const QString load = QStringLiteral("Load File");
    const QString save = QStringLiteral("Save File");
    for (const char *name :
         {"QH9730", "QP6470", "QS8610", "QS8620", "QM5360_EVB_v2_0", "QM5360_EVB_v1_0"}) {
        QTest::addRow("%s Read All", name) << name << "keyReadAll" << readAll;
        QTest::addRow("%s Write All", name) << name << "keyWriteAll" << writeAll;
        QTest::addRow("%s Load File", name) << name << "keyLoadFile" << load;
        QTest::addRow("%s Save File", name) << name << "keySaveFile" << save;
    }
    QTest::newRow("register tool Read Registers") << "QM5360_Reg_EEPROM_Flash"
                                                  << "keyReadAll"
                                                  << "Read Registers";
    QTest::newRow("register tool Write Registers") << "QM5360_Reg_EEPROM_Flash"
                                                   << "keyWriteAll"
                                                   << "Write Registers";
    for (const char *name : {"QM4250", "QH9730", "QS8620", "QP6470"})
        QTest::addRow("%s File > Connect", name) << name << "actionConnect" << QString();
}

// The same window on the same board, once through the button (or the
// menu entry) and once through the key: the board receives the same bytes
// and the same file questions are asked.
void TestKeyboard::keyDoesWhatItsButtonOrEntryDoes()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, button);
    QByteArray received[2];
    QStringList asked[2];
    for (const bool byKey : {false, true}) {
        Rig rig(name);
        QVERIFY(rig.activate());
        auto *keyAction = rig.w->findChild<QAction *>(action);
        QVERIFY(keyAction);
        QPushButton *pressed = button.isEmpty() ? nullptr : buttonWithText(rig.w.get(), button);
        QVERIFY(button.isEmpty() || pressed);
        // A file question is answered by closing it; a box by its OK.
        filedialogs::presetAnswers({QString()});
        ModalAnswerer answerer;
        answerer.clickInOrder({QStringLiteral("OK"), QStringLiteral("OK")});
        rig.board->clearLog();
        {
            StdoutCapture quiet;
            if (byKey)
                QTest::keySequence(rig.w.get(), keyAction->shortcut());
            else if (pressed)
                QTest::mouseClick(pressed, Qt::LeftButton);
            else
                keyAction->trigger();
        }
        received[byKey] = rig.board->received();
        for (const filedialogs::Question &q : filedialogs::questions())
            asked[byKey] << q.caption;
    }
    QVERIFY2(!received[0].isEmpty() || !asked[0].isEmpty(), "the button did nothing to compare");
    QCOMPARE(received[1], received[0]);
    QCOMPARE(asked[1], asked[0]);
}

// Ctrl+Shift+R in the QS8620 window: every register read, each frame twice
// (the chip answers a frame with what the one before latched).
void TestKeyboard::readAllKeyReadsEveryRegister()
{
    Rig rig(QStringLiteral("QS8620"));
    QVERIFY(rig.activate());
    rig.board->clearLog();
    {
        StdoutCapture quiet;
        QTest::keyClick(rig.w.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    }
    QByteArray reads;
    for (int address : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x14, 0x08, 0x09, 0x0A, 0x0B,
                        0x0C, 0x0D, 0x0E, 0x0F, 0x1E, 0x1F}) {
        const QByteArray frame = "E1\n10\n" + QByteArray::number(address) + "\n0\n";
        reads += frame + frame;
    }
    QCOMPARE(rig.board->received(), reads);
}

void TestKeyboard::rowsAndSettingsTellWhatTheyAre_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // a cell's text: a register's name or a field's bits
    QTest::addColumn<QString>("tip");
    QTest::newRow("two-byte register") << "QP6470"
                                       << "Vout_Command"
                                       << "Vout_Command at 0x21: read and write, 2 bytes";
    QTest::newRow("write-only register") << "QP6470"
                                         << "Clear_Faults"
                                         << "Clear_Faults at 0x03: write only, 1 byte";
    QTest::newRow("read-only register") << "QP6470"
                                        << "STATUS_WORD"
                                        << "STATUS_WORD at 0x79: read only, 2 bytes";
    QTest::newRow("address cell") << "QM5360_EVB_v2_0"
                                  << "0x02"
                                  << "MRCONF2 at 0x02: read and write, 1 byte";
    QTest::newRow("field of five bits") << "QM5360_EVB_v2_0"
                                        << "MRCONF2[4:0]"
                                        << "MRCONF2 bits 4 to 0 (5 bits)";
    QTest::newRow("field of one bit") << "QM5360_EVB_v2_0"
                                      << "MRCONF2[7:7]"
                                      << "MRCONF2 bit 7";
    QTest::newRow("QS8620 field") << "QS8620"
                                  << "CR1[7:7]"
                                  << "CR1 bit 7";
}

// Hovering a register row's address or name, or a field's setting, tells
// what it is; the first cell of that text in the window is the one looked at.
void TestKeyboard::rowsAndSettingsTellWhatTheyAre()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    Rig rig(name);
    QTableWidget *table = nullptr;
    QTableWidgetItem *item = nullptr;
    for (QTableWidget *t : rig.w->findChildren<QTableWidget *>()) {
        const QList<QTableWidgetItem *> found = t->findItems(text, Qt::MatchExactly);
        if (!found.isEmpty()) {
            table = t;
            item = found.first();
            break;
        }
    }
    QVERIFY2(item, qPrintable(text));
    QCOMPARE(item->toolTip(), tip);
    if (!text.contains(QLatin1Char('[')))
        return;
    // A field's setting: its combo box says the same.
    auto *fields = rig.w->findChild<BitFieldEditor *>();
    QVERIFY(fields);
    QComboBox *setting = fields->comboBox(table, item->row());
    QVERIFY(setting);
    QCOMPARE(setting->toolTip(), tip);
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
