/*
 * Gives a window's menus their mnemonics and its buttons their shortcuts. Both steps read the
 * texts already on the widgets, so they have to run after the menus and buttons exist and carry
 * their final texts. The buttons are matched against the fixed table of buttonKeys(), and each
 * match becomes an action on the window that clicks the button.
 */
#include "keyboard.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QWidget>

namespace keyboard {

const QVector<ButtonKey> &buttonKeys()
{
    // Two rows may share a key because their texts belong to different windows. A window with both
    // texts would have two actions on one shortcut, which Qt reports as ambiguous instead of
    // triggering either.
    static const QVector<ButtonKey> keys {
        {QStringLiteral("Read All Registers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
         QStringLiteral("keyReadAll")},
        {QStringLiteral("Write All Registers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
         QStringLiteral("keyWriteAll")},
        // The QM5360 register tool's copies of all 24 registers.
        {QStringLiteral("Read Registers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
         QStringLiteral("keyReadAll")},
        {QStringLiteral("Write Registers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
         QStringLiteral("keyWriteAll")},
        {QStringLiteral("Load File"), QKeySequence(QKeySequence::Open),
         QStringLiteral("keyLoadFile")},
        {QStringLiteral("Save File"), QKeySequence(QKeySequence::Save),
         QStringLiteral("keySaveFile")},
    };
    return keys;
}

QKeySequence connectKey()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
}

QKeySequence manualKey()
{
    return QKeySequence(Qt::Key_F1);
}

QKeySequence trafficLogKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_L);
}

QString withoutMnemonic(QString text)
{
    const int at = text.indexOf(QLatin1Char('&'));
    // Only the first '&' is looked at. A doubled one stands for a literal ampersand and stays, so
    // "Load && Run" comes back unchanged, as does a text ending in '&'.
    if (at >= 0 && at < text.size() - 1 && text.at(at + 1) != QLatin1Char('&'))
        text.remove(at, 1);
    return text;
}

void addMnemonics(QMenuBar *bar)
{
    // Letters already in use are gathered before new ones are given out. With "File" and
    // "&Format", F is taken first, so "File" becomes "F&ile" although it stands earlier in the
    // bar.
    QSet<QChar> taken;
    QList<QAction *> pending;
    for (QAction *menu : bar->actions()) {
        if (!menu->menu())
            continue;
        const QKeySequence given = QKeySequence::mnemonic(menu->text());
        if (given.isEmpty())
            pending << menu;
        else
            taken << QChar(given[0] & ~Qt::MODIFIER_MASK).toUpper();
    }
    for (QAction *menu : qAsConst(pending)) {
        QString text = menu->text();
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i).toUpper();
            // A menu with no free letter or digit left keeps its text and gets no mnemonic.
            if (c.isLetterOrNumber() && !taken.contains(c)) {
                taken << c;
                text.insert(i, QLatin1Char('&'));
                menu->setText(text);
                break;
            }
        }
    }
}

void addButtonKeys(QWidget *window)
{
    for (const ButtonKey &key : buttonKeys()) {
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            if (button->text() != key.text)
                continue;
            auto *press = new QAction(window);
            press->setObjectName(key.name);
            press->setText(key.text);
            press->setShortcut(key.key);
            press->setShortcutContext(Qt::WindowShortcut);
            // The button is the connection's context object, so the connection ends with the
            // button and the captured pointer is not used after that.
            QObject::connect(press, &QAction::triggered, button, [button] {
                if (button->isEnabled())
                    button->click();
            });
            // A shortcut works only once its action is added to a widget; being the window's child
            // is not enough.
            window->addAction(press);
            const QString shortcut = key.key.toString(QKeySequence::NativeText);
            button->setToolTip(button->toolTip().isEmpty()
                                   ? QStringLiteral("%1 (%2)").arg(key.text, shortcut)
                                   : button->toolTip() + QStringLiteral("\nShortcut: ") + shortcut);
            // Only the first button found with the text gets the key; a second action would make
            // the shortcut ambiguous.
            break;
        }
    }
}

} // namespace keyboard
