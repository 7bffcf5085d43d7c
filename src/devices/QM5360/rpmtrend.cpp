/*
 * Plots speed readings against a clock that can be paused. addAt stores a reading in seconds of
 * that clock, then rebuilds the whole curve relative to the newest one, which thus sits at 0 on
 * the right edge. Automatic replotting is off, so addAt and setRange redraw the plot themselves.
 */
#include "rpmtrend.h"

#include <QApplication>

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>

namespace {

constexpr double kSpanS = RpmTrend::kSpanMs / 1000.0;
constexpr double kTimeStepS = 10.0;

} // namespace

RpmTrend::RpmTrend(QWidget *parent) : QwtPlot(parent)
{
    setObjectName(QStringLiteral("rpmTrend"));
    setAutoReplot(false);
    // The tab's heavy face is too wide for the scales' numbers.
    setFont(QApplication::font());
    for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft})
        setAxisFont(axis, QApplication::font());
    setAxisTitle(QwtPlot::xBottom, tr("Time (s)"));
    setAxisTitle(QwtPlot::yLeft, tr("RPM"));
    setAxisScale(QwtPlot::xBottom, -kSpanS, 0.0, kTimeStepS);
    setMinimumWidth(240);

    auto *grid = new QwtPlotGrid;
    grid->setPen(QColor(Qt::gray), 0.0, Qt::DotLine);
    // The plot owns its attached items and deletes them with itself.
    grid->attach(this);

    m_curve = new QwtPlotCurve;
    m_curve->setPen(QColor(Qt::red), 2.0);
    m_curve->setRenderHint(QwtPlotItem::RenderAntialiased);
    m_curve->attach(this);
}

RpmTrend::~RpmTrend() = default;

void RpmTrend::setRunning(bool running)
{
    // A repeated start would restart m_run and lose the time not yet banked; a repeated stop would
    // bank it twice.
    if (running == m_running)
        return;
    if (running)
        m_run.start();
    else
        m_banked += m_run.elapsed();
    m_running = running;
}

qint64 RpmTrend::now() const
{
    // Run 5 s, paused 20 s, run 2 s: 5000 + 2000 = 7000.
    return m_banked + (m_running ? m_run.elapsed() : 0);
}

void RpmTrend::addAt(qint64 ms, double rpm)
{
    m_readings.add(ms / 1000.0, rpm);
    m_curve->setSamples(points());
    replot();
}

void RpmTrend::setRange(double maximum)
{
    m_range = maximum;
    setAxisScale(QwtPlot::yLeft, 0.0, maximum);
    replot();
}

QVector<QPointF> RpmTrend::points() const
{
    // last() must not be called on an empty list.
    const QVector<TrendSeries::Sample> &readings = m_readings.samples();
    return readings.isEmpty() ? QVector<QPointF>() : m_readings.points(readings.last().seconds);
}
