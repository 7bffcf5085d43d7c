#include "serialplatform.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace serialplatform {

const char *name()
{
    return "portable";
}

// Qt has no way to ask a driver for low latency: replies come when the
// driver hands them on.
void requestLowLatency(QSerialPort &) { }

// The port's device as Qt names it (a path on Unix-like systems). Where a
// device has no file to look at (COM3 on Windows), opening it was refused
// because another program holds it: the user may open COM ports.
bool mayOpen(const QString &portName)
{
    const QString location = QSerialPortInfo(portName).systemLocation();
    const QFileInfo device(location.isEmpty() ? portName : location);
    if (!device.exists())
        return true;
    return device.isReadable() && device.isWritable();
}

} // namespace serialplatform
