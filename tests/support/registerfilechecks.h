#pragma once

#include "registerfiles.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QAbstractButton;
class QTableWidget;

namespace sim {
class VirtualBoard;
}

// Register files a window must refuse whole, and the check that it did, so
// that every register window's test runs the same table:
//
//     void loadRefusesBadFiles_data() { registerfilechecks::addBadFiles(kLayout); }
//     void loadRefusesBadFiles()
//     {
//         Rig rig;
//         registerfilechecks::checkRefused(rig.w->pushButton_5, {rig.w->tableWidget},
//                                          *rig.board);
//     }
namespace registerfilechecks {

// A window's register file: its form, how many registers it holds, and two
// of them (their place in the file, name and width in bits; the first before
// the second) that are to be given values too wide for them.
struct Layout
{
    struct Register
    {
        int row = 0;
        QString name;
        int bits = 8;
    };
    registerfiles::Form form = registerfiles::Form::TwoColumn;
    int rows = 0;
    Register first;
    Register second;
};

// The header and one line per register, register i holding the value i + 1.
QByteArray goodFile(const Layout &layout);

// Adds the columns "file" (QByteArray) and "message" (QString: the box's
// whole text, "%1" standing for the file's path) and a row per bad file:
// an empty line between data rows, a line of blanks after the header, a
// short line, values too wide for their registers, a named pipe and a
// directory in the file's place, a file beyond 1 MiB.
void addBadFiles(const Layout &layout);

// Loads the row's file as the user does: the file named in the open dialog,
// then a click on the load button. Checks that a box titled "Load Register
// Settings" said the row's message, that the Data cells (column
// `dataColumn`) of `tables` kept their texts and that the board received
// nothing.
void checkRefused(QAbstractButton *loadButton, const QVector<QTableWidget *> &tables,
                  sim::VirtualBoard &board, int dataColumn = 2);

} // namespace registerfilechecks
