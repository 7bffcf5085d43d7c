/*
 * Checks the bytes before touching the link, then sends one frame and reads the reply line by
 * line, status first.
 */
#include "spiexchange.h"

#include "Serial_Connect.h"

namespace spi {

std::optional<Reply> exchange(Connect &link, int chipSelect, quint32 first,
                              const QVector<quint32> &data)
{
    if (first > kByteMax)
        return std::nullopt;
    QVector<int> bytes;
    bytes.reserve(data.size());
    for (quint32 byte : data) {
        if (byte > kByteMax)
            return std::nullopt;
        bytes << int(byte);
    }
    link.discardInput();
    if (!link.Send(protocol::spiFrame(chipSelect, int(first), bytes),
                   Connect::Pieces::FieldByField))
        return std::nullopt;
    Reply reply;
    const auto status = protocol::parseHexByte(link.ReadLine());
    if (!status)
        return std::nullopt;
    reply.status = *status;
    // Three data bytes take four ReadLine calls, the status included. The first line that does not
    // parse ends the exchange and gives up the bytes already gathered.
    for (int i = 0; i < bytes.size(); ++i) {
        const auto byte = protocol::parseHexByte(link.ReadLine());
        if (!byte)
            return std::nullopt;
        reply.data << *byte;
    }
    return reply;
}

} // namespace spi
