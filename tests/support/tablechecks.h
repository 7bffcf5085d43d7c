#pragma once

#include "bitfieldeditor.h"
#include "registermap.h"

#include <QStringList>
#include <QVector>

// A device window's tables checked by their properties, so that a test need
// not restate a whole table; a few sample rows then show the content:
//     QCOMPARE(registerListProblems(registers), QStringList());
//     QCOMPARE(fieldTableProblems(tables, registers, Variant::SingleTable), QStringList());
// Each returns one line per fault found, naming the row; empty when sound.
namespace tablechecks {

// Every name given once, every address a hexadecimal number given once, an
// access of "R", "W" or "RW", and 1 to 4 bytes.
QStringList registerListProblems(const QVector<RegisterMap::Register> &registers);

// Bit-field tables against the registers they name. Label-only rows (empty
// descriptor) are passed over; every other row must have:
// - a descriptor "REG[h:l]" with h >= l, at most 16 bits wide, inside the
//   register's bytes, and REG in the register list;
// - an option list of 1 to 2^width entries;
// - its register's other rows next to it (only label rows between) in the
//   same table, with no two fields of a register sharing a bit;
// - in the single-table variant, the field that ends at bit 0 last among its
//   register's rows, since a refresh stops after that row.
QStringList fieldTableProblems(const QVector<QVector<BitFieldEditor::FieldRow>> &tables,
                               const QVector<RegisterMap::Register> &registers,
                               BitFieldEditor::Variant variant);

} // namespace tablechecks
