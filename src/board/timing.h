#pragma once

#include <QByteArray>
#include <QHash>

// A wait a window names for itself, with the length the product uses, e.g.
//     inline constexpr Wait kStartPause {"QS8610 start pause", 250};
// in the window's constants.h. The timing profile decides how long it really
// lasts: the product's value, or a short one under the test profile.
struct Wait
{
    const char *name;
    int productMs;
};

// A period a window or chip polls its board at, named for itself, e.g.
//     inline constexpr Period kTachoPoll {"QM5360 tachometer poll", 200};
// next to the wait lengths it belongs with. The profile decides how long it
// really lasts: the product's value, or a short one under the test profile.
struct Period
{
    const char *name;
    int productMs;
};

// Every wait of the board protocol in one place, and how long the waits and
// periods the windows name last. The product runs with the real values; the
// test suite installs short ones so it stays fast.
struct Timing
{
    int openSettleMs = 2000; // the board resets when its port opens
    int replyTimeoutMs = 1000; // per reply line, measured as silence on the line
    int reopenSettleMs = 1500; // a write that has to reopen the port first
    int watchCycleMs = 2000; // how often a link checks that its port is still listed

    // Named waits last their product length divided by this (at least 1 ms),
    // unless a length is set for that name.
    int namedWaitDivisor = 1;
    QHash<QByteArray, int> namedWaits;
    // Named periods last their product length divided by this (at least
    // 1 ms): polls stay apart enough for the exchange each one runs.
    int periodDivisor = 1;

    // How long a named wait or period lasts under this profile.
    int ms(const Wait &wait) const;
    int ms(const Period &period) const;

    static Timing product() { return {}; }
    static Timing fast();

    static const Timing &current();
    static void install(const Timing &timing);
    // Sets one named wait of the installed profile (tests).
    static void setWait(const Wait &wait, int ms);

    // Blocks the calling (GUI) thread for the wait's length. Only for waits
    // with no reply to wait for: a start-up pause, a momentary press.
    static void pause(const Wait &wait);
    static void pauseMs(int ms);
};
