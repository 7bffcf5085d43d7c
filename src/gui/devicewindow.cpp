#include "devicewindow.h"

#include "keyboard.h"
#include "manual.h"
#include "modalwatch.h"
#include "pinio.h"
#include "registermap.h"
#include "replywatch.h"
#include "windowmemory.h"

#include "timing.h"
#include "trafficpanel.h"
#include "windowfit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <utility>

namespace documents {

QString localPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(p)));
}

void open(const QString &path)
{
    open(path, QApplication::activeWindow());
}

} // namespace documents

DeviceWindow::DeviceWindow(QWidget *parent) : QMainWindow(parent) { }

DeviceWindow::~DeviceWindow()
{
    // The derived window is gone already, and ~QWidget is yet to take the
    // focus away and delete the widgets: a signal sent meanwhile (a focused
    // entry's editingFinished, a combo box's change, a timer) must reach no
    // slot of this window. Every object below it falls silent here.
    for (QObject *child : findChildren<QObject *>())
        child->blockSignals(true);
}

void DeviceWindow::setUpFrame(const Frame &frame)
{
    setAttribute(Qt::WA_DeleteOnClose);
    windowfit::fitOnShow(this);
    describeFrame(frame);
    Init_Functions();
}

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
    addRegisterEntries();
    windowmemory::restoreGeometry(this, memoryKind());
}

void DeviceWindow::addRegisterEntries()
{
    const QList<RegisterMap *> engines = findChildren<RegisterMap *>();
    RegisterMap *engine = nullptr;
    for (RegisterMap *e : engines) {
        if (e->chip()) {
            engine = e;
            break;
        }
    }
    if (!engine || !m_frame.actionConnect)
        return;
    for (QAction *menu : menuBar()->actions()) {
        QMenu *file = menu->menu();
        if (file && file->actions().contains(m_frame.actionConnect)) {
            const bool exitHere
                = m_frame.actionExit && file->actions().contains(m_frame.actionExit);
            engine->addFileEntries(file, exitHere ? m_frame.actionExit : nullptr);
            return;
        }
    }
}

QString DeviceWindow::memoryKind() const
{
    return QString::fromLatin1(metaObject()->className());
}

void DeviceWindow::Init_Variables()
{
    port = m_frame.handshake.hasHandshake() ? new Connect(m_frame.handshake, {}, this)
                                            : new Connect(m_frame.boardKind, this);
    addTrafficPanel();
    addManualAndKeys();
    // Sequences and polls learn from it when the board stops answering,
    // and the status bar tells the user (replywatch.h).
    ReplyWatch::attach(this, port->traffic());
    if (m_frame.standAloneWatch) {
        T = new QTimer(this);
        T->setInterval(Timing::current().ms(standalone::Poll));
    }
}

// The View menu goes after the File menu (the one holding Connect), the
// window's own menus stay as they are.
void DeviceWindow::addTrafficPanel()
{
    m_trafficPanel = new TrafficPanel(port->traffic(), this);
    addDockWidget(Qt::BottomDockWidgetArea, m_trafficPanel);
    m_trafficPanel->hide();
    QAction *show = m_trafficPanel->toggleViewAction();
    show->setObjectName(QStringLiteral("actionTrafficLog"));
    show->setText(tr("&Traffic Log"));
    show->setShortcut(keyboard::trafficLogKey());

    auto *view = new QMenu(tr("View"), menuBar());
    view->setObjectName(QStringLiteral("menuView"));
    view->addAction(show);
    QAction *before = nullptr;
    const QList<QAction *> menus = menuBar()->actions();
    for (int i = 0; i < menus.size(); ++i) {
        QMenu *menu = menus.at(i)->menu();
        if (menu && m_frame.actionConnect && menu->actions().contains(m_frame.actionConnect)) {
            before = menus.value(i + 1);
            break;
        }
    }
    if (before)
        menuBar()->insertMenu(before, view);
    else
        menuBar()->addMenu(view);
}

void DeviceWindow::addManualAndKeys()
{
    auto *manualEntry = new QAction(manual::kEntryText, this);
    manualEntry->setObjectName(QStringLiteral("actionManual"));
    manualEntry->setShortcut(keyboard::manualKey());
    // The frame's own entry, which the menus' comparisons with the forms leave out.
    manualEntry->setProperty(manual::kFrameEntry, true);
    connect(manualEntry, &QAction::triggered, this, [] { manual::show(); });
    QMenu *help = menuBar()->findChild<QMenu *>(QStringLiteral("menuHelp"));
    if (help) {
        help->addSeparator()->setProperty(manual::kFrameEntry, true);
        help->addAction(manualEntry);
    } else {
        addAction(manualEntry);
    }
    keyboard::addMnemonics(menuBar());
    if (m_frame.actionConnect)
        m_frame.actionConnect->setShortcut(keyboard::connectKey());
    keyboard::addButtonKeys(this);
}

void DeviceWindow::Signal_Connections()
{
    port->setReconnectSetUp([this] { setUpAgain(); });
    connect(port, &Connect::Connected, this, &DeviceWindow::onConnected);
    connect(port, &Connect::Disconnected, this, &DeviceWindow::onDisconnected);
    connect(port, &Connect::askingChanged, this, &DeviceWindow::onLinkAsking);
    if (ModalWatch *watch = ModalWatch::instance()) {
        connect(watch, &ModalWatch::activeChanged, this, &DeviceWindow::onModalDialog);
        m_modalUp = watch->active();
    }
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
    if (T)
        connect(T, &QTimer::timeout, this, &DeviceWindow::StandAlone_Check);
}

