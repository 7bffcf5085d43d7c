#pragma once

#include <QKeySequence>
#include <QString>
#include <QVector>

class QMenuBar;
class QWidget;

// The windows' keyboard: menu mnemonics and the shortcuts of the buttons
// every register window shares. The keys take nothing from Qt's standard
// ones (QKeySequence::StandardKey) except Open and Save for loading and
// saving a register file and HelpContents (F1) for the manual; Ctrl+C stays
// the tables' copy and Ctrl+E is kept free.
namespace keyboard {

// A button the frame gives a key, by its text: the forms' own texts.
struct ButtonKey
{
    QString text;
    QKeySequence key;
    QString name; // the object name of the window's action that presses it
};
const QVector<ButtonKey> &buttonKeys();

// File > Connect.
QKeySequence connectKey();
// Help > Velbrook Manual.
QKeySequence manualKey();
// View > Traffic Log.
QKeySequence trafficLogKey();

// Gives each menu of the bar a mnemonic, its first letter that no other menu
// of the bar uses, unless it has one already. The menus' entries keep their
// texts.
void addMnemonics(QMenuBar *bar);

// Gives the window's buttons named in buttonKeys() their keys: an action of
// the window that presses the button while it is enabled, so the key works
// on every tab and page of the window. The button's tooltip names the key.
void addButtonKeys(QWidget *window);

// The text with its mnemonic marker taken out ("&File" -> "File").
QString withoutMnemonic(QString text);

} // namespace keyboard
