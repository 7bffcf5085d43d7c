/*
 * Declares the logging category shared by the simulator's sources.
 */
#pragma once

#include <QLoggingCategory>

namespace sim {
Q_DECLARE_LOGGING_CATEGORY(lcSim)
}
