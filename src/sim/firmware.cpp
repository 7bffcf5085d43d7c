/*
 * Hands a firmware's output to the sinks installed for it, and drops it where there is none. The
 * setters lock the mutex, while reply(), report() and sendAt() take no lock and count on the
 * caller to hold it.
 */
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

void Firmware::setTimedSink(TimedSink timedSink)
{
    const FirmwareLock lock(m_mutex);
    m_timedSink = std::move(timedSink);
}

std::optional<Firmware::Clock::time_point> Firmware::sendAt(const QByteArray &bytes,
                                                            Clock::time_point at)
{
    // Without a sink the caller gets the same answer as for lost bytes.
    if (!m_timedSink)
        return std::nullopt;
    return m_timedSink(bytes, at);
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
