#include "transport.h"

#include "Serial_Connect.h"
#include "spiexchange.h"

using protocol::valueText;

namespace chips {

namespace {

constexpr quint32 kQh9730AddressMask = 0x3F;
constexpr quint32 kMaxCommandCode = 0xFF;

class Spi8 : public Transport
{
public:
    Spi8(Connect *link, Spi8Wiring wiring) : Transport(link), m_wiring(std::move(wiring)) { }

    // The wiring's function is called only for the reason it may put into why; the address it
    // returns is dropped here and asked for again when the write goes out. A function that returns
    // nothing must therefore fill in the reason, or the write is not refused.
    QString check(const Register &reg, std::optional<quint32> writeValue) const override
    {
        QString why = Transport::check(reg, writeValue);
        if (why.isEmpty() && reg.address > spi::kByteMax) {
            why = QStringLiteral("%1: the address %2 does not fit the address byte; nothing was "
                                 "sent.")
                      .arg(reg.name, valueText(reg.address));
        }
        if (why.isEmpty() && writeValue)
            m_wiring.writeAddress(reg, &why);
        return why;
    }

    quint32 writeAddress(const Register &reg) const override
    {
        // The reason is dropped because check has already reported it for a real write. Without a
        // translated address the caller gets the register's own.
        QString why;
        return m_wiring.writeAddress(reg, &why).value_or(reg.address);
    }

protected:
    std::optional<quint32> readNow(const Register &reg) override
    {
        // The chip answers a frame with what the previous frame addressed.
        if (!frame(reg.address, 0))
            return std::nullopt;
        // The repeated frame brings the value the first one asked for. Both report their status,
        // so the observer is told twice per successful read.
        const auto reply = frame(reg.address, 0);
        if (!reply)
            return std::nullopt;
        return reply->data.value(0);
    }

    bool writeNow(const Register &reg, quint32 value) override
    {
        const bool answered = frame(writeAddress(reg), value).has_value();
        return answered || !m_wiring.writeNeedsReply;
    }

private:
    std::optional<spi::Reply> frame(quint32 address, quint32 value) const
    {
        const auto reply = spi::exchange(link(), m_wiring.chipSelect, address, {value});
        if (reply)
            reportStatus(reply->status);
        return reply;
    }

    Spi8Wiring m_wiring;
};

class Pmbus : public Transport
{
public:
    Pmbus(Connect *link, int deviceAddress) : Transport(link), m_device(deviceAddress) { }

    QString setDeviceAddress(const QString &text) override
    {
        const auto address = parseDeviceId(text, DeviceIdForm::BareAlso);
        if (!address) {
            m_device = -1;
            return QStringLiteral("Device ID \"%1\" gives no 7-bit address (0x00 to 0x7f), as "
                                  "in \"Float (0x70)\"; nothing was sent.")
                .arg(text);
        }
        m_device = int(*address);
        return {};
    }

    QString check(const Register &reg, std::optional<quint32> writeValue) const override
    {
        // The board would put only the low eight bits on the bus.
        if (reg.address > kMaxCommandCode) {
            return QStringLiteral("%1 is no PMBus command code (0x00 to 0xff); nothing was "
                                  "sent.")
                .arg(valueText(reg.address));
        }
        if (reg.bytes < 1 || reg.bytes > 2) {
            return QStringLiteral("%1: a transaction carries 1 or 2 bytes; nothing was sent.")
                .arg(reg.name);
        }
        if (m_device < 0)
            return QStringLiteral("No valid Device ID; nothing was sent.");
        return Transport::check(reg, writeValue);
    }

protected:
    std::optional<quint32> readNow(const Register &reg) override
    {
        // Leftover lines would otherwise be counted as the first bytes of this reply.
        link().discardInput();
        if (!link().Send(protocol::i2cRead(m_device, int(reg.address), reg.bytes),
                         Connect::Pieces::FieldByField))
            return std::nullopt;
        // One line per byte, the low byte first, each in decimal.
        quint32 value = 0;
        for (int i = 0; i < reg.bytes; ++i) {
            const auto byte = protocol::parseDecimal(link().ReadLine());
            if (!byte || *byte < 0 || *byte > spi::kByteMax)
                return std::nullopt;
            value |= quint32(*byte) << (8 * i);
        }
        return value;
    }

