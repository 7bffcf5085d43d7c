#pragma once

#include "bitfieldeditor.h"

#include <QString>
#include <QVector>

namespace chips {
struct Chip;
struct Field;
} // namespace chips

// A chip's bit fields as the rows of a BitFieldEditor table: the library
// holds the fields, the window only says which of them a table shows.
namespace chipfields {

BitFieldEditor::OptionList options(const chips::Field &field);
BitFieldEditor::FieldRow row(const chips::Field &field);

// Every field of the chip, in the chip's order (caption-only rows too).
QVector<BitFieldEditor::FieldRow> rows(const chips::Chip &chip);
// The fields of the registers from `first` to `last` (names of the chip's
// registers; the registers between them in the chip's list count too), in
// the chip's order.
QVector<BitFieldEditor::FieldRow> rows(const chips::Chip &chip, const QString &first,
                                       const QString &last);

} // namespace chipfields
