#pragma once

#include "devicewindow.h"
#include "ui_framewindow.h"

#include <QStringList>

// The smallest device window: the frame with a status label and the
// standard menus, recording which of its hooks ran and in what order.
class FrameWindow : public DeviceWindow, public framewindow::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit FrameWindow(QWidget *parent = nullptr);

    QStringList steps;

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override;
    void resetRoutine() override;
    void closeFirstSteps() override;
};
