#include "serialportio.h"
#include "serialplatform.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSerial, "velbrook.link.serial")

namespace {

// How long a write may take to leave for the driver.
constexpr int kWriteTimeoutMs = 1000;

} // namespace

SerialPortIo::SerialPortIo()
{
    m_port.setBaudRate(QSerialPort::Baud38400);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort's own buffer stays unlimited: with a limit, it stops
    // reading once the buffer is full and starts again only when a read goes
    // past the buffer to the device, which reading by lines never does; the
    // port would stay deaf. Every arrival is moved at once into m_input
    // instead, which keeps a bounded amount.
    QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { drain(); });
    // An unplugged device makes QSerialPort signal a read error tens of
    // thousands of times a second for as long as the port stays open.
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError e) { noteSerialError(e); });
}

SerialPortIo::~SerialPortIo() = default;

QString SerialPortIo::portName() const
{
    return m_port.portName();
}

void SerialPortIo::setPortName(const QString &name)
{
    m_port.setPortName(name);
}

bool SerialPortIo::open()
{
    m_error = Error::None;
    m_errorString.clear();
    if (m_port.portName().isEmpty()) {
        fail(Error::NotFound);
        return false;
    }
    if (m_port.isOpen())
        return true;
    m_input.clear();
    if (m_port.open(QIODevice::ReadWrite)) {
        m_port.clearError();
        serialplatform::requestLowLatency(m_port);
        return true;
    }
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError:
        fail(Error::NotFound);
        break;
    case QSerialPort::PermissionError: {
        // QSerialPort says "permission" both for a device the user may not
        // open and for one that another program holds (its lock file).
        const bool mayOpen = serialplatform::mayOpen(m_port.portName());
        fail(mayOpen ? Error::Busy : Error::Permission);
        break;
    }
    default:
        fail(Error::Open);
        break;
    }
    m_port.close();
    return false;
}

void SerialPortIo::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_input.clear();
}

bool SerialPortIo::isOpen() const
{
    return m_port.isOpen();
}

void SerialPortIo::drain()
{
    while (m_port.isOpen() && m_port.bytesAvailable() > 0)
        m_input.append(m_port.read(kMaxLongLine));
}

bool SerialPortIo::waitForBytes(int ms)
{
    if (!m_port.isOpen())
        return false;
    const qint64 before = m_input.size();
    const bool arrived = m_port.waitForReadyRead(ms);
    drain();
    // A cut line's rest may arrive and be dropped: that is news all the same.
    return arrived || m_input.size() != before;
}

// What QSerialPort holds but has not signalled yet is taken too.
qint64 SerialPortIo::bytesAvailable() const
{
    if (!m_port.isOpen())
        return 0;
    const_cast<SerialPortIo *>(this)->drain();
    return m_input.size();
}

bool SerialPortIo::canReadLine() const
{
    if (!m_port.isOpen())
        return false;
    const_cast<SerialPortIo *>(this)->drain();
    return m_input.hasLine();
}

bool SerialPortIo::readable()
{
    if (!m_port.isOpen()) {
        fail(Error::NotOpen);
        return false;
    }
    drain();
    return true;
}

QByteArray SerialPortIo::readLine(int timeoutMs)
{
    if (!readable())
        return {};
    return linereads::reply(m_input, timeoutMs, [this](int ms) { return waitForBytes(ms); });
}

QByteArray SerialPortIo::readLongLine(int timeoutMs)
{
    if (!readable())
        return {};
    return linereads::longLine(m_input, timeoutMs, [this](int ms) { return waitForBytes(ms); });
}

QByteArray SerialPortIo::read(qint64 maxBytes, int timeoutMs)
{
    if (!readable())
        return {};
    return linereads::bytes(m_input, maxBytes, timeoutMs,
                            [this](int ms) { return waitForBytes(ms); });
}

bool SerialPortIo::write(const QByteArray &data)
{
    if (!m_port.isOpen()) {
        fail(Error::NotOpen);
        return false;
    }
    if (m_port.write(data) != data.size())
        return false;
    // Commands leave at once and in order, whether or not a reply is read.
    return m_port.waitForBytesWritten(kWriteTimeoutMs) || m_port.bytesToWrite() == 0;
}

void SerialPortIo::discardInput()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
    m_input.clear();
}

bool SerialPortIo::flush()
{
    if (!m_port.isOpen())
        return false;
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }
    return true;
}

bool SerialPortIo::setDataTerminalReady(bool on)
{
    if (!m_port.isOpen())
        return false;
    const bool ok = m_port.setDataTerminalReady(on);
    if (!ok && m_port.error() == QSerialPort::UnsupportedOperationError) {
        // Pseudo-terminals have no DTR line; that is not a fault of the link.
        m_port.clearError();
        m_error = Error::None;
    }
    return ok;
}

BoardPort::Error SerialPortIo::error() const
{
    return m_error;
}

QString SerialPortIo::errorString() const
{
    return m_errorString;
}

void SerialPortIo::fail(Error error)
{
    m_error = error;
    m_errorString = m_port.errorString();
}

void SerialPortIo::noteSerialError(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError: // a silent line, not a fault
        return;
    case QSerialPort::UnsupportedOperationError:
        m_error = Error::Unsupported;
        m_errorString = m_port.errorString();
        return;
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
        m_error = e == QSerialPort::ReadError ? Error::Read : Error::Resource;
        m_errorString = m_port.errorString();
        qCDebug(lcSerial) << "closing" << m_port.portName() << "after" << m_errorString;
        m_port.close();
        return;
    case QSerialPort::WriteError:
        m_error = Error::Write;
        m_errorString = m_port.errorString();
        return;
    default:
        // Open failures are classified by open() itself.
        return;
    }
}
