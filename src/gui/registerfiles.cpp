/*
 * Moves register values between the Data cells of tables and CSV files, by row position rather
 * than by address. Saving turns the cell texts of a row into one record and leaves the writing to
 * regfile; loading has regfile read the file against a layout built from the same rows, then fills
 * the cells through putValue. load picks the path and hands over to loadFrom, so a chosen file and
 * a known one pass the same checks. No state is kept between calls: the tables passed in hold it
 * all.
 */
#include "registerfiles.h"

#include "filedialogs.h"
#include "protocol.h"
#include "regfile.h"

#include <QMessageBox>
#include <QTableWidget>

namespace registerfiles {

namespace {

const QString kSaveCaption = QStringLiteral("Save File");
const QString kLoadCaption = QStringLiteral("Load Register Settings");
const QString kFilter = QStringLiteral("*.csv");

// Fields count from 0: "Address, Data" gives 1 and "Address, Register Name, Data" gives 2. save()
// builds its records in this order, so the two have to change together.
int dataField(Form form)
{
    return form == Form::TwoColumn ? 1 : 2;
}

// What the rows are read as: their Data field, the first row's address (as
// its cell shows it) for the header rule, each row's name and width.
regfile::Layout layoutOf(Form form, const QVector<Row> &rows, const Columns &columns)
{
    regfile::Layout layout;
    layout.column = dataField(form);
    // Without rows there is no address to compare the file's first line with, so firstAddress
    // keeps its default.
    if (!rows.isEmpty())
        layout.firstAddress
            = protocol::parseHex(cellText(rows.first().table, rows.first().row, columns.address));
    for (const Row &r : rows)
        layout.registers << regfile::Layout::Register {rowName(r, columns), r.bytes};
    return layout;
}

void warn(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox::warning(parent, caption, text);
}

} // namespace

bool save(QWidget *parent, Form form, const QVector<Row> &rows, const Columns &columns,
          QString *written)
{
    const QString path = filedialogs::getSaveFileName(parent, kSaveCaption, kFilter);
    if (path.isEmpty())
        return false;

    QList<QStringList> records;
    if (form == Form::TwoColumn)
        records << QStringList {QStringLiteral("Address"), QStringLiteral("Data")};
    else
        records << QStringList {QStringLiteral("Address"), QStringLiteral("Register Name"),
                                QStringLiteral("Data")};
    // The order of the rows becomes the order of the lines, and a later load depends on it because
    // it goes by position.
    for (const Row &r : rows) {
        QStringList record {cellText(r.table, r.row, columns.address)};
        if (form == Form::ThreeColumn)
            record << cellText(r.table, r.row, columns.name);
        record << cellText(r.table, r.row, columns.data);
        records << record;
    }

    // A full disk or a vanished folder never costs the user the register set
    // saved before.
    QString error;
    if (!regfile::writeCsv(path, records, &error)) {
        warn(parent, kSaveCaption,
             QStringLiteral("The register file \"%1\" could not be written: %2\n"
                            "Nothing was saved; a file already there was left as it was.")
                 .arg(path, error));
        return false;
    }
    if (written)
        *written = path;
    return true;
}

int load(QWidget *parent, Form form, const QVector<Row> &rows, const Columns &columns,
         QString *chosen)
{
    const QString path = filedialogs::getOpenFileName(parent, kLoadCaption, kFilter);
    if (path.isEmpty())
        return 0;
    // Set before the load is tried, so the caller has the name even when the file is refused; the
    // returned count tells whether rows were filled.
    if (chosen)
        *chosen = path;
    return loadFrom(parent, path, form, rows, columns);
}

int loadFrom(QWidget *parent, const QString &path, Form form, const QVector<Row> &rows,
             const Columns &columns)
{
    const regfile::Layout layout = layoutOf(form, rows, columns);
    const regfile::Reading reading = regfile::read(path, layout);
    if (reading.refused()) {
        warn(parent, kLoadCaption,
             reading.unreadable ? reading.refusal + QStringLiteral("\nNothing was loaded.")
                                : reading.refusal);
        return 0;
    }

    // The chip would take only the low bits of a value wider than its
    // register, and a later Write All would pass such a row by: a file
    // holding one is refused whole, naming every such row.
    const QStringList tooWide = reading.tooWide(layout);
    if (!tooWide.isEmpty()) {
        warn(parent, kLoadCaption,
             tooWide.join(QLatin1Char('\n')) + QStringLiteral("\nNothing was loaded."));
        return 0;
    }

    const int count = reading.values.size();
    // A negative stop fills all the values. With stop at 3, rows 0 to 2 are filled, row 3 and
    // those after it keep their cells, and 3 is returned.
    const int stop = reading.firstInvalid(true);
    for (int i = 0; i < (stop < 0 ? count : stop); ++i)
        putValue(rows[i].table, rows[i].row, columns.data, reading.values[i].value);
    if (stop >= 0) {
        warn(parent, kLoadCaption, reading.stop(layout, stop));
        return stop;
    }
    return count;
}

Value parseValue(const QString &text, int bytes)
{
    return regfile::parseValue(text, bytes);
}

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QString rowName(const Row &r, const Columns &columns)
{
    const QString name = cellText(r.table, r.row, columns.name).trimmed();
    // Both texts are trimmed, so a name made of blanks counts as empty and the address stands in
    // for it.
    return name.isEmpty() ? cellText(r.table, r.row, columns.address).trimmed() : name;
}

void putValue(QTableWidget *table, int row, int column, quint32 value)
{
    auto *item = new QTableWidgetItem(protocol::valueText(value));
    item->setTextAlignment(Qt::AlignCenter);
    // The table takes ownership and deletes the cell's former item, and with it any background,
    // tooltip or other data that item carried.
    table->setItem(row, column, item);
}

} // namespace registerfiles
