#pragma once

#include <QString>

class QSerialPort;

// What the serial port object asks of the operating system beyond
// QSerialPort. Two builds of it: one for Linux (serialplatform_linux.cpp),
// and one that uses Qt alone (serialplatform_portable.cpp), for other systems
// and for builds made with VELBROOK_PORTABLE_SERIAL. The port works with
// either; the Linux one only shortens the wait for each reply.
namespace serialplatform {

// The name of the build in use, for diagnostics and tests.
const char *name();

// Asks the driver of a freshly opened port to hand on received bytes at
// once. A port that has no such mode works as before.
void requestLowLatency(QSerialPort &port);

// Whether the user may read and write the device behind a port name, when
// opening it was refused: tells a port that another program holds (its lock
// file) from one the user may not open at all.
bool mayOpen(const QString &portName);

} // namespace serialplatform
