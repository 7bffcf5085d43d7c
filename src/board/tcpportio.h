#pragma once

#include "boardport.h"
#include "linebuffer.h"

#include <QElapsedTimer>
#include <QTcpSocket>

// The port object on an interface board served over the network by ser2net:
// a plain TCP connection to tcp://HOST:PORT carrying the serial line's bytes
// both ways. ser2net opens the serial device when the connection comes (which
// resets the board) and closes it when the connection ends.
class TcpPortIo final : public BoardPort
{
public:
    TcpPortIo();
    ~TcpPortIo() override;

    // Whether a port name is a network address of this kind.
    static bool isTcpName(const QString &name);
    // Whether the last connection to this address was ended by the other
    // side and none has been made since: the board is gone as far as this
    // program knows. Thread-safe, for the watch.
    static bool connectionLost(const QString &name);

    QString portName() const override;
    void setPortName(const QString &name) override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;
    QByteArray readLine(int timeoutMs) override;
    QByteArray readLongLine(int timeoutMs) override;
    QByteArray read(qint64 maxBytes, int timeoutMs) override;
    bool write(const QByteArray &data) override;
    void discardInput() override;
    bool flush() override;
    // A plain TCP connection carries no modem lines: nothing to set, and no
    // fault either.
    bool setDataTerminalReady(bool on) override;
    Error error() const override;
    QString errorString() const override;

private:
    // Moves what the socket received into m_input.
    void drain();
    bool waitForBytes(int ms);
    // Whether a read may go on: the connection stands, or bytes that came
    // before it closed are still kept. Otherwise the read fails.
    bool readable();
    void fail(Error error, const QString &text);
    void peerClosed();

    QString m_name;
    QTcpSocket m_socket;
    // What arrived and is not read yet; a connection closed from the other
    // side leaves it to be read.
    LineBuffer m_input {kMaxLongLine, kMaxKeptInput};
    Error m_error = Error::None;
    QString m_errorString;
    bool m_closing = false;
    // When a connection last found no answer: a host that is down makes
    // every attempt wait the whole time-out, so the next ones within that
    // time fail at once.
    QElapsedTimer m_unanswered;
};
