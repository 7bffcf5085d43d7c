#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the program remembers between runs (QSettings, under the
// organisation and application names main() sets): each window's size and
// position, and the register files a chip's window loaded or saved last.
// A settings file that cannot be read, or holds something else, is as good
// as none: nothing is restored and nothing fails.
namespace windowmemory {

// How many recent register files a chip's window offers.
constexpr int kRecentFiles = 6;

// The window's geometry as it was when a window of that kind last closed;
// false (and the window left as it is) when none was remembered or it
// cannot be used.
bool restoreGeometry(QWidget *window, const QString &kind);
void saveGeometry(const QWidget *window, const QString &kind);

// The recent register files of a chip, the latest first.
QStringList recentFiles(const QString &chip);
// Puts a file at the top of the chip's list (once), the oldest going beyond
// kRecentFiles.
void addRecentFile(const QString &chip, const QString &path);

} // namespace windowmemory
