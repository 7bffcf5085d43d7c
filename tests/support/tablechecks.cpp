/*
 * Checks register lists and bit-field tables rule by rule and gathers a line of text for each
 * broken rule instead of stopping at the first. The field check walks the tables once, in order,
 * and carries what it knows of each register from row to row and table to table, so a conflict
 * between two rows is reported at the later one. A row whose descriptor, width or register name
 * fails is left before that state is touched and so causes no follow-on reports.
 */
#include "tablechecks.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace tablechecks {

namespace {

// Read here on its own, not with the editor's parser, so that the check
// does not share a fault with the code it checks.
struct Field
{
    QString reg;
    // Both bit numbers belong to the field, so [7:4] covers four bits.
    int high = 0;
    int low = 0;
};

std::optional<Field> parse(const QString &descriptor)
{
    // The name may hold no bracket or colon, and nothing may follow the closing bracket:
    // "CR1[7:4]" gives CR1, 7 and 4, "CR1[7-4]" gives no match.
    static const QRegularExpression form(QStringLiteral("^([^\\[\\]:]+)\\[(\\d+):(\\d+)\\]$"));
    const QRegularExpressionMatch m = form.match(descriptor);
    if (!m.hasMatch())
        return std::nullopt;
    return Field {m.captured(1), m.captured(2).toInt(), m.captured(3).toInt()};
}

QString where(int table, int row, const BitFieldEditor::FieldRow &r)
{
    // Both texts go in through one arg call, so a "%1" inside a caption is not taken for a
    // placeholder.
    return QStringLiteral("table %1 row %2 (\"%3\", \"%4\")")
        .arg(table)
        .arg(row)
        .arg(r.caption, r.descriptor);
}

} // namespace

// One register can give several lines, in the order name, address, access, bytes; the tests
// compare the list in that order.
QStringList registerListProblems(const QVector<RegisterMap::Register> &registers)
{
    QStringList problems;
    QSet<QString> names;
    QSet<quint32> addresses;
    for (int i = 0; i < registers.size(); ++i) {
        const RegisterMap::Register &r = registers[i];
        const QString at = QStringLiteral("register %1 (\"%2\")").arg(i).arg(r.name);
        if (r.name.isEmpty())
            problems << at + QStringLiteral(": no name");
        else if (names.contains(r.name))
            problems << at + QStringLiteral(": name given twice");
        names.insert(r.name);
        bool ok = false;
        QString digits = r.address;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        // Addresses are compared as numbers, so "0x01" and "0x1" count as the same one.
        const quint32 address = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty())
            problems << at
                    + QStringLiteral(": address \"%1\" is no hexadecimal number").arg(r.address);
        else if (addresses.contains(address))
            problems << at + QStringLiteral(": address %1 given twice").arg(r.address);
        addresses.insert(address);
        if (r.access != QLatin1String("R") && r.access != QLatin1String("W")
            && r.access != QLatin1String("RW"))
            problems << at + QStringLiteral(": access \"%1\"").arg(r.access);
        if (r.bytes < 1 || r.bytes > 4)
            problems << at + QStringLiteral(": %1 bytes").arg(r.bytes);
    }
    return problems;
}

QStringList fieldTableProblems(const QVector<QVector<BitFieldEditor::FieldRow>> &tables,
                               const QVector<RegisterMap::Register> &registers,
                               BitFieldEditor::Variant variant)
{
    QHash<QString, int> bytes;
    // A byte count below 1 is registerListProblems' to report; here it counts as 1, which leaves
    // bits 0 to 7 usable.
    for (const RegisterMap::Register &r : registers)
        bytes.insert(r.name, qMax(1, r.bytes));

    QStringList problems;
    // Per register: the table it was first seen in, the bits taken, whether
    // its run of rows has ended, and whether its bit-0 row has been seen.
    QHash<QString, int> tableOf;
    QHash<QString, quint32> bitsTaken;
    QSet<QString> runEnded;
    QSet<QString> bitZeroSeen;
    for (int t = 0; t < tables.size(); ++t) {
        QString previous;
        for (int row = 0; row < tables[t].size(); ++row) {
            const BitFieldEditor::FieldRow &r = tables[t][row];
            // A label row leaves previous as it is, so it does not end a register's run.
            if (r.descriptor.isEmpty())
                continue;
            const QString at = where(t, row, r);
            const auto f = parse(r.descriptor);
            if (!f) {
                problems << at + QStringLiteral(": descriptor is not REG[h:l]");
                continue;
            }
            // [7:4] gives 4 and a reversed [3:4] gives 0. The upper limit also keeps 1 << width
            // below within an int.
            const int width = f->high - f->low + 1;
            if (width < 1 || width > 16) {
                problems << at + QStringLiteral(": %1 bits wide").arg(width);
                continue;
            }
            if (!bytes.contains(f->reg)) {
                problems << at + QStringLiteral(": no register %1").arg(f->reg);
                continue;
            }
            // Two bytes allow bits 0 to 15. A row that fails here still goes through the checks
            // below.
            if (f->high >= 8 * bytes.value(f->reg))
                problems << at
                        + QStringLiteral(": bit %1 beyond the register's %2 bytes")
                              .arg(f->high)
                              .arg(bytes.value(f->reg));
            // Fewer options than the field has codes is accepted: a 1-bit field may have one or
            // two, not three.
            const int count = r.options.count();
            if (count < 1 || count > (1 << width))
                problems << at + QStringLiteral(": %1 options for %2 bits").arg(count).arg(width);

            // The table is compared first, so a register coming back in another table is reported
            // for that and not for a broken run as well. Since tableOf then moves to this table,
            // rows following directly are not reported again.
            if (tableOf.contains(f->reg) && tableOf.value(f->reg) != t)
                problems << at
                        + QStringLiteral(": %1 has fields in table %2 too")
                              .arg(f->reg)
                              .arg(tableOf.value(f->reg));
            else if (f->reg != previous && runEnded.contains(f->reg))
                problems << at + QStringLiteral(": %1's rows do not stand together").arg(f->reg);
            if (!previous.isEmpty() && previous != f->reg)
                runEnded.insert(previous);
            tableOf.insert(f->reg, t);
            previous = f->reg;

            // For [7:4] this is (16 - 1) << 4 = 0xF0; a later [4:0] gives 0x1F and meets it in bit
            // 4.
            const quint32 mask = ((quint32(1) << width) - 1) << f->low;
            if (bitsTaken.value(f->reg) & mask)
                problems << at
                        + QStringLiteral(": shares bits with another field of %1").arg(f->reg);
            bitsTaken[f->reg] |= mask;

            if (variant == BitFieldEditor::Variant::SingleTable) {
                // Tested before the row's own bit 0 is noted, so the bit-0 row itself passes and
                // only rows after it are reported.
                if (bitZeroSeen.contains(f->reg))
                    problems << at
                            + QStringLiteral(": below %1's bit-0 row, so no refresh reaches it")
                                  .arg(f->reg);
                if (f->low == 0)
                    bitZeroSeen.insert(f->reg);
            }
        }
        if (!previous.isEmpty())
            runEnded.insert(previous);
    }
    return problems;
}

} // namespace tablechecks
