/*
 * Plays a board that holds a block of registers and serves four letter commands. receive() feeds
 * bytes to the command reader until it yields a whole command, reports it and then acts on it. The
 * registers are shared with the accessors under the firmware mutex.
 */
#include "registertoolfirmware.h"

#include "simlog.h"

namespace sim {

namespace {

// Tells the reader how many numbers follow each letter; -1 stands for a letter not handled here.
int fieldCount(char letter, const QList<quint32> &)
{
    switch (letter) {
    case 'A':
    case 'R':
    case 'G':
        return 0;
    case 'W':
        return RegisterToolFirmware::kRegisterCount;
    default:
        return -1;
    }
}

} // namespace

RegisterToolFirmware::RegisterToolFirmware() : m_reader(fieldCount), m_registers(kRegisterCount, 0)
{ }

void RegisterToolFirmware::receive(char byte)
{
    const FirmwareLock lock(mutex());
    const auto command = m_reader.feed(byte);
    if (!command)
        return;
    report(*command);
    // A malformed command is still reported, but leaves the registers untouched.
    if (command->malformed)
        return;

    switch (command->letter) {
    case 'A':
        reply(identificationReply());
        break;
    case 'R': {
        QByteArray lines;
        for (quint32 value : qAsConst(m_registers))
            lines += QByteArray::number(value) + "\r\n";
        reply(lines);
        break;
    }
    case 'W':
        for (int i = 0; i < kRegisterCount; ++i)
            m_registers[i] = command->value(i);
        break;
    case 'G':
        ++m_closeCount;
        qCInfo(lcSim) << "register tool closed its session";
        break;
    }
}

QVector<quint32> RegisterToolFirmware::registers() const
{
    const FirmwareLock lock(mutex());
    return m_registers;
}

void RegisterToolFirmware::setRegisters(const QVector<quint32> &values)
{
    const FirmwareLock lock(mutex());
    // A shorter list changes only the first registers, and extra values are ignored.
    for (int i = 0; i < kRegisterCount && i < values.size(); ++i)
        m_registers[i] = values[i];
}

int RegisterToolFirmware::closeCount() const
{
    const FirmwareLock lock(mutex());
    return m_closeCount;
}

} // namespace sim
