#pragma once

#include "chip.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

// A chip's registers as a C header for the firmware that will program it:
// each register's address, each bit field's mask and shift, the values known
// and an initialisation table of the writable registers in Write All order.
// Every name starts with the chip's part number ("QM5360_MRCONF0_ADDR",
// "QM5360_MRCONF2_DEADTIME_MASK", "QM5360_init").
namespace chips {

class Bank;

// The part number as the header's names start with it: the chip's name up to
// its board ("QM5360" of "QM5360_EVB_v2_0"), as a C identifier.
QString cPrefix(const Chip &chip);

// A name as a C identifier: capital letters, digits and single underscores.
QString cIdentifier(const QString &name);

// The header's text. values holds one entry per register of the chip (in
// the chip's order); a register without a value is left out of the
// initialisation table and said so in a comment.
QByteArray cHeader(const Chip &chip, const QVector<std::optional<quint32>> &values);

// The values a bank holds, one per register.
QVector<std::optional<quint32>> bankValues(const Bank &bank);

// Writes the header as a whole or not at all: an older file of that name
// stays when the write fails (error says why).
bool writeCHeader(const QString &path, const Chip &chip,
                  const QVector<std::optional<quint32>> &values, QString *error);

} // namespace chips
