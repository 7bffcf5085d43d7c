#include "top_QS8610_v2.h"

#include "constants.h"
#include "motorsweep.h"
#include "qs8610_tables.h"
#include "replywatch.h"

#include <QTimer>

using namespace protocol;
using namespace qs8610;

namespace {

const QString kStallDetected = QStringLiteral("STALL Detected!!!");
const QString kNoFault = QStringLiteral("NO Fault");
const QString kStartDirection = QStringLiteral("DIR = ?");

// A count of pulses the board can take: decimal digits only, as a field is
// sent. Anything else still goes out as typed, but counts nothing.
std::optional<qint64> pulseCount(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toLongLong();
}

} // namespace

QS8610_top::QS8610_top(QWidget *parent) : StepperWindow(qs8610::description(), parent)
{
    setupUi(this);
    keepStartText(lineEdit_2);
    keepStartText(lineEdit_6);
    setUpStepper(this);
}

void QS8610_top::Init_Variables()
{
    StepperWindow::Init_Variables();
    Timer = new QTimer(this);
    ReplyWatch::paced(Timer, kStallPoll);
    flag = false;
}

void QS8610_top::Signal_Connections()
{
    StepperWindow::Signal_Connections();
    connect(lineEdit_6, &QLineEdit::returnPressed, this, &QS8610_top::Freq_Pulses_Change);
    connect(pushButton, &QPushButton::clicked, this, &QS8610_top::Clear_Fault);
    connect(pushButton_2, &QPushButton::clicked, this, &QS8610_top::Reset_Counter);
    connect(Timer, &QTimer::timeout, this, &QS8610_top::Stall_Check);
}

void QS8610_top::startUp()
{
    // A blocking pause on purpose: there is no reply to wait for.
    Timing::pause(kStartPause);
    Device_Init();
    Timer->start();
}

QList<QWidget *> QS8610_top::ownTalkingControls() const
{
    return {pushButton, lineEdit_2, lineEdit_6};
}

void QS8610_top::resetOwnControls()
{
    label_9->setText(kStartDirection);
}

void QS8610_top::sweepStarting()
{
    Timer->stop();
}

void QS8610_top::sweepEnded()
{
    if (!hasClosed())
        Timer->start();
}

void QS8610_top::showDirection(int level)
{
    label_9->setText(QStringLiteral("DIR = %1").arg(level));
}

void QS8610_top::Direction(int state)
{
    StepperWindow::Direction(state);
    showDirection(state == Qt::Checked ? HIGH : LOW);
}

// A burst of counted pulses on NXT, sent on Return in "Pulses:" while the
// clock is off, as the note beside the fields says; the DIR pin then tells
// which way the count goes.
void QS8610_top::Freq_Pulses_Change()
{
    if (!Set_Pulse_Generation(NXT, lineEdit_2, lineEdit_6))
        return;
    const auto level = readPin(DIR);
    // While the motor is stalled the pulses do not move it: nothing is counted.
    if (!level || flag)
        return;
    const auto pulses = pulseCount(lineEdit_6->text());
    bool ok = false;
    const qint64 counter = label_7->text().toLongLong(&ok);
    if (!pulses || !ok)
        return;
    qint64 result = 0;
    bool overflow = false;
    if (*level == HIGH)
        overflow = __builtin_add_overflow(counter, *pulses, &result);
    else if (*level == LOW)
        overflow = __builtin_sub_overflow(counter, *pulses, &result);
    else
        return;
    if (!overflow)
        label_7->setText(QString::number(result));
}

void QS8610_top::showStall(bool stalled)
{
    flag = stalled;
    label_6->setText(stalled ? kStallDetected : kNoFault);
    QPalette palette = label_6->palette();
    palette.setColor(QPalette::WindowText, stalled ? Qt::red : Qt::black);
    label_6->setPalette(palette);
}

void QS8610_top::Stall_Check()
{
    Timer->stop();
    ReplyRun run(this, QStringLiteral("the stall check"), ReplyRun::Kind::Poll);
    const auto level = readPin(ERRB);
    run.answered(QStringLiteral("ERRB"));
    // ERRB is active low. No reply, or none of the two levels, changes nothing.
    if (level == LOW)
        showStall(true);
    else if (level == HIGH)
        showStall(false);
    // The next poll comes a whole interval after this one ended.
    if (!hasClosed() && !sweep()->isRunning())
        Timer->start();
}

// Reads SR1 (the chip clears its fault flags as they are read), then reverses
// the direction: the checkbox follows, and its own handler drives DIR again.
void QS8610_top::Clear_Fault()
{
    ReplyRun run(this, QStringLiteral("Clear Fault"));
    registers()->pressRead(tableWidget, kSR1Row);
    if (!run.answered(registers()->registerName(tableWidget, kSR1Row)))
        return;
    const auto level = readPin(DIR);
    run.answered(QStringLiteral("DIR"));
    if (level == HIGH) {
        port->Send(drive(DIR, LOW, Active_High));
        showDirection(LOW);
        checkBox_4->setChecked(false);
    } else if (level == LOW) {
        port->Send(drive(DIR, HIGH, Active_High));
        showDirection(HIGH);
        checkBox_4->setChecked(true);
    }
}

void QS8610_top::Reset_Counter()
{
    label_7->setText(QStringLiteral("0"));
}
