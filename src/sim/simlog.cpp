/*
 * Defines the simulator's logging category under the name that filter rules use.
 */
#include "simlog.h"

namespace sim {
Q_LOGGING_CATEGORY(lcSim, "velbrook.sim")
}
