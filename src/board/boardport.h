#pragma once

#include <QByteArray>
#include <QString>

// The one port object of a link: everything a link and a window do with the
// serial line. The real implementation wraps QSerialPort; the virtual board
// provides an in-process one. Time-outs are in milliseconds and measure
// inactivity: a read gives up once that long has passed without a new byte.
class BoardPort
{
public:
    enum class Error {
        None,
        NotFound, // no such port
        Permission, // the user may not open the device (dialout group)
        Busy, // another program or window holds the port
        Open, // any other failure to open
        Read,
        Write,
        Resource, // the device disappeared
        NotOpen,
        Unsupported, // an operation the device does not support (DTR on a pty)
        Other,
    };

    virtual ~BoardPort() = default;

    virtual QString portName() const = 0;
    virtual void setPortName(const QString &name) = 0;

    // Opens for exclusive use at 38400 baud, 8 data bits, no parity, 1 stop
    // bit, no flow control.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // What the port keeps of the bytes received and not yet read: every byte
    // is taken from the device as it arrives, and at most kMaxKeptInput of
    // them are kept (see LineBuffer, linebuffer.h, for what goes first).
    virtual qint64 bytesAvailable() const = 0;
    // Whether a line has already arrived that readLongLine(0) would take.
    virtual bool canReadLine() const = 0;

    // Bytes up to and including the next line feed. A line that has not
    // ended when timeoutMs passed without a byte (or timeoutMs +
    // kMaxReplyWireMs in all) is no reply: its bytes are dropped and the
    // result is empty. So is a run of kMaxReplyLine bytes without a line feed.
    virtual QByteArray readLine(int timeoutMs) = 0;

    // For lines a board sends on its own (a radio's data lines): the next
    // line of up to kMaxLongLine bytes, its line feed included, waiting as
    // readLine does (0: only what has arrived). A longer run comes cut, as
    // its first kMaxLongLine bytes without a line feed, and the rest of it
    // is dropped as it arrives. A line still unfinished at the time-out stays
    // for the next read, and the result is empty.
    virtual QByteArray readLongLine(int timeoutMs) = 0;

    // Up to maxBytes; returns early with fewer once timeoutMs pass without a byte.
    virtual QByteArray read(qint64 maxBytes, int timeoutMs) = 0;

    virtual bool write(const QByteArray &data) = 0;
    virtual void discardInput() = 0;
    virtual bool flush() = 0;
    virtual bool setDataTerminalReady(bool on) = 0;

    // The last error; a successful open clears it.
    virtual Error error() const = 0;
    virtual QString errorString() const = 0;
};

// The longest reply line a read keeps waiting for.
constexpr int kMaxReplyLine = 4096;
// The longest line readLongLine keeps whole: 64 KiB of its own text, with
// room for the prompts a radio prints in front of a line and its line end.
constexpr int kMaxLongLine = 65 * 1024;
// The most a port keeps of received bytes not yet read.
constexpr qint64 kMaxKeptInput = 256 * 1024;
// However the bytes trickle in, a read gives up once its time-out plus this
// long has passed: the wire time of kMaxReplyLine bytes at 38400 baud. A
// board that sends a byte now and then without a line feed cannot hold the
// window any longer.
constexpr int kMaxReplyWireMs = 1100;
