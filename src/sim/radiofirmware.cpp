#include "radiofirmware.h"

#include "simlog.h"

namespace sim {

RadioFirmware::RadioFirmware()
{
    // The radio's commands are registered here with addCommand(); every line
    // whose first word is not among them gets the unknown-command answer.
}

void RadioFirmware::receive(char byte)
{
    const FirmwareLock lock(mutex());
    if (byte != '\n') {
        if (m_line.size() < kMaxLineLength)
            m_line.append(byte);
        else
            m_lineTooLong = true;
        return;
    }
    const QByteArray line = m_lineTooLong ? QByteArray() : m_line;
    m_line.clear();
    m_lineTooLong = false;
    runLine(line);
}

void RadioFirmware::addCommand(const QByteArray &word, Handler handler)
{
    m_commands.insert(word, std::move(handler));
}

void RadioFirmware::answer(const QByteArray &text)
{
    reply(text + "\r\n" + kRadioPrompt);
}

void RadioFirmware::runLine(const QByteArray &line)
{
    ReceivedCommand command;
    command.fields = line.simplified().split(' ');
    command.fields.removeAll(QByteArray());
    report(command);

    const Handler handler
        = command.fields.isEmpty() ? Handler() : m_commands.value(command.fields.first());
    if (!handler) {
        qCInfo(lcSim).noquote() << "radio: unknown command line" << command.text();
        reply(kRadioUnknownCommandReply);
        return;
    }
    handler(command.fields.mid(1));
}

} // namespace sim
