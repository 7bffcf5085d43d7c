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
};

} // namespace sim
