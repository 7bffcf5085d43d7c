#pragma once

#include "stepperwindow.h"
#include "ui_QS8620.h"

// The QS8620 stepper driver: the shared stepper window with the chip's eight
// control and ten status registers, a bit-field view in which only the five
// CR1 fields are editable, and a pulse generator with its own enable.
class QS8620_top : public StepperWindow, public qs8620::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QS8620_top(QWidget *parent = nullptr);

public Q_SLOTS:
    void Start_Pulse(int state);
    void Freq_Pulses_Change();

protected:
    void Signal_Connections() override;
    QList<QWidget *> ownTalkingControls() const override;
    void resetOwnControls() override;
};
