#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

// The program's own manual: Markdown pages compiled into the program
// (docs/manual), shown in a window of its own, so nothing has to be
// installed or found on disk.
namespace manual {

// The manual's first page.
inline const QString kHome = QStringLiteral("qrc:/manual/index.md");
// The Help menus' entry.
inline const QString kEntryText = QStringLiteral("Velbrook &Manual");

// The property that marks the frame's manual entry and its separator in a
// Help menu: the entries of the window's own form are the others.
inline const char kFrameEntry[] = "velbrookFrameEntry";

// Shows the manual's window, one for the whole program (raised when it is
// open already) and returns it; it deletes itself when closed.
QWidget *show();
// The open manual window's browser, or nullptr.
QTextBrowser *browser();

} // namespace manual
