#pragma once

#include <QByteArray>

namespace sim {

// A chip on the board's SPI bus, attached at its chip-select pin.
class SpiDevice
{
public:
    virtual ~SpiDevice() = default;

    // One frame with chip select held low across all of it: one byte back
    // for every byte out, the first being the chip's status byte. Called with
    // the board locked.
    virtual QByteArray transfer(const QByteArray &out) = 0;

    // What the chip shifts back for a frame begun with out, without acting on
    // it: a microcontroller's SPI needs each byte while it shifts, before the
    // frame is whole. transfer() then acts on the whole frame. Empty from a
    // chip that cannot tell ahead.
    virtual QByteArray peek(const QByteArray &out) const
    {
        Q_UNUSED(out)
        return {};
    }
};

} // namespace sim
