#pragma once

#include <QStringList>

// The command-line tool as a function of its arguments and its two output
// streams, so that main() stays a line and the exit code is returned.
namespace cli {

int run(const QStringList &arguments);

} // namespace cli
