/*
 * Gives a command's fields as numbers, 0 for a missing or unreadable one, and as blank-separated
 * text.
 */
#include "receivedcommand.h"

namespace sim {

quint32 ReceivedCommand::value(int index) const
{
    return fields.value(index).toUInt();
}

QString ReceivedCommand::text() const
{
    QByteArrayList parts;
    if (letter)
        parts.append(QByteArray(1, letter));
    parts += fields;
    return QString::fromLatin1(parts.join(' '));
}

} // namespace sim
