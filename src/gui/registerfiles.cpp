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

int dataField(Form form)
{
    return form == Form::TwoColumn ? 1 : 2;
}

// The first line of a register file is its header, whatever it says; but a
// first line that is plainly the first register's row (its address field
// names the first row's address) is data: dropping it would put every value
// one register early. Files this program writes start with "Address".
bool hasHeader(const QList<QStringList> &records, const QVector<Row> &rows, const Columns &columns)
{
    if (records.isEmpty() || rows.isEmpty() || records.first().isEmpty())
        return true;
    const auto first = protocol::parseHex(records.first().first());
    const auto expected
        = protocol::parseHex(cellText(rows.first().table, rows.first().row, columns.address));
    return !(first && expected && *first == *expected);
}

void warn(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox::warning(parent, caption, text);
}

} // namespace

bool save(QWidget *parent, Form form, const QVector<Row> &rows, const Columns &columns)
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
    return true;
}

int load(QWidget *parent, Form form, const QVector<Row> &rows, const Columns &columns)
{
    const QString path = filedialogs::getOpenFileName(parent, kLoadCaption, kFilter);
    if (path.isEmpty())
        return 0;

    QString error;
    const auto records = regfile::readCsv(path, &error);
    if (!records) {
        warn(parent, kLoadCaption,
             QStringLiteral("The register file \"%1\" could not be read: %2\nNothing was loaded.")
                 .arg(path, error));
        return 0;
    }

    // The values are given out by position, so one short line would shift
    // every value after it into the wrong register: such a file loads nothing.
    const bool header = hasHeader(*records, rows, columns);
    const regfile::Values taken = regfile::takeColumn(*records, dataField(form), header);
    if (!taken.problem.isEmpty()) {
        QString problem = taken.problem;
        problem[0] = problem[0].toUpper();
        warn(parent, kLoadCaption, problem + QStringLiteral("; nothing was loaded."));
        return 0;
    }
    const QStringList &values = taken.values;
    if (values.isEmpty()) {
        warn(parent, kLoadCaption,
             QStringLiteral("The register file \"%1\" holds no register values; nothing was "
                            "loaded.")
                 .arg(path));
        return 0;
    }

    const int count = qMin(values.size(), rows.size());
    for (int i = 0; i < count; ++i) {
        const auto value = protocol::parseHex(values[i]);
        if (!value) {
            warn(parent, kLoadCaption,
                 QStringLiteral("Line %1: \"%2\" is not a hexadecimal value; rows from %3 on "
                                "were not loaded.")
                     .arg(i + (header ? 2 : 1))
                     .arg(values[i], rowName(rows[i], columns)));
            return i;
        }
        putValue(rows[i].table, rows[i].row, columns.data, *value);
    }
    return count;
}

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QString rowName(const Row &r, const Columns &columns)
{
    const QString name = cellText(r.table, r.row, columns.name).trimmed();
    return name.isEmpty() ? cellText(r.table, r.row, columns.address).trimmed() : name;
}

void putValue(QTableWidget *table, int row, int column, quint32 value)
{
    auto *item = new QTableWidgetItem(protocol::valueText(value));
    item->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, column, item);
}

} // namespace registerfiles
