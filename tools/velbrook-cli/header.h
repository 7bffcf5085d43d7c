#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace chips {
struct Chip;
class Bank;
} // namespace chips

// velbrook-cli's "header" command: the chip's registers as a C header
// (chips::cHeader), with the values read from the board or taken from a
// register file.
namespace cli {

struct HeaderOutcome
{
    int code = 0; // the tool's exit code
    QString text; // the line printed when done, the reason when not
};

// arguments: FILE.h, and optionally a register file whose values go into the
// header instead of the board's. readBoard reads all registers and gives
// the bank (it ends the run itself when the board fails); it is called only
// without a register file, so that a file's header needs no board.
HeaderOutcome header(const chips::Chip &chip, const QStringList &arguments,
                     const std::function<const chips::Bank &()> &readBoard);

} // namespace cli
