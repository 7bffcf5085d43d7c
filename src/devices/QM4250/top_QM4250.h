#pragma once

#include "devicewindow.h"
#include "ui_QM4250.h"

// The QM4250 motor driver window: start/brake, direction and PWM speed on
// the chip's pins, digital or analog speed input, dead-time and mode
// selection, and a watch on the board's stand-alone switch.
class QM4250_top : public DeviceWindow, public qm4250::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QM4250_top(QWidget *parent = nullptr);

public Q_SLOTS:
    void Default_UI();
    void Device_Init();
    void Select_Control(int index);
    void Start_Brake(int state);
    void FWD_REV(int state);
    void Start_PWM(int state);
    void Set_PWM();
    void Freq_Duty_Change();
    void Slider_Update(int value);
    void STIME_Update(int index);
    void MODE_Update(int index);

protected:
    void Signal_Connections() override;
    void startUp() override;
    void resetRoutine() override;
    // The board now runs on its own: the controls go back, nothing is sent
    // but what the unchecked boxes send.
    void standAloneReset() override { Default_UI(); }

private:
    // The start-up commands after the stand-alone check, which bring the
    // board to what the controls show after a reset.
    void sendSetUp();
    void sendSelectorDuty(int pin, int index);
};
