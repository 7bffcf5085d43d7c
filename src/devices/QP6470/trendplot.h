#pragma once

#include <QObject>

#include "trendseries.h"

#include <optional>

class QwtPlot;
class QwtPlotCurve;

// The demo tab's trend of output voltage and current over the last minutes:
// Vout on the left axis, Iout on the right one, time in seconds up to now at
// the right edge. It is fed only with what the poll has just shown, so it
// adds no exchange with the board.
class TrendPlot : public QObject
{
    Q_OBJECT
public:
    static constexpr double kSpanSeconds = 300.0;
    // The voltage list ends at 1.52 V.
    static constexpr double kVoutAxisMax = 1.6;
    // The plot's least height, in pixels.
    static constexpr int kMinimumHeight = 150;

    TrendPlot(QwtPlot *plot, int currentScale, QObject *parent = nullptr);

    // One poll's readings at a time in seconds; a reading the poll could not
    // show (no entry for the register's value) is left out of its curve.
    void add(double seconds, std::optional<double> vout, std::optional<double> iout);
    // The current axis runs from 0 to the full-scale current.
    void setCurrentScale(int amps);

    const QVector<TrendSeries::Sample> &voutSamples() const { return m_vout.samples(); }
    const QVector<TrendSeries::Sample> &ioutSamples() const { return m_iout.samples(); }
    double currentAxisMax() const;

private:
    void redraw(double now);

    QwtPlot *m_plot;
    QwtPlotCurve *m_voutCurve;
    QwtPlotCurve *m_ioutCurve;
    TrendSeries m_vout {kSpanSeconds};
    TrendSeries m_iout {kSpanSeconds};
};
