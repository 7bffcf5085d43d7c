#pragma once

// Every wait of the board protocol in one place. The product runs with the
// real values; the test suite installs short ones so it stays fast.
struct Timing
{
    int openSettleMs = 2000; // the board resets when its port opens
    int replyTimeoutMs = 1000; // per reply line, measured as silence on the line
    int reopenSettleMs = 1500; // a write that has to reopen the port first
    int watchCycleMs = 2000; // how often a link checks that its port is still listed

    int standAlonePollMs = 500; // QM4250 stand-alone switch poll
    int analogPollMs = 200; // QM3140 ADP1 reading
    int tachoPollMs = 200; // QM5360 tachometer
    int qm3140StartPauseMs = 500;

    static Timing product() { return {}; }
    static Timing fast();

    static const Timing &current();
    static void install(const Timing &timing);
};
