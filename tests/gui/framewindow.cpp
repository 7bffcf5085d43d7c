/*
 * Puts a device window on the shared frame and has each of its hooks append its name to steps, so
 * the sequence of calls can be read back. The entry, start-up and closing hooks also send commands
 * through port, with start-up and closing acting on the same pin 2.
 */
#include "framewindow.h"

#include <QTimer>

FrameWindow::FrameWindow(Watch watch, QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    Frame f = standardFrame(this);
    f.helpPath = documents::HelpManual;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    f.standAloneWatch = watch == Watch::StandAlone;
    setUpFrame(f);
}

void FrameWindow::Init_Variables()
{
    DeviceWindow::Init_Variables();
    steps << QStringLiteral("Init_Variables");
}

void FrameWindow::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(lineEdit, &QLineEdit::editingFinished, this, &FrameWindow::Entry_Change);
    steps << QStringLiteral("Signal_Connections");
}

void FrameWindow::startUp()
{
    steps << QStringLiteral("Device_Init");
    if (T) {
        Read_StandAlone_SW();
        // Reading the switch can end with the window closed; the return then keeps the pin command
        // and T's start from following.
        if (hasClosed())
            return;
    }
    port->Send(protocol::pinMode(2, protocol::OUTPUT));
    if (T)
        T->start();
}

void FrameWindow::default_()
{
    steps << QStringLiteral("default");
}

void FrameWindow::Entry_Change()
{
    steps << QStringLiteral("entry");
    port->Send(protocol::runPwm(3, protocol::Field::typed(lineEdit->text()), 50, protocol::LOW));
}

void FrameWindow::resetRoutine()
{
    steps << QStringLiteral("reset");
}

void FrameWindow::closeFirstSteps()
{
    steps << QStringLiteral("close");
    port->Send(protocol::drive(2, protocol::LOW, protocol::Active_Low));
}
