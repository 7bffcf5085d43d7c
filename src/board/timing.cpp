#include "timing.h"

#include <atomic>

namespace {
Timing g_product = Timing::product();
Timing g_installed;
std::atomic<const Timing *> g_current {&g_product};
} // namespace

Timing Timing::fast()
{
    Timing t;
    t.openSettleMs = 2;
    t.replyTimeoutMs = 60;
    t.reopenSettleMs = 2;
    t.watchCycleMs = 25;
    t.standAlonePollMs = 20;
    t.analogPollMs = 10;
    t.tachoPollMs = 10;
    t.qm3140StartPauseMs = 5;
    return t;
}

const Timing &Timing::current()
{
    return *g_current.load();
}

// Installed once, before any link exists (at start of a test program).
void Timing::install(const Timing &timing)
{
    g_installed = timing;
    g_current.store(&g_installed);
}
