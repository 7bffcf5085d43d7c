#include "framewindow.h"

FrameWindow::FrameWindow(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    Frame f = standardFrame(this);
    f.helpPath = documents::HelpManual;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    describeFrame(f);
    Init_Functions();
}

void FrameWindow::Init_Variables()
{
    DeviceWindow::Init_Variables();
    steps << QStringLiteral("Init_Variables");
}

void FrameWindow::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    steps << QStringLiteral("Signal_Connections");
}

void FrameWindow::startUp()
{
    steps << QStringLiteral("Device_Init");
    port->Send(protocol::pinMode(2, protocol::OUTPUT));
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
