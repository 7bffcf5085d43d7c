/*
 * Turns a stream of single bytes into commands with a small state machine. A capital letter opens
 * a command, each line feed closes a field, and after each field the field-count callback is asked
 * again whether more are due. A command is handed out from the very call that completes it or
 * finds it malformed, and the reader is then ready for the next letter, except after an overlong
 * field, whose rest it first discards.
 */
#include "commandreader.h"

#include "simlog.h"

namespace sim {

namespace {

bool isCapital(char byte)
{
    return byte >= 'A' && byte <= 'Z';
}

// The board's integers are 32 bits wide; more digits than fit are as
// unusable as letters.
std::optional<quint32> fieldValue(const QByteArray &field)
{
    if (field.isEmpty())
        return std::nullopt;
    // Checked by hand because toULongLong() would also accept spaces around the digits.
    for (char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = field.toULongLong(&ok);
    // 4294967295 is the largest value taken; 4294967296 is refused.
    if (!ok || value > 0xffffffffULL)
        return std::nullopt;
    return quint32(value);
}

} // namespace

CommandReader::CommandReader(FieldCount fieldCount) : m_fieldCount(std::move(fieldCount)) { }

std::optional<ReceivedCommand> CommandReader::feed(char byte)
{
    switch (m_state) {
    case State::SkippingField:
        if (byte == '\n')
            m_state = State::Idle;
        return std::nullopt;

    case State::Idle: {
        if (!isCapital(byte)) {
            // Only the first byte of a skipped run is logged. The line feed after a command
            // without fields also ends up here.
            if (!m_skipping)
                qCDebug(lcSim) << "skipping up to the next command letter from byte"
                               << int(uchar(byte));
            m_skipping = true;
            return std::nullopt;
        }
        m_skipping = false;
        const int count = m_fieldCount(byte, {});
        // The state stays Idle, so the digits after an unknown letter are skipped as well.
        if (count < 0) {
            qCInfo(lcSim) << "ignored unknown command" << QByteArray(1, byte);
            return std::nullopt;
        }
        m_command = ReceivedCommand {};
        m_command.letter = byte;
        m_values.clear();
        m_field.clear();
        if (count == 0)
            return m_command;
        m_state = State::AfterLetter;
        return std::nullopt;
    }

    case State::AfterLetter:
        // Set before looking at the byte, so only one line feed is forgiven; a second one ends an
        // empty field, which is malformed.
        m_state = State::InField;
        if (byte == '\n') {
            m_command.secondLayout = true;
            return std::nullopt;
        }
        [[fallthrough]];

    case State::InField:
        if (byte == '\n')
            return endField();
        m_field.append(byte);
        if (m_field.size() > kMaxFieldLength) {
            m_command.fields.append(m_field);
            auto command = giveUp("field too long");
            // Must follow giveUp(), which sets Idle; otherwise capitals in the rest of the field
            // would start new commands.
            m_state = State::SkippingField;
            return command;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ReceivedCommand> CommandReader::endField()
{
    m_command.fields.append(m_field);
    const auto value = fieldValue(m_field);
    m_field.clear();
    if (!value)
        return giveUp("field is not a number");

    m_values.append(*value);
    // The value just stored may itself raise the count, so it is asked for again here.
    const int count = m_fieldCount(m_command.letter, m_values);
    if (count > kMaxFields)
        return giveUp("too many fields");
    if (m_values.size() < count)
        return std::nullopt;

    m_state = State::Idle;
    return m_command;
}

std::optional<ReceivedCommand> CommandReader::giveUp(const char *why)
{
    m_state = State::Idle;
    m_command.malformed = true;
    qCWarning(lcSim).noquote() << "malformed command" << m_command.text() << "-" << why;
    return m_command;
}

} // namespace sim
