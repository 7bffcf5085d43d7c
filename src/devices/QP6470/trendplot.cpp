/*
 * Draws the recent voltage and current of a poll as two curves on one Qwt plot, each with its own
 * vertical axis. Each call of add stores the new readings, drops what is older than the span and
 * redraws both curves relative to the time it was given. Automatic replotting is off, so a change
 * becomes visible only through an explicit replot.
 */
#include "trendplot.h"

#include <QPen>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_text.h>

namespace {

const QColor kVoutColour(0, 0, 200);
const QColor kIoutColour(200, 0, 0);
constexpr int kAxisPointSize = 8;
// Few enough ticks that the labels of each axis stand apart.
constexpr int kVoutMajorTicks = 4;
constexpr int kIoutMajorTicks = 5;

QwtText title(const QString &text, const QColor &colour)
{
    QwtText t(text);
    t.setColor(colour);
    QFont font = t.font();
    font.setPointSize(kAxisPointSize);
    t.setFont(font);
    return t;
}

// attach hands the curve to the plot, which deletes its items with itself, so the returned pointer
// must not be deleted.
QwtPlotCurve *curve(QwtPlot *plot, const QString &name, const QColor &colour, int axis)
{
    auto *c = new QwtPlotCurve(name);
    c->setPen(QPen(colour, 1.5));
    c->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    c->setYAxis(axis);
    c->attach(plot);
    return c;
}

} // namespace

TrendPlot::TrendPlot(QwtPlot *plot, int currentScale, QObject *parent)
    : QObject(parent), m_plot(plot)
{
    plot->setAutoReplot(false);
    // High enough for both scales' labels to stand apart.
    if (plot->minimumHeight() < kMinimumHeight)
        plot->setMinimumHeight(kMinimumHeight);
    plot->setCanvasBackground(Qt::white);
    plot->enableAxis(QwtPlot::yRight);
    for (int axis : {QwtPlot::yLeft, QwtPlot::yRight, QwtPlot::xBottom}) {
        QFont font = plot->axisFont(axis);
        font.setPointSize(kAxisPointSize);
        plot->setAxisFont(axis, font);
    }
    plot->setAxisTitle(QwtPlot::yLeft, title(QStringLiteral("Vout (V)"), kVoutColour));
    plot->setAxisTitle(QwtPlot::yRight, title(QStringLiteral("Iout (A)"), kIoutColour));
    plot->setAxisTitle(QwtPlot::xBottom, title(QStringLiteral("s"), Qt::black));
    // Time runs from -300 to 0, so a reading taken 10 s ago stands at -10.
    plot->setAxisScale(QwtPlot::xBottom, -kSpanSeconds, 0.0);
    plot->setAxisMaxMajor(QwtPlot::yLeft, kVoutMajorTicks);
    plot->setAxisMaxMajor(QwtPlot::yRight, kIoutMajorTicks);
    plot->setAxisScale(QwtPlot::yLeft, 0.0, kVoutAxisMax);
    plot->setAxisScale(QwtPlot::yRight, 0.0, currentScale);

    auto *grid = new QwtPlotGrid;
    grid->setPen(QPen(QColor(220, 220, 220), 0.0, Qt::DotLine));
    grid->attach(plot);
    m_voutCurve = curve(plot, QStringLiteral("Vout"), kVoutColour, QwtPlot::yLeft);
    m_ioutCurve = curve(plot, QStringLiteral("Iout"), kIoutColour, QwtPlot::yRight);
    // setAxisScale only marks an axis for recalculation. Without this call currentAxisMax would
    // give the old bound until the first replot.
    plot->updateAxes();
}

// The times must come from one clock that never runs back: at 400 s, samples from before 100 s are
// dropped.
void TrendPlot::add(double seconds, std::optional<double> vout, std::optional<double> iout)
{
    if (vout)
        m_vout.add(seconds, *vout);
    if (iout)
        m_iout.add(seconds, *iout);
    // A curve that missed this poll still loses what slid out of the span.
    for (TrendSeries *series : {&m_vout, &m_iout})
        series->dropBefore(seconds - kSpanSeconds);
    redraw(seconds);
}

// Only the axis changes; samples already stored keep their values in amperes.
void TrendPlot::setCurrentScale(int amps)
{
    m_plot->setAxisScale(QwtPlot::yRight, 0.0, amps);
    m_plot->replot();
}

double TrendPlot::currentAxisMax() const
{
    return m_plot->axisScaleDiv(QwtPlot::yRight).upperBound();
}

void TrendPlot::redraw(double now)
{
    m_voutCurve->setSamples(m_vout.points(now));
    m_ioutCurve->setSamples(m_iout.points(now));
    m_plot->replot();
}
