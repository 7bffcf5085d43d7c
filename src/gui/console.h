#pragma once

#include <QString>

#include <cstdio>

namespace console {

// A trace line of the window on standard output, at once: nothing depends
// on it, but a bench engineer watching the terminal sees it as it happens.
inline void trace(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace console
