#pragma once

#include "bitfieldeditor.h"
#include "registermap.h"

#include <QString>
#include <QVector>

// The QP6470's registers, bit fields and their value lists, as the window
// shows them.
namespace qp6470 {

QVector<RegisterMap::Register> registerList();
// Rows whose access includes writing, in table order ("Write All Registers").
QVector<int> writableRows();

// Entry n of each list stands for the field value n.
QString voltageText(int code); // "0V", then 0.25V to 1.52V in 5 mV steps
QString currentText(int index, int scale); // index x scale / 255, rounded down, "A"
BitFieldEditor::OptionList voltageList(); // 256 entries
BitFieldEditor::OptionList currentList(int scale); // 256 entries on the given scale
BitFieldEditor::OptionList wideCurrentList(); // 65,536 entries, 0A to 65535A
BitFieldEditor::OptionList hexList(int bits); // 8 or 16 bits: 0x0 to 0xff or 0xffff
BitFieldEditor::OptionList delayList(); // 0ms to 15ms
BitFieldEditor::OptionList slewList(); // 0.125mV/us to 16.0mV/us
BitFieldEditor::OptionList reservedList(int width); // "R" for every value

inline const QString kReservedCaption = QStringLiteral("Reserved");

// The 79 rows of the bit-field table, each register's rows together, most
// significant field first and the field that ends at bit 0 last.
QVector<BitFieldEditor::FieldRow> abstractRows();

} // namespace qp6470
