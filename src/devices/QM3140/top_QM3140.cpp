#include "top_QM3140.h"

#include "constants.h"
#include "pinio.h"
#include "replywatch.h"
#include "tenths.h"
#include "timing.h"

#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

QM3140_top::QM3140_top(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    Frame f = standardFrame(this);
    f.helpPath = documents::HelpManual;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    setUpFrame(f);
}

void QM3140_top::Init_Variables()
{
    DeviceWindow::Init_Variables();
    Timer = new QTimer(this);
    ReplyWatch::paced(Timer, qm3140::kAnalogPoll);
}

void QM3140_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(checkBox_3, &QCheckBox::stateChanged, this, &QM3140_top::Start_PWM);
    connect(lineEdit, &QLineEdit::returnPressed, this, &QM3140_top::Freq_Duty_Change);
    connect(checkBox_4, &QCheckBox::stateChanged, this, &QM3140_top::FR);
    connect(checkBox_5, &QCheckBox::stateChanged, this, &QM3140_top::DPL);
    connect(checkBox_6, &QCheckBox::stateChanged, this, &QM3140_top::ADP1_Supply);
    connect(Timer, &QTimer::timeout, this, &QM3140_top::ADP1);
}

void QM3140_top::startUp()
{
    Timing::pause(qm3140::kStartPause);
    Device_Init();
    Timer->start();
}

// After File > Connect or a lost board the board has restarted with its pins
// as inputs: the controls go back to their start-up state and the board gets
// the start-up set-up again. The boxes are reset silently: their unchecked
// commands would only address pins the set-up is about to configure.
void QM3140_top::resetRoutine()
{
    Default_UI();
    Device_Init();
}

void QM3140_top::Default_UI()
{
    for (QCheckBox *box : {checkBox_3, checkBox_4, checkBox_5, checkBox_6}) {
        const QSignalBlocker blocker(box);
        box->setChecked(false);
    }
    lineEdit->setText(qm3140::kDefaultVolts);
}

// The library's start-up of the board: CTL prepared and held high, FR and
// the ADP1 supply outputs, ADP1 an input, DPL an output.
void QM3140_top::Device_Init()
{
    chips::PinIo pins(*port);
    for (const chips::StartStep &step : qm3140::board().startSteps())
        pins.send(step);
}

void QM3140_top::Start_PWM(int state)
{
    if (state == Qt::Checked)
        Set_PWM(qm3140::CTL, lineEdit);
    else
        port->Send(protocol::drive(qm3140::CTL, protocol::HIGH, protocol::Active_High));
}

void QM3140_top::Freq_Duty_Change()
{
    if (checkBox_3->isChecked())
        Set_PWM(qm3140::CTL, lineEdit);
}

void QM3140_top::Set_PWM(int pin, QLineEdit *entry)
{
    bool ok = false;
    const double typed = entry->text().toDouble(&ok);
    // "inf" and "nan" read as doubles but are no voltage anyone means.
    if (!ok || !std::isfinite(typed))
        return;
    const double volts = qm3140::roundToTenths(typed);
    const double percent = volts * 100 / qm3140::Full_Scale_Volts;
    const int duty = static_cast<int>(qBound(0.0, std::trunc(percent), 100.0));
    port->Send(protocol::runPwm(pin, qm3140::PWM_Frequency, duty, protocol::LOW));
}

void QM3140_top::FR(int state)
{
    const int level = state == Qt::Checked ? protocol::HIGH : protocol::LOW;
    port->Send(protocol::drive(qm3140::FR, level, protocol::Active_High));
}

void QM3140_top::DPL(int state)
{
    const int level = state == Qt::Checked ? protocol::HIGH : protocol::LOW;
    port->Send(protocol::drive(qm3140::DPL, level, protocol::Active_High));
}

void QM3140_top::ADP1_Supply(int state)
{
    using namespace protocol;
    if (state == Qt::Checked) {
        port->Send(pinMode(qm3140::ADP1_Supply, OUTPUT));
        port->Send(drive(qm3140::ADP1_Supply, HIGH, Active_High));
    } else {
        // Low first, so the ADP1 circuit loses its supply at once instead of
        // living on whatever the released pin floats to.
        port->Send(drive(qm3140::ADP1_Supply, LOW, Active_High));
        port->Send(pinMode(qm3140::ADP1_Supply, INPUT));
    }
}

void QM3140_top::ADP1()
{
    Timer->stop();
    ReplyRun run(this, QStringLiteral("the ADP1 reading"), ReplyRun::Kind::Poll);
    // The library's reading of the board's ADP1 input; it drops a reading
    // that came after the last poll gave up.
    const auto reading = chips::PinIo(*port).readAnalog(*qm3140::board().analog);
    run.answered(QStringLiteral("ADP1"));
    // A reply cut short before its line end, or a count no 10-bit converter
    // gives, is a garbled reply: the reading keeps what it showed. The
    // window shows the volts at the pin.
    if (reading)
        label_2->setText(QString::number(qm3140::roundToTenths(reading->pinVolts), 'f', 1));
    Timer->start();
}
