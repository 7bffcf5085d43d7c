/*
 * Turns named waits and periods into milliseconds under the profile g_current points to, at first
 * the product's. Installing copies a profile into g_installed and moves the pointer there.
 */
#include "timing.h"

#include <QThread>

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
    t.namedWaitDivisor = 100;
    t.periodDivisor = 20;
    return t;
}

int Timing::ms(const Wait &wait) const
{
    // A length set by name is used as it stands, without the divisor; at 0, pauseMs skips the
    // sleep.
    const auto set = namedWaits.constFind(QByteArray(wait.name));
    if (set != namedWaits.constEnd())
        return *set;
    if (namedWaitDivisor <= 1)
        return wait.productMs;
    // Whole-number division: with a divisor of 100, 250 ms becomes 2 ms, and 50 ms becomes 0,
    // raised to 1.
    return qMax(1, wait.productMs / namedWaitDivisor);
}

int Timing::ms(const Period &period) const
{
    if (periodDivisor <= 1)
        return period.productMs;
    return qMax(1, period.productMs / periodDivisor);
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

void Timing::setWait(const Wait &wait, int ms)
{
    // The first call copies the current profile, so g_product stays unchanged.
    if (g_current.load() != &g_installed)
        install(current());
    g_installed.namedWaits.insert(QByteArray(wait.name), ms);
}

void Timing::pause(const Wait &wait)
{
    pauseMs(current().ms(wait));
}

void Timing::pauseMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}
