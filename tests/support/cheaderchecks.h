#pragma once

#include <QString>
#include <QVector>

#include <optional>

namespace chips {
struct Chip;
}

// Checks a C header written for a chip the way its firmware would use it:
// a C file includes it, compiled with gcc -std=c99 -Wall -Wextra -Werror.
// The macros are named here by the plain rule (part number, register name
// and field key in capitals, anything else an underscore), so a header that
// names them otherwise does not compile; the addresses, values, masks and
// shifts are checked at compile time (_Static_assert), and the program,
// run, prints its initialisation table, which must list the writable
// registers with a value in Write All order.
//
// Gives an empty text when all holds, else what went wrong (the compiler's
// or the program's output, or the table's first difference).
QString checkCHeader(const QString &headerPath, const chips::Chip &chip,
                     const QVector<std::optional<quint32>> &values);

// Compiles a C program as above and runs it: an empty text when both
// succeed (printed then holds what it printed), else what went wrong.
QString compileAndRun(const QString &cSource, QString *printed);
