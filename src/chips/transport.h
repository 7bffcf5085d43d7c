#pragma once

#include "chip.h"

#include <QString>

#include <functional>
#include <optional>

class Connect;

namespace chips {

// How a chip's registers are read and written over a verified link. An
// access the chip or the board would take for another one is refused:
// nothing is sent, and refusal() says why.
class Transport
{
public:
    explicit Transport(Connect *link) : m_link(link) { }
    virtual ~Transport() = default;

    // The register's value, or nothing (refused, not sent or no whole reply).
    std::optional<quint32> read(const Register &reg);
    // False when refused or the frame did not go out.
    bool write(const Register &reg, quint32 value);
    // Why a read (no value) or a write of this value would be refused, or
    // nothing: asks no board, so it may be called before any link is made
    // (a transport made without a link is good for this only).
    virtual QString check(const Register &reg, std::optional<quint32> writeValue) const;
    // The chip's own device address, for chips that have one; the text is
    // a number or a selector text such as "Float (0x70)". Returns why it
    // cannot be used, or nothing when it was taken.
    virtual QString setDeviceAddress(const QString &text);

    // Why the last access sent nothing; empty when it was sent.
    const QString &refusal() const { return m_refusal; }

    // The address field a write of the register sends: the register's
    // address unless the chip takes writes at an address of its own.
    virtual quint32 writeAddress(const Register &reg) const { return reg.address; }

    // Told the status byte of every frame whose reply came whole, for chips
    // that answer each frame with one (a window shows it).
    using StatusObserver = std::function<void(quint32 status)>;
    void setStatusObserver(StatusObserver observer) { m_statusObserver = std::move(observer); }

protected:
    virtual std::optional<quint32> readNow(const Register &reg) = 0;
    virtual bool writeNow(const Register &reg, quint32 value) = 0;
    Connect &link() const { return *m_link; }
    void reportStatus(quint32 status) const
    {
        if (m_statusObserver)
            m_statusObserver(status);
    }
    void setRefusal(const QString &why) { m_refusal = why; }

private:
    Connect *m_link;
    QString m_refusal;
    StatusObserver m_statusObserver;
};

// An 8-bit SPI register chip whose register comes back in the second of two
// identical read frames. writeAddress gives the address byte of a write, or
// nothing (with the reason) when the board cannot carry it.
struct Spi8Wiring
{
    int chipSelect = 10;
    std::function<std::optional<quint32>(const Register &reg, QString *why)> writeAddress;
    // Whether a write without a whole reply counts as failed (the QM5360),
    // or as sent since its frame went out (the steppers).
    bool writeNeedsReply = true;
};
std::unique_ptr<Transport> spi8Transport(Connect *link, const Spi8Wiring &wiring);

// The QH9730: one frame per access, the operation in the address byte's top
// two bits and the 6-bit register address below them, 16-bit data sent and
// received high byte first. The chip answers every frame with its global
// status byte and the register's content as the frame found it (a write
// brings the former value).
//
// A board switched to stand-alone operation says so in a line of its own and
// takes no more commands: lines that came between frames are looked at
// before each frame, and one that says so holds the frame back (standAlone(),
// and refusal() says why). Other lines are dropped, as is the rest of a reply
// that came too late; neither is taken for the next frame's reply.
class Qh9730Transport : public Transport
{
public:
    enum Operation : quint32 {
        Write = 0,
        Read = 64,
        ReadAndClear = 128, // STATUS_0: its fault bits are cleared by the read
        Identification = 192, // the identification registers 0 to 3 and 62
    };
    struct Reply
    {
        quint32 status = 0; // the global status byte
        quint32 data = 0; // the 16 bits the chip sent
    };

    Qh9730Transport(Connect *link, int chipSelect) : Transport(link), m_chipSelect(chipSelect) { }

    // One frame of the operation on the register, with the data a write
    // sends (nothing for the other operations); nothing when refused (see
    // refusal()), held back by the stand-alone line, not sent or answered by
    // no whole reply.
    std::optional<Reply> frame(Operation operation, const Register &reg, quint32 data = 0);
    // The read-and-clear of STATUS_0: its value before the clear.
    std::optional<quint32> readAndClear(const Register &reg);
    // Whether the last frame was held back because the board has switched to
    // stand-alone operation.
    bool standAlone() const { return m_standAlone; }

    // An address beyond the chip's six bits would change the operation the
    // frame asks for (0x40 plus a read is a read-and-clear).
    QString check(const Register &reg, std::optional<quint32> writeValue) const override;

protected:
    std::optional<quint32> readNow(const Register &reg) override;
    bool writeNow(const Register &reg, quint32 value) override;

private:
    std::optional<Reply> exchange(quint32 first, quint32 data);

    int m_chipSelect;
    bool m_standAlone = false;
};
std::unique_ptr<Transport> qh9730Transport(Connect *link, int chipSelect);

// The QP6470 on the I2C bus: "R"/"W" transactions with the 7-bit device
// address, the PMBus command code and one or two bytes, low byte first.
std::unique_ptr<Transport> pmbusTransport(Connect *link, int deviceAddress);

// I2C device addresses have seven bits.
inline constexpr int kMaxDeviceAddress = 0x7F;

// How a Device ID text gives the QP6470's address: the window's list holds
// "Float (0x70)", the number between the parentheses (a closing one left
// out is not missed); a script may also give the bare number.
enum class DeviceIdForm { InParentheses, BareAlso };
// The 7-bit address of a Device ID text; nothing when the text gives none.
std::optional<int> parseDeviceId(const QString &text, DeviceIdForm form);

} // namespace chips
