#include "serialplatform.h"

#include <QLoggingCategory>
#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPlatform, "velbrook.link.serial")

namespace serialplatform {

const char *name()
{
    return "linux";
}

// USB serial adapters hold received bytes for up to 16 ms before handing
// them on (FTDI's latency timer), which adds up over the many short replies
// of a register read. Their drivers drop the wait in low-latency mode. A
// port that refuses it (a pseudo-terminal, another driver) works as before.
void requestLowLatency(QSerialPort &port)
{
    const int fd = int(port.handle());
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        qCDebug(lcPlatform) << port.portName()
                            << "keeps its latency: no low-latency mode:" << std::strerror(errno);
        return;
    }
    if (serial.flags & ASYNC_LOW_LATENCY)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) {
        qCDebug(lcPlatform) << port.portName() << "keeps its latency: low-latency mode refused:"
                            << std::strerror(errno);
        return;
    }
    qCDebug(lcPlatform) << port.portName() << "in low-latency mode";
}

bool mayOpen(const QString &portName)
{
    const QString path
        = portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    return ::access(path.toLocal8Bit().constData(), R_OK | W_OK) == 0;
}

} // namespace serialplatform
