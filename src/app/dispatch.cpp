#include "dispatch.h"

QList<DeviceEntry> deviceDispatch()
{
    // Windows join this table as they are built; a name with no row here is
    // still listed by the launcher and picking it does nothing.
    return {};
}