    bool writeNow(const Register &reg, quint32 value) override
    {
        QVector<int> data {int(value & spi::kByteMax)};
        if (reg.bytes == 2)
            data << int(value >> 8);
        return link().Send(protocol::i2cWrite(m_device, int(reg.address), data),
                           Connect::Pieces::FieldByField);
    }

private:
    int m_device;
};

} // namespace

std::optional<quint32> Transport::read(const Register &reg)
{
    // Stored before the access, which clears the text of an earlier refusal and lets readNow set
    // one of its own, as the QH9730's stand-alone test does.
    m_refusal = check(reg, std::nullopt);
    if (!m_refusal.isEmpty())
        return std::nullopt;
    return readNow(reg);
}

bool Transport::write(const Register &reg, quint32 value)
{
    m_refusal = check(reg, value);
    if (!m_refusal.isEmpty())
        return false;
    return writeNow(reg, value);
}

// A value the register cannot hold would reach the chip cut to its low bits.
QString Transport::check(const Register &reg, std::optional<quint32> writeValue) const
{
    // Bits outside the mask decide: with a mask of 0xFF, 0x1FF leaves 0x100 and is refused, while
    // 0xFF leaves 0 and passes. A read has no value to test.
    if (writeValue && (*writeValue & ~reg.mask()) != 0) {
        return QStringLiteral("%1: %2 does not fit the %3-bit register; nothing was sent.")
            .arg(reg.name, valueText(*writeValue))
            .arg(reg.bits());
    }
    return {};
}

QString Transport::setDeviceAddress(const QString &)
{
    return QStringLiteral("this chip has no device address to choose");
}

std::unique_ptr<Transport> spi8Transport(Connect *link, const Spi8Wiring &wiring)
{
    return std::make_unique<Spi8>(link, wiring);
}

QString Qh9730Transport::check(const Register &reg, std::optional<quint32> writeValue) const
{
    if (reg.address > kQh9730AddressMask) {
        // The address as the row shows it, where it has one.
        const QString address
            = reg.addressText.isEmpty() ? valueText(reg.address) : reg.addressText;
        return QStringLiteral("%1: %2 is no register address of the chip (0x00 to 0x3F); "
                              "nothing was sent.")
            .arg(reg.name, address);
    }
    return Transport::check(reg, writeValue);
}

// Does not go through read or write, so it runs check and records the refusal itself. The
// stand-alone flag is cleared first, so that a refusal by check is not mistaken for a held-back
// frame.
std::optional<Qh9730Transport::Reply> Qh9730Transport::frame(Operation operation,
                                                             const Register &reg, quint32 data)
{
    m_standAlone = false;
    const QString why
        = check(reg, operation == Write ? std::optional<quint32>(data) : std::nullopt);
    setRefusal(why);
    if (!why.isEmpty())
        return std::nullopt;
    // The operations are multiples of 64 and check keeps the address below 64, so the sum cannot
    // carry from one into the other: address 5 with Read gives 0x45.
    return exchange(reg.address + operation, operation == Write ? data : 0);
}

std::optional<quint32> Qh9730Transport::readAndClear(const Register &reg)
{
    const auto reply = frame(ReadAndClear, reg);
    return reply ? std::optional<quint32>(reply->data) : std::nullopt;
}

std::optional<quint32> Qh9730Transport::readNow(const Register &reg)
{
    const auto reply = exchange(reg.address + Read, 0);
    return reply ? std::optional<quint32>(reply->data) : std::nullopt;
}

bool Qh9730Transport::writeNow(const Register &reg, quint32 value)
{
    return exchange(reg.address + Write, value).has_value();
}

// The common path of frame, readNow and writeNow, which have the address checked beforehand. It
// sets a refusal only for the stand-alone line; a frame that fails or gets no whole reply leaves
// the text empty.
std::optional<Qh9730Transport::Reply> Qh9730Transport::exchange(quint32 first, quint32 data)
{
    m_standAlone = false;
    if (link().serial_flag() && link().bytesWaiting() > 0) {
        // All waiting lines are searched, so the notice is found even when other lines follow it.
        for (const QByteArray &line : link().takeWaitingLines())
            m_standAlone = m_standAlone || line.contains(protocol::StandAloneLine);
        if (m_standAlone) {
            setRefusal(QStringLiteral("The board has been switched to stand-alone operation; "
                                      "nothing was sent."));
            return std::nullopt;
        }
    }
    // The data is split high byte first, 0x1234 as 0x12 and 0x34, and the reply is joined in the
    // same order.
    const auto reply
        = spi::exchange(link(), m_chipSelect, first, {data >> 8, data & spi::kByteMax});
    if (!reply)
        return std::nullopt;
    reportStatus(reply->status);
    return Reply {reply->status, (reply->data.value(0) << 8) | reply->data.value(1)};
}

std::unique_ptr<Transport> qh9730Transport(Connect *link, int chipSelect)
{
    return std::make_unique<Qh9730Transport>(link, chipSelect);
}

std::optional<int> parseDeviceId(const QString &text, DeviceIdForm form)
{
    QString inside = text;
    const int open = text.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const int close = text.indexOf(QLatin1Char(')'), open + 1);
        inside = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
    } else if (form == DeviceIdForm::InParentheses) {
        return std::nullopt;
    }
    const auto address = protocol::parseHex(inside);
    if (!address || *address > quint32(kMaxDeviceAddress))
        return std::nullopt;
    return int(*address);
}

// A negative address can be given when none is known yet: accesses are then refused until
// setDeviceAddress takes one.
std::unique_ptr<Transport> pmbusTransport(Connect *link, int deviceAddress)
{
    return std::make_unique<Pmbus>(link, deviceAddress);
}

} // namespace chips
