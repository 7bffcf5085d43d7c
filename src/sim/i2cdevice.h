#pragma once

#include <QByteArray>

namespace sim {

// A chip on the board's I2C bus, attached at its 7-bit address. Both calls
// run with the board locked; false means the chip did not acknowledge.
class I2cDevice
{
public:
    virtual ~I2cDevice() = default;

    // count bytes starting at the register, low byte first.
    virtual bool read(quint8 reg, int count, QByteArray &out) = 0;
    virtual bool write(quint8 reg, const QByteArray &data) = 0;
};

} // namespace sim
