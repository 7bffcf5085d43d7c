#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QVector>

#include <qwt_plot.h>

#include "trendseries.h"

class QwtPlotCurve;

// The tachometer's trend: the speeds of the last 60 s of updates, plotted
// next to the dial. It takes the readings the updates already made and
// sends nothing itself. Its clock runs only while the updates run (the
// "Tachometer" tab is shown), so the trend pauses with them and goes on
// where it stopped instead of jumping over the time the tab was hidden.
class RpmTrend : public QwtPlot
{
    Q_OBJECT
public:
    static constexpr qint64 kSpanMs = 60000;

    explicit RpmTrend(QWidget *parent = nullptr);
    ~RpmTrend() override;

    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    // Milliseconds the trend's clock has run.
    qint64 now() const;

    // One reading at the clock's present time.
    void add(double rpm) { addAt(now(), rpm); }
    // One reading at a time of the trend's clock; readings older than
    // kSpanMs before it are dropped.
    void addAt(qint64 ms, double rpm);

    // The y scale runs from 0 to the dial's maximum.
    void setRange(double maximum);
    double range() const { return m_range; }

    // What the curve shows: seconds before the newest reading (0 and less)
    // against RPM, oldest first.
    QVector<QPointF> points() const;

private:
    TrendSeries m_readings {kSpanMs / 1000.0};
    QwtPlotCurve *m_curve = nullptr;
    QElapsedTimer m_run;
    qint64 m_banked = 0; // time run before the last pause
    bool m_running = false;
    double m_range = 0;
};
