#include "firmware.h"

namespace sim {

QByteArray identificationReply()
{
    return QByteArrayLiteral("Korvane interface board ") + kIdentificationCode + "\r\n";
}

void Firmware::setSinks(ReplySink replySink, CommandSink commandSink)
{
    const FirmwareLock lock(m_mutex);
    m_replySink = std::move(replySink);
    m_commandSink = std::move(commandSink);
}

void Firmware::reply(const QByteArray &bytes)
{
    if (m_replySink)
        m_replySink(bytes);
}

void Firmware::report(const ReceivedCommand &command)
{
    if (m_commandSink)
        m_commandSink(command);
}

} // namespace sim
