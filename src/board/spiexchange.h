#pragma once

#include <QVector>

#include <optional>

class Connect;

// The one SPI exchange of the interface board: an "E" frame with the chip
// select, the first byte and the data bytes, answered by the status byte and
// one received byte per data byte, each a hexadecimal line of its own.
namespace spi {

constexpr quint32 kByteMax = 0xFF;

struct Reply
{
    quint32 status = 0;
    QVector<quint32> data;
};

// Drops whatever arrived unread first (a reply that came after its read gave
// up would be taken for this one's), sends the frame field by field and
// reads the reply. A field wider than a byte is refused and nothing is sent;
// a frame that did not go out, or whose reply is not whole, gives nothing.
std::optional<Reply> exchange(Connect &link, int chipSelect, quint32 first,
                              const QVector<quint32> &data);

} // namespace spi
