#pragma once

#include <QPointF>
#include <QVector>

// One quantity's readings over a sliding span of time, for a trend plot:
// each reading keeps the time it was taken, and readings older than the span
// before the newest one are dropped, so a day of updates costs no more than
// the span on show.
class TrendSeries
{
public:
    struct Sample
    {
        double seconds;
        double value;
    };

    explicit TrendSeries(double spanSeconds) : m_span(spanSeconds) { }

    void add(double seconds, double value);
    // Drops the readings taken before `seconds`.
    void dropBefore(double seconds);

    const QVector<Sample> &samples() const { return m_samples; }
    // Seconds before `now` (0 and less) against the values, oldest first.
    QVector<QPointF> points(double now) const;

private:
    double m_span;
    QVector<Sample> m_samples;
};
