#pragma once

#include "sweepdialog.h"
#include "timing.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class QWidget;

// The motor characterisation sweep as steps on a timer: each step sets the
// clock frequency (one "K" while the clock runs), waits the settle time with
// the event loop running, then reads the back-EMF code (two frames). The
// window keeps painting, a progress display counts the steps, and Cancel
// stops the sweep between two exchanges. The results are plotted, offered
// for saving as CSV ("frequency,code" per line) and kept until the next sweep
// starts, also when the save dialog is cancelled. A read that gets no whole
// reply ends the sweep there, as a cancel does, and the window and the
// progress display say that the board did not answer.
class MotorSweep : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Puts the frequency into the clock field and sends it while the clock runs.
        std::function<void(int hz)> setFrequency;
        // Reads the register and returns the code; nothing when the read failed.
        std::function<std::optional<int>()> readCode;
        // True as the sweep starts: the window disables the controls that talk
        // to the board and pauses its polls; false when it has ended.
        std::function<void(bool running)> running;
        // Whether the clock runs, so the frequencies reach the motor.
        std::function<bool()> clockRuns;
        // The register readCode reads, for the message when no reply came.
        std::function<QString()> codeRegister;
    };

    MotorSweep(QWidget *window, const QString &title, QVector<int> frequencies, Wait settle,
               Hooks hooks);
    ~MotorSweep() override;

    bool isRunning() const { return m_running; }
    // One point per step measured: frequency in Hz, back-EMF code.
    const QVector<QPoint> &results() const { return m_results; }
    bool resultsSaved() const { return m_saved; }
    // The progress and results display; made at the first sweep.
    SweepDialog *dialog() const { return m_dialog; }

    // The file's lines: "frequency,code" each, no header.
    QList<QStringList> records() const;

public Q_SLOTS:
    void start();
    // Stops after the exchange that is running, if any; the steps measured
    // stay, are plotted and can be saved.
    void cancel();
    // The window is closing: stops at once, shows and asks nothing.
    void abort();
    // Asks for a file name and writes the results; true when a file was written.
    bool saveResults();

Q_SIGNALS:
    void finished(bool cancelled);

private:
    void beginStep();
    void measure();
    void finish(bool cancelled);
    void showProgress();
    bool mayCloseDialog();

    QPointer<QWidget> m_window;
    QString m_title;
    QVector<int> m_frequencies;
    Wait m_settle;
    Hooks m_hooks;
    // A child, so that the window holds it with its other timers.
    QTimer *m_timer = new QTimer(this);
    QPointer<SweepDialog> m_dialog;
    QVector<QPoint> m_results;
    int m_step = 0;
    int m_lastCode = 0;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_saved = false;
};
