/*
 * Received bytes go from QSerialPort into m_input, on its readyRead signal and again at the start
 * of each read, and the read methods take lines and bytes from there. Errors the port signals land
 * in m_error and m_errorString; a read or resource error also closes the port.
 */
#pragma once

#include "boardport.h"
#include "linebuffer.h"

#include <QSerialPort>

// The port object on a real serial device, through QSerialPort.
class SerialPortIo final : public BoardPort
{
public:
    SerialPortIo();
    ~SerialPortIo() override;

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
    bool setDataTerminalReady(bool on) override;
    Error error() const override;
    QString errorString() const override;

private:
    void fail(Error error);
    void noteSerialError(QSerialPort::SerialPortError error);
    // Moves what QSerialPort has received into m_input.
    void drain();
    // False at once on a closed port; the line reads get it as their way to wait.
    bool waitForBytes(int ms);

    QSerialPort m_port;
    LineBuffer m_input {kMaxLongLine, kMaxKeptInput};
    Error m_error = Error::None;
    QString m_errorString;
};
