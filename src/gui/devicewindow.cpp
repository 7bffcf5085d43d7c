#include "devicewindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

namespace documents {

QString localPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(p)));
}

void open(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(localPath(path)));
}

} // namespace documents

DeviceWindow::DeviceWindow(QWidget *parent) : QMainWindow(parent) { }

DeviceWindow::~DeviceWindow() = default;

void DeviceWindow::describeFrame(const Frame &frame)
{
    m_frame = frame;
    if (!m_frame.iconFile.isEmpty() && QFileInfo::exists(m_frame.iconFile))
        setWindowIcon(QIcon(m_frame.iconFile));
    // An entry with nothing to open is shown disabled rather than doing nothing.
    const auto offer = [](QAction *action, const QString &path) {
        if (action)
            action->setEnabled(!path.isEmpty());
    };
    offer(m_frame.actionAppNote, m_frame.appNotePath);
}

void DeviceWindow::Init_Functions()
{
    Init_Variables();
    Signal_Connections();
    startUp();
}

void DeviceWindow::Init_Variables()
{
    port = new Connect(m_frame.boardKind, this);
}

void DeviceWindow::Signal_Connections()
{
    connect(port, &Connect::Connected, this, &DeviceWindow::onConnected);
    connect(port, &Connect::Disconnected, this, &DeviceWindow::onDisconnected);
    if (m_frame.actionConnect)
        connect(m_frame.actionConnect, &QAction::triggered, this, &DeviceWindow::Reconncect);
    if (m_frame.actionExit)
        connect(m_frame.actionExit, &QAction::triggered, this, &QWidget::close);
    if (m_frame.actionHelpDoc)
        connect(m_frame.actionHelpDoc, &QAction::triggered, this, &DeviceWindow::Open_Help);
    if (m_frame.actionDatasheet)
        connect(m_frame.actionDatasheet, &QAction::triggered, this, &DeviceWindow::Open_Datasheet);
    if (m_frame.actionSchematic)
        connect(m_frame.actionSchematic, &QAction::triggered, this, &DeviceWindow::Open_Schematic);
    if (m_frame.actionAppNote)
        connect(m_frame.actionAppNote, &QAction::triggered, this, &DeviceWindow::Open_AppNote);
    if (m_frame.actionAbout)
        connect(m_frame.actionAbout, &QAction::triggered, this, &DeviceWindow::Open_About);
}

void DeviceWindow::onConnected()
{
    if (m_reconnectPending) {
        m_reconnectPending = false;
        Reconncect();
        return;
    }
    Serial_Connect1();
}

void DeviceWindow::onDisconnected()
{
    if (m_frame.reconnectAfterDisconnect)
        m_reconnectPending = true;
    Create();
}

void DeviceWindow::Serial_Connect1()
{
    if (m_frame.statusLabel)
        m_frame.statusLabel->setText(QStringLiteral("(") + port->ser()->portName()
                                     + QStringLiteral(") ") + kStatusConnected);
}

void DeviceWindow::Create()
{
    if (m_frame.statusLabel)
        m_frame.statusLabel->setText(kStatusDisconnected);
    resetRoutine();
}

void DeviceWindow::Reconncect()
{
    port->Set_COM_Ports(port->Get_COM_Ports());
    port->popup();
    reconnectSteps();
    if (port->serial_flag())
        Serial_Connect1();
    else
        Create();
}

void DeviceWindow::Open_Help()
{
    if (!m_frame.helpPath.isEmpty())
        documents::open(m_frame.helpPath);
}

void DeviceWindow::Open_Datasheet()
{
    if (!m_frame.datasheetPath.isEmpty())
        documents::open(m_frame.datasheetPath);
}

void DeviceWindow::Open_Schematic()
{
    if (!m_frame.schematicPath.isEmpty())
        documents::open(m_frame.schematicPath);
}

void DeviceWindow::Open_AppNote()
{
    if (!m_frame.appNotePath.isEmpty())
        documents::open(m_frame.appNotePath);
}

void DeviceWindow::Open_About()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("About GUI"),
                    QStringLiteral("Velbrook %1, evaluation board software for Korvane chips\n"
                                   "www.korvane.example\n"
                                   "Korvane Semiconductor, 14 Harbour Road, Velbrook Park, VB1 2KS")
                        .arg(QStringLiteral(VELBROOK_VERSION)),
                    QMessageBox::Ok, this);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
}

void DeviceWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        // The window's polls end with it: none may reach the board between
        // the close and the window's destruction.
        for (QTimer *timer : findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            timer->stop();
        closeFirstSteps();
        port->closeSequence();
    }
    event->accept();
}
