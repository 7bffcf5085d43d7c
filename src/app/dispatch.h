#pragma once

#include "choose_device.h"

// The launcher's dispatch table: every name the launcher knows, in the
// order it is matched, with the slot and window it opens.
QList<DeviceEntry> deviceDispatch();
// The entry of that name; one without a constructor when there is none.
DeviceEntry deviceNamed(const QString &name);
