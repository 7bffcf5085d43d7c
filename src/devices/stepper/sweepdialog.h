#pragma once

#include <QDialog>
#include <QPoint>
#include <QVector>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QwtPlot;
class QwtPlotCurve;

// The motor characterisation sweep's own window: while the sweep runs, the
// step, its frequency and the time left, a Cancel button, and the plot of the
// back-EMF code against the frequency growing step by step; afterwards the
// plot with "Save..." and "Close". It is not modal: the device window stays
// in view, its talking controls disabled by the sweep.
class SweepDialog : public QDialog
{
    Q_OBJECT
public:
    SweepDialog(const QString &title, QWidget *parent);

    void beginSweep(int firstHz, int lastHz, bool clockRuns);
    void showStep(int step, int steps, int hz, qint64 msLeft);
    void addPoint(const QPoint &point);
    void endSweep(bool cancelled, int measured, int steps);
    void showSaved(const QString &path);
    // A sentence after the status text, such as why the sweep ended.
    void addNote(const QString &note);

    // Asked when the user closes the window after the sweep; false keeps it open.
    void setCloseGuard(std::function<bool()> mayClose) { m_mayClose = std::move(mayClose); }

    QLabel *statusLabel() const { return m_status; }
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }
    QwtPlot *plot() const { return m_plot; }
    QwtPlotCurve *curve() const { return m_curve; }
    QVector<QPoint> plottedPoints() const { return m_points; }

    // "about 4 min 32 s left"
    static QString timeLeft(qint64 ms);

Q_SIGNALS:
    void cancelRequested();
    void saveRequested();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_status = nullptr;
    QLabel *m_note = nullptr;
    QProgressBar *m_progress = nullptr;
    QwtPlot *m_plot = nullptr;
    QwtPlotCurve *m_curve = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    QVector<QPoint> m_points;
    std::function<bool()> m_mayClose;
};
