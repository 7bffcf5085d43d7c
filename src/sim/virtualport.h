#pragma once

#include "boardport.h"
#include "linebuffer.h"

#include <memory>

namespace sim {

class PortTable;
class VirtualBoard;

// A port object connected in-process to the virtual board behind a hub's
// port. Reads block the calling thread like a serial port's waits do.
class VirtualPort : public BoardPort
{
public:
    explicit VirtualPort(std::shared_ptr<PortTable> table);
    ~VirtualPort() override;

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
    bool usable();
    // Moves what the board has sent so far into m_input, as a serial port
    // takes every byte as it arrives.
    void pull();
    bool waitForBytes(int ms);

    std::shared_ptr<PortTable> m_table;
    QString m_name;
    QString m_openName;
    std::shared_ptr<VirtualBoard> m_board;
    quint64 m_generation = 0;
    bool m_open = false;
    LineBuffer m_input {kMaxLongLine, kMaxKeptInput};
    Error m_error = Error::None;
};

} // namespace sim
