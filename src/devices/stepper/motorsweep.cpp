#include "motorsweep.h"

#include "filedialogs.h"
#include "regfile.h"
#include "replywatch.h"
#include "sweepdialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kSaveCaption = QStringLiteral("Save File");
const QString kFilter = QStringLiteral("*.csv");

} // namespace

MotorSweep::MotorSweep(QWidget *window, const QString &title, QVector<int> frequencies, Wait settle,
                       Hooks hooks)
    : QObject(window), m_window(window), m_title(title), m_frequencies(std::move(frequencies)),
      m_settle(settle), m_hooks(std::move(hooks))
{
    m_timer->setSingleShot(true);
    // The settle time is a minimum: a coarse timer may end it early.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &MotorSweep::measure);
}

MotorSweep::~MotorSweep() = default;

QList<QStringList> MotorSweep::records() const
{
    QList<QStringList> lines;
    for (const QPoint &p : m_results)
        lines << QStringList {QString::number(p.x()), QString::number(p.y())};
    return lines;
}

void MotorSweep::start()
{
    if (m_running || m_frequencies.isEmpty())
        return;
    // Results nobody saved are not dropped without asking.
    if (!m_results.isEmpty() && !m_saved && !mayCloseDialog())
        return;
    if (!m_dialog) {
        m_dialog = new SweepDialog(m_title, m_window);
        connect(m_dialog, &SweepDialog::cancelRequested, this, &MotorSweep::cancel);
        connect(m_dialog, &SweepDialog::saveRequested, this, &MotorSweep::saveResults);
        m_dialog->setCloseGuard(
            [this] { return m_results.isEmpty() || m_saved || mayCloseDialog(); });
    }
    m_results.clear();
    m_saved = false;
    m_step = 0;
    m_lastCode = 0;
    m_cancelRequested = false;
    m_running = true;
    m_hooks.running(true);
    m_dialog->beginSweep(m_frequencies.first(), m_frequencies.last(),
                         m_hooks.clockRuns && m_hooks.clockRuns());
    m_dialog->show();
    m_dialog->raise();
    beginStep();
}

void MotorSweep::beginStep()
{
    m_hooks.setFrequency(m_frequencies[m_step]);
    showProgress();
    // The motor settles at the new frequency while the event loop runs: the
    // window paints and Cancel is heard.
    m_timer->start(Timing::current().ms(m_settle));
}

void MotorSweep::showProgress()
{
    const int steps = m_frequencies.size();
    const qint64 msLeft = qint64(steps - m_step) * Timing::current().ms(m_settle);
    m_dialog->showStep(m_step + 1, steps, m_frequencies[m_step], msLeft);
}

void MotorSweep::measure()
{
    if (!m_running)
        return;
    // A failed read records the code of the step before; a board that did
    // not answer is asked nothing more.
    ReplyRun run(m_window, m_title);
    const auto code = m_hooks.readCode();
    if (!run.answered(m_hooks.codeRegister ? m_hooks.codeRegister() : m_title)) {
        finish(true);
        if (m_dialog)
            m_dialog->addNote(ReplyWatch::of(m_window)->told());
        return;
    }
    if (code)
        m_lastCode = *code;
    const QPoint point(m_frequencies[m_step], m_lastCode);
    m_results << point;
    m_dialog->addPoint(point);
    ++m_step;
    if (m_cancelRequested)
        finish(true);
    else if (m_step >= m_frequencies.size())
        finish(false);
    else
        beginStep();
}

void MotorSweep::cancel()
{
    if (!m_running)
        return;
    m_cancelRequested = true;
    // Between two exchanges (the settle wait) the sweep ends at once;
    // otherwise it ends when the exchange that runs has finished.
    if (m_timer->isActive()) {
        m_timer->stop();
        finish(true);
    }
}

void MotorSweep::abort()
{
    m_timer->stop();
    m_running = false;
    if (m_dialog)
        m_dialog->hide();
}

void MotorSweep::finish(bool cancelled)
{
    m_timer->stop();
    m_running = false;
    m_hooks.running(false);
    m_dialog->endSweep(cancelled, m_results.size(), m_frequencies.size());
    // A whole sweep is offered for saving at once, the plot already in view.
    QPointer<MotorSweep> self(this);
    if (!cancelled && !m_results.isEmpty())
        saveResults();
    if (self)
        Q_EMIT finished(cancelled);
}

bool MotorSweep::saveResults()
{
    if (m_running || m_results.isEmpty())
        return false;
    const QString path = filedialogs::getSaveFileName(m_window, kSaveCaption, kFilter);
    // A cancelled dialog writes nothing; the results stay for a later save.
    if (path.isEmpty())
        return false;
    QString error;
    if (!regfile::writeCsv(path, records(), &error)) {
        QMessageBox::warning(m_window, kSaveCaption,
                             QStringLiteral("The sweep results could not be written to \"%1\": "
                                            "%2\nThey are kept; try another file.")
                                 .arg(path, error));
        return false;
    }
    m_saved = true;
    if (m_dialog)
        m_dialog->showSaved(path);
    return true;
}

// Results that were never saved: the user decides before they go.
bool MotorSweep::mayCloseDialog()
{
    QMessageBox box(QMessageBox::Question, m_title,
                    QStringLiteral("The results of the last sweep have not been saved."),
                    QMessageBox::NoButton,
                    m_dialog ? static_cast<QWidget *>(m_dialog) : m_window.data());
    QPushButton *save = box.addButton(QStringLiteral("Save..."), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == save)
        return saveResults();
    return box.clickedButton() == discard;
}
