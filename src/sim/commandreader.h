#pragma once

#include "receivedcommand.h"

#include <QList>

#include <functional>
#include <optional>

namespace sim {

// The board's side of the letter-and-fields framing: a capital letter, then
// fields of decimal digits each ended by a line feed. A line feed straight
// after the letter is the second layout of the first field and is skipped.
// Bytes may come in any pieces; the reader keeps its place between calls.
class CommandReader
{
public:
    // How many fields the command has, given the values read so far (a frame
    // learns its length from one of its fields); -1 for a letter the firmware
    // does not know.
    using FieldCount = std::function<int(char letter, const QList<quint32> &values)>;

    explicit CommandReader(FieldCount fieldCount);

    // A command once its last field has arrived, or once a field turned out
    // not to be a number (then marked malformed).
    std::optional<ReceivedCommand> feed(char byte);

    // No command, field count or field longer than this is taken: a board that
    // kept waiting would swallow everything after a stray letter.
    static constexpr int kMaxFields = 64;
    static constexpr int kMaxFieldLength = 16;

private:
    enum class State { Idle, AfterLetter, InField, SkippingField };

    std::optional<ReceivedCommand> endField();
    std::optional<ReceivedCommand> giveUp(const char *why);

    FieldCount m_fieldCount;
    State m_state = State::Idle;
    ReceivedCommand m_command;
    QList<quint32> m_values;
    QByteArray m_field;
    bool m_skipping = false;
};

} // namespace sim
