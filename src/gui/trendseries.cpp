/*
 * Readings are appended at the back and trimmed from the front, which relies on their times never
 * decreasing.
 */
#include "trendseries.h"

void TrendSeries::add(double seconds, double value)
{
    m_samples << Sample {seconds, value};
    // With a span of 60, a reading at 100 drops those before 40.
    dropBefore(seconds - m_span);
}

void TrendSeries::dropBefore(double seconds)
{
    int drop = 0;
    while (drop < m_samples.size() && m_samples.at(drop).seconds < seconds)
        ++drop;
    m_samples.remove(0, drop);
}

QVector<QPointF> TrendSeries::points(double now) const
{
    QVector<QPointF> result;
    result.reserve(m_samples.size());
    for (const Sample &s : m_samples)
        result << QPointF(s.seconds - now, s.value);
    return result;
}
