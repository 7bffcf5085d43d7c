#include "top_QS8620.h"

#include "constants.h"
#include "qs8620_tables.h"

using namespace qs8620;

QS8620_top::QS8620_top(QWidget *parent) : StepperWindow(qs8620::description(), parent)
{
    setupUi(this);
    keepStartText(lineEdit_2);
    keepStartText(lineEdit_3);
    setUpStepper(this);
}

void QS8620_top::Signal_Connections()
{
    StepperWindow::Signal_Connections();
    connect(checkBox_6, &QCheckBox::stateChanged, this, &QS8620_top::Start_Pulse);
    connect(lineEdit_2, &QLineEdit::editingFinished, this, &QS8620_top::Freq_Pulses_Change);
    connect(lineEdit_3, &QLineEdit::editingFinished, this, &QS8620_top::Freq_Pulses_Change);
}

QList<QWidget *> QS8620_top::ownTalkingControls() const
{
    return {checkBox_6, lineEdit_2, lineEdit_3};
}

void QS8620_top::resetOwnControls()
{
    const QSignalBlocker box(checkBox_6);
    checkBox_6->setChecked(false);
}

// Checking the pulse generator sends one burst; unchecking sends nothing.
void QS8620_top::Start_Pulse(int state)
{
    if (state == Qt::Checked)
        Set_Pulse_Generation(NXT, lineEdit_2, lineEdit_3);
}

// An edit of either pulse field sends the burst again while the pulse
// generator is checked.
void QS8620_top::Freq_Pulses_Change()
{
    if (checkBox_6->isChecked())
        Set_Pulse_Generation(NXT, lineEdit_2, lineEdit_3);
}
