#pragma once

#include <QByteArrayList>
#include <QString>

namespace sim {

// One command as the board took it off the wire. For the letter commands the
// fields are the digit texts exactly as they arrived; the radio's command line
// has no letter (0) and carries its words as fields.
struct ReceivedCommand
{
    char letter = 0;
    QByteArrayList fields;
    bool secondLayout = false; // the first field came after a line feed of its own
    bool malformed = false; // a field was not a number; the board did not act on it

    quint32 value(int index) const;

    // "F 2 0", "E 1 10 138 0", "I 3", or the radio's words.
    QString text() const;
};

} // namespace sim
