#pragma once

#include "regfile.h"

#include <QString>
#include <QVector>

class QTableWidget;
class QWidget;

// Saving and loading register values as CSV files, by position: the values
// of a file go to the rows in the order given, whatever addresses the file
// names. Used by the register map engine and by windows that keep a plain
// register table of their own.
namespace registerfiles {

// Two columns ("Address", "Data") or three ("Address", "Register Name", "Data").
enum class Form { TwoColumn, ThreeColumn };

// Where the texts of one register row stand.
struct Columns
{
    int address = 0;
    int name = 1;
    int data = 2;
};

struct Row
{
    QTableWidget *table = nullptr;
    int row = 0;
    int bytes = 4; // how many bytes the register holds
};

// What a value text holds: the register files' reading (regfile::parseValue).
using ValueState = regfile::ValueState;
using Value = regfile::Value;
Value parseValue(const QString &text, int bytes);

// Asks for a file name ("Save File", "*.csv") and writes the header and one
// line per row with the cell texts exactly as shown. A file that cannot be
// written is reported to the user; an existing file of that name then stays
// as it was. True when a file was written.
// written, when given, receives the file's name once it is written.
bool save(QWidget *parent, Form form, const QVector<Row> &rows, const Columns &columns = {},
          QString *written = nullptr);

// Asks for a file ("Load Register Settings", "*.csv") and gives the values of
// the file's Data column (the first line's dropped, unless its address is the
// first row's: then the file has no header) to the rows in order,
// each as value text. Nothing goes to the chip. A file larger than a
// register file can be, with a line too short for the Data column (a blank
// line among the rows too; blank lines at the end are no lines), or with a
// value its row's register cannot hold loads nothing; a value that is not
// hexadecimal stops the load at its row; each is reported to the user.
// Returns the number of rows filled.
// chosen, when given, receives the name of the file chosen.
int load(QWidget *parent, Form form, const QVector<Row> &rows, const Columns &columns = {},
         QString *chosen = nullptr);
// The same for a file whose name is known (a recent register file): no
// dialog, the same checks and messages.
int loadFrom(QWidget *parent, const QString &path, Form form, const QVector<Row> &rows,
             const Columns &columns = {});

// A cell's text; empty when the cell has no item.
QString cellText(const QTableWidget *table, int row, int column);
// How a row is named in a message: its register name, else its address.
QString rowName(const Row &r, const Columns &columns = {});

// Replaces a cell by a new centred item holding the value as value text; the
// table reports the change (cellChanged) before this returns.
void putValue(QTableWidget *table, int row, int column, quint32 value);

} // namespace registerfiles
