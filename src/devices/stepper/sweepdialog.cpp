/*
 * Shows a running sweep's progress, plots its points and ends with a summary the user can save or
 * close. It does no measuring: MotorSweep calls beginSweep, then showStep and addPoint for each
 * step, then endSweep, and the buttons only send signals back. The Cancel button is also the
 * dialog's state: closeEvent takes a sweep to be running as long as that button is not hidden.
 */
#include "sweepdialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_symbol.h>

namespace {

// A 5-bit back-EMF code.
constexpr double kCodeMax = 31.0;
// Labelled ticks fall at 0, 4, 8 up to 28, while the axis itself still ends at 31.
constexpr int kCodeStep = 4;
const QSize kInitialSize(620, 440);

} // namespace

SweepDialog::SweepDialog(const QString &title, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(title);
    setModal(false);
    resize(kInitialSize);

    m_status = new QLabel(this);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->hide();
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(true);

    m_plot = new QwtPlot(this);
    m_plot->setCanvasBackground(Qt::white);
    m_plot->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Clock frequency (Hz)"));
    m_plot->setAxisTitle(QwtPlot::yLeft, QStringLiteral("BEMF code"));
    m_plot->setAxisScale(QwtPlot::yLeft, 0.0, kCodeMax, kCodeStep);
    // Grid and curve have no parent here: once attached, the plot deletes them, and the curve
    // deletes its symbol.
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(220, 220, 220), 0.0, Qt::DotLine);
    grid->attach(m_plot);
    m_curve = new QwtPlotCurve(QStringLiteral("BEMF code"));
    m_curve->setPen(QColor(0, 0, 255), 1.5);
    m_curve->setRenderHint(QwtPlotItem::RenderAntialiased);
    m_curve->setSymbol(
        new QwtSymbol(QwtSymbol::Ellipse, QBrush(QColor(0, 0, 255)), QPen(Qt::NoPen), QSize(5, 5)));
    m_curve->attach(m_plot);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(QStringLiteral("Save..."), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    connect(m_cancel, &QPushButton::clicked, this, &SweepDialog::cancelRequested);
    connect(m_save, &QPushButton::clicked, this, &SweepDialog::saveRequested);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_note);
    layout->addWidget(m_plot, 1);
    layout->addLayout(buttons);
}

// The same dialog serves every sweep, so the points and curve of the one before are cleared first.
void SweepDialog::beginSweep(int firstHz, int lastHz, bool clockRuns)
{
    m_points.clear();
    m_curve->setSamples(QVector<QPointF>());
    m_plot->setAxisScale(QwtPlot::xBottom, firstHz, lastHz);
    m_plot->replot();
    m_progress->setValue(0);
    m_progress->show();
    m_cancel->show();
    m_cancel->setEnabled(true);
    m_save->hide();
    m_close->hide();
    // The frequencies reach the motor only through the running clock.
    m_note->setText(QStringLiteral("NXT (Clock Enable) is not checked: the clock stays off, so "
                                   "the motor is not driven at these frequencies."));
    m_note->setVisible(!clockRuns);
}

QString SweepDialog::timeLeft(qint64 ms)
{
    // Rounded up, so that a started second counts whole: 61500 ms becomes 62 s and reads "1 min 2
    // s".
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds >= 60)
        return QStringLiteral("about %1 min %2 s left").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("about %1 s left").arg(seconds);
}

void SweepDialog::showStep(int step, int steps, int hz, qint64 msLeft)
{
    m_status->setText(QStringLiteral("Step %1 of %2: %3 Hz, %4")
                          .arg(step)
                          .arg(steps)
                          .arg(hz)
                          .arg(timeLeft(msLeft)));
    m_progress->setRange(0, steps);
    // step counts from 1 and is still being measured, so step 3 of 10 shows 2 done; addPoint then
    // moves the bar to 3.
    m_progress->setValue(step - 1);
}

void SweepDialog::addPoint(const QPoint &point)
{
    m_points << point;
    QVector<QPointF> samples;
    samples.reserve(m_points.size());
    for (const QPoint &p : qAsConst(m_points))
        samples << QPointF(p);
    // setSamples replaces the curve's whole data, hence the list rebuilt from m_points for each
    // new point.
    m_curve->setSamples(samples);
    m_plot->replot();
    m_progress->setValue(m_points.size());
}

void SweepDialog::endSweep(bool cancelled, int measured, int steps)
{
    if (cancelled)
        m_status->setText(
            QStringLiteral("Cancelled after %1 of %2 steps.").arg(measured).arg(steps));
    else
        m_status->setText(QStringLiteral("%1 steps measured.").arg(measured));
    m_progress->hide();
    m_cancel->hide();
    m_save->show();
    // A sweep that ended before its first reading leaves nothing to save.
    m_save->setEnabled(measured > 0);
    m_close->show();
}

void SweepDialog::showSaved(const QString &path)
{
    // Appends to the summary, so it must come after endSweep, which overwrites the status text.
    m_status->setText(m_status->text() + QStringLiteral(" Saved to %1.").arg(path));
}

void SweepDialog::addNote(const QString &note)
{
    if (!note.isEmpty())
        m_status->setText(m_status->text() + QLatin1Char(' ') + note);
}

void SweepDialog::reject()
{
    // Escape arrives here, and QDialog's own reject would hide the dialog without a close event,
    // bypassing the checks in closeEvent.
    close();
}

void SweepDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window during the sweep is the same as its Cancel.
    if (!m_cancel->isHidden()) {
        // The dialog stays open to show the points measured so far; a later close reaches the
        // guard below.
        event->ignore();
        Q_EMIT cancelRequested();
        return;
    }
    // The guard may ask about unsaved results, and a false answer keeps the dialog open; with no
    // guard set it simply closes.
    if (m_mayClose && !m_mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}
