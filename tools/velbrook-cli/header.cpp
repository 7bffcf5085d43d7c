#include "header.h"

#include "bank.h"
#include "cheader.h"

namespace cli {

HeaderOutcome header(const chips::Chip &chip, const QStringList &arguments,
                     const std::function<const chips::Bank &()> &readBoard)
{
    if (arguments.size() < 1 || arguments.size() > 2)
        return {2, QStringLiteral("usage: velbrook-cli --chip NAME header FILE.h [FILE.csv]")};
    const QString path = arguments[0];
    QVector<std::optional<quint32>> values;
    QString from;
    if (arguments.size() == 2) {
        // A file that does not load whole makes no header: half a register
        // set would pass for the whole.
        chips::Bank file(chip);
        QString error;
        const auto count = file.load(arguments[1], &error);
        if (!count || !error.isEmpty())
            return {1, error};
        values = chips::bankValues(file);
        from = arguments[1];
    } else {
        values = chips::bankValues(readBoard());
        from = QStringLiteral("the board");
    }
    QString error;
    if (!chips::writeCHeader(path, chip, values, &error))
        return {1, QStringLiteral("the header \"%1\" could not be written: %2").arg(path, error)};
    int known = 0;
    for (const auto &v : values)
        known += v ? 1 : 0;
    return {0,
            QStringLiteral("%1 of %2 register values from %3 written to %4")
                .arg(known)
                .arg(chip.registers.size())
                .arg(from, path)};
}

} // namespace cli