void DeviceWindow::onConnected()
{
    if (m_reconnectPending) {
        m_reconnectPending = false;
        Reconncect();
        return;
    }
    // The board found again after a loss has restarted since the reset sent
    // its set-up into the void: the reset runs once more, now reaching it.
    if (m_setUpLost) {
        m_setUpLost = false;
        resetRoutine();
    }
    Serial_Connect1();
}

// The board was verified again (Retry after a loss, a reopen after an
// error, a connection made again) and has restarted with its port: it gets
// the set-up a File, Connect gives it, before any other command.
void DeviceWindow::setUpAgain()
{
    if (m_closed)
        return;
    m_setUpLost = false;
    m_reconnectPending = false;
    if (m_frame.reconnectAfterDisconnect)
        reconnectSteps();
    else
        resetRoutine();
}

void DeviceWindow::onDisconnected()
{
    if (m_frame.reconnectAfterDisconnect)
        m_reconnectPending = true;
    else
        m_setUpLost = true;
    Create();
}

// The timers of the window and of its helpers (such as a sweep), not those
// inside its widgets or the link.
QList<QTimer *> DeviceWindow::ownTimers() const
{
    QList<QTimer *> timers;
    QObjectList owners {const_cast<DeviceWindow *>(this)};
    while (!owners.isEmpty()) {
        for (QObject *child : owners.takeFirst()->children()) {
            if (auto *timer = qobject_cast<QTimer *>(child))
                timers << timer;
            else if (!child->isWidgetType() && child != port)
                owners << child;
        }
    }
    return timers;
}

namespace {
const char kReadsOnly[] = "velbrookReadsOnly";
} // namespace

void DeviceWindow::readsOnly(QTimer *timer)
{
    timer->setProperty(kReadsOnly, true);
}

void DeviceWindow::onLinkAsking(bool asking)
{
    m_linkAsking = asking;
    restTimers();
}

void DeviceWindow::onModalDialog(bool up)
{
    m_modalUp = up;
    restTimers();
}

void DeviceWindow::restTimers()
{
    const auto rests = [this](const QTimer *timer) {
        return m_linkAsking || (m_modalUp && !timer->property(kReadsOnly).toBool());
    };
    for (QTimer *timer : ownTimers()) {
        if (timer->isActive() && rests(timer)) {
            timer->stop();
            m_heldTimers << timer;
        }
    }
    if (m_closed) {
        m_heldTimers.clear();
        return;
    }
    for (auto it = m_heldTimers.begin(); it != m_heldTimers.end();) {
        QTimer *timer = *it;
        if (timer && rests(timer)) {
            ++it;
            continue;
        }
        if (timer)
            timer->start();
        it = m_heldTimers.erase(it);
    }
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
    // This runs the whole set-up, so a File, Connect that a loss left
    // pending is done with it.
    m_setUpLost = false;
    m_reconnectPending = false;
    port->Set_COM_Ports(port->Get_COM_Ports());
    port->popup();
    port->sendSetUp([this] { reconnectSteps(); });
    if (hasClosed())
        return;
    if (port->serial_flag()) {
        Serial_Connect1();
        return;
    }
    // The set-up reached no board: the board found later gets it then.
    if (m_frame.reconnectAfterDisconnect)
        m_reconnectPending = true;
    Create();
}

void DeviceWindow::Open_Help()
{
    if (!m_frame.helpPath.isEmpty())
        documents::open(m_frame.helpPath, this);
}

void DeviceWindow::Open_Datasheet()
{
    if (!m_frame.datasheetPath.isEmpty())
        documents::open(m_frame.datasheetPath, this);
}

void DeviceWindow::Open_Schematic()
{
    if (!m_frame.schematicPath.isEmpty())
        documents::open(m_frame.schematicPath, this);
}

void DeviceWindow::Open_AppNote()
{
    if (!m_frame.appNotePath.isEmpty())
        documents::open(m_frame.appNotePath, this);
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

void DeviceWindow::StandAlone_Check()
{
    if (!T)
        return;
    T->stop();
    QPointer<DeviceWindow> self(this);
    Read_StandAlone_SW();
    // Once the window closes, it polls no more.
    if (self && !hasClosed())
        T->start();
}

void DeviceWindow::Read_StandAlone_SW()
{
    // Only a verified board can be in stand-alone operation; in Dummy Mode
    // and after a loss there is nothing to look at.
    if (!port || !port->serial_flag() || hasClosed())
        return;
    if (chips::PinIo(*port).standAloneSeen())
        enterStandAlone();
}

void DeviceWindow::enterStandAlone()
{
    QPointer<DeviceWindow> self(this);
    standAloneReset();
    if (!self)
        return;
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, standalone::Title,
                                                standalone::Text, QMessageBox::NoButton, this);
    // The one button is also what Escape presses.
    box->addButton(standalone::Button, QMessageBox::RejectRole);
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    box->exec();
    delete box.data();
    if (self)
        SA_Action();
}

void DeviceWindow::SA_Action()
{
    close();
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
        // Only a window the user has seen has a size worth keeping.
        if (isVisible())
            windowmemory::saveGeometry(this, memoryKind());
    }
    event->accept();
}
