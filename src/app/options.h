#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program.
struct Options
{
    QStringList ports;
    QString open;
    bool demo = false;
};

// Qt's own options (-platform, -style, -qwindowgeometry, -reverse, ...),
// which QApplication takes from the same command line, with their values.
// The program's own parser does not see them.
QStringList withoutQtOptions(const QStringList &arguments);

// Reads the command line before the application exists, so --help and
// --version work without a display. Returns the exit code for a run that
// ends here (help, version, a mistake), or -1 to go on with *options.
int parseOptions(const QStringList &arguments, const QStringList &windowNames, Options *options);
