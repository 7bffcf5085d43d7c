#pragma once

#include "boardport.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One serial port as the system lists it.
struct PortInfo
{
    QString name; // e.g. ttyACM0, COM3, or a path given with --port
    QString description; // what the driver reports, e.g. "Arduino Uno"
    QString hardwareId; // vendor/product id, serial number, location
};

// Lists the system's serial ports. Called from the link's watch thread as
// well as the GUI thread, so implementations must be thread-safe.
using PortLister = std::function<QList<PortInfo>()>;

// Makes a fresh, unnamed port object for a link.
using PortFactory = std::function<std::unique_ptr<BoardPort>()>;
