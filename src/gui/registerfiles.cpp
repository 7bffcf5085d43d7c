#include "registerfiles.h"

#include "filedialogs.h"
#include "protocol.h"
#include "regfile.h"

#include <QMessageBox>
#include <QTableWidget>

#include <algorithm>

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
bool hasHeader(const QList<regfile::Record> &records, const QVector<Row> &rows,
               const Columns &columns)
{
    if (records.isEmpty() || rows.isEmpty() || records.first().fields.isEmpty())
        return true;
    const auto first = protocol::parseHex(records.first().fields.first());
    const auto expected
        = protocol::parseHex(cellText(rows.first().table, rows.first().row, columns.address));
    return !(first && expected && *first == *expected);
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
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
    if (chosen)
        *chosen = path;
    return loadFrom(parent, path, form, rows, columns);
}

int loadFrom(QWidget *parent, const QString &path, Form form, const QVector<Row> &rows,
             const Columns &columns)
{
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

    // The chip would take only the low bits of a value wider than its
    // register, and a later Write All would pass such a row by: a file
    // holding one is refused whole, naming every such row.
    const int count = qMin(values.size(), rows.size());
    QStringList tooWide;
    for (int i = 0; i < count; ++i) {
        if (parseValue(values[i], rows[i].bytes).state == ValueState::TooWide)
            tooWide << QStringLiteral("Line %1: \"%2\" does not fit the %3-bit register %4.")
                           .arg(taken.lines[i])
                           .arg(values[i].trimmed())
                           .arg(8 * rows[i].bytes)
                           .arg(rowName(rows[i], columns));
    }
    if (!tooWide.isEmpty()) {
        warn(parent, kLoadCaption,
             tooWide.join(QLatin1Char('\n')) + QStringLiteral("\nNothing was loaded."));
        return 0;
    }

    for (int i = 0; i < count; ++i) {
        const Value value = parseValue(values[i], rows[i].bytes);
        if (!value.valid()) {
            warn(parent, kLoadCaption,
                 QStringLiteral("Line %1: \"%2\" is not a hexadecimal value; rows from %3 on "
                                "were not loaded.")
                     .arg(taken.lines[i])
                     .arg(values[i], rowName(rows[i], columns)));
            return i;
        }
        putValue(rows[i].table, rows[i].row, columns.data, value.value);
    }
    return count;
}

Value parseValue(const QString &text, int bytes)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-'))) {
        negative = true;
        t = t.mid(1).trimmed();
    }
    const auto parsed = protocol::parseValueText(t);
    if (!parsed) {
        // All hex digits, yet no value: wider than any register.
        QString digits = t;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        const bool hex
            = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), isHexDigit);
        return {hex && !negative ? ValueState::TooWide
                    : hex        ? ValueState::Negative
                                 : ValueState::NotHex,
                0};
    }
    if (negative)
        return {*parsed == 0 ? ValueState::NotHex : ValueState::Negative, 0};
    const quint32 value = *parsed;
    const int bits = qBound(1, bytes, 4) * 8;
    if (bits < 32 && value >> bits)
        return {ValueState::TooWide, value};
    return {ValueState::Valid, value};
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
