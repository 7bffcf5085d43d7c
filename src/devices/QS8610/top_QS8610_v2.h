#pragma once

#include "constants.h"
#include "stepperwindow.h"
#include "ui_QS8610_v1.h"

class QTimer;

// The QS8610 stepper driver: the shared stepper window with the chip's four
// control and seven status registers, plus a stall watch on ERRB every
// 200 ms, CLEAR FAULT (which reverses the direction), counted pulse bursts
// and a signed count of the pulses sent.
class QS8610_top : public StepperWindow, public qs8610::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QS8610_top(QWidget *parent = nullptr);

    // The stall poll; stopped while its exchange runs and during the sweep.
    QTimer *Timer = nullptr;
    // Set while the last poll saw ERRB low; it holds the pulse counter.
    bool stallFlag() const { return flag; }

public Q_SLOTS:
    void Direction(int state) override;
    void Freq_Pulses_Change();
    void Stall_Check();
    void Clear_Fault();
    void Reset_Counter();

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override;
    QList<QWidget *> ownTalkingControls() const override;
    void resetOwnControls() override;
    void sweepStarting() override;
    void sweepEnded() override;

private:
    void showStall(bool stalled);
    void showDirection(int level);

    bool flag = false;
};
