#pragma once

#include "bitfieldeditor.h"
#include "registermap.h"

#include <QString>
#include <QVector>

namespace chips {
struct Chip;
}

// The QP6470 as the window shows it: the chip library's QP6470, its
// registers and bit fields, and the lists the demo tab uses.
namespace qp6470 {

const chips::Chip &chip();

QVector<RegisterMap::Register> registerList();

// Entry n of each list stands for the field value n.
BitFieldEditor::OptionList voltageList(); // 256 entries: "0V", then 0.25V to 1.52V
BitFieldEditor::OptionList currentList(int scale); // 256 entries on the given scale

inline const QString kReservedCaption = QStringLiteral("Reserved");

// The 79 rows of the bit-field table, each register's rows together, most
// significant field first and the field that ends at bit 0 last.
QVector<BitFieldEditor::FieldRow> abstractRows();

} // namespace qp6470
