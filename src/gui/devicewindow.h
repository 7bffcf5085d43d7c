#pragma once

#include "Serial_Connect.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;

// Status texts of the device windows; the dots are part of the text.
inline const QString kStatusInitial = QStringLiteral("Disconnected.........");
inline const QString kStatusDisconnected = QStringLiteral("Disconnected....");
inline const QString kStatusConnected = QStringLiteral("Connected....");

// Documents the Help menu opens, relative to the working directory.
namespace documents {
inline const QString HelpManual = QStringLiteral("..\\Documents\\Help\\Velbrook_HelpManual.chm");
inline const QString TemplateDatasheet
    = QStringLiteral("..\\Documents\\Template\\Template_Datasheet.pdf");
inline const QString TemplateSchematic
    = QStringLiteral("..\\Documents\\Template\\Template_Schematic.pdf");
inline const QString QM4250Datasheet
    = QStringLiteral("..\\Documents\\QM4250\\QM4250_Datasheet.pdf");
inline const QString QM4250Schematic
    = QStringLiteral("..\\Documents\\QM4250\\QM4250_Schematic.pdf");
inline const QString QR7580Datasheet
    = QStringLiteral("..\\Documents\\QR7580\\QR7580_Datasheet.pdf");
inline const QString QR7580Schematic
    = QStringLiteral("..\\Documents\\QR7580\\QR7580_Schematic.pdf");
inline const QString QR7580AppNote = QStringLiteral("..\\Documents\\QR7580\\QR7580_AppNote");

// The path as this system writes it, resolved against the working directory.
QString localPath(const QString &path);
// Opens the document with the desktop's viewer and returns at once.
void open(const QString &path);
} // namespace documents

// What every device window shares: start-up order, link and status line,
// File and Help menus, About box and close sequence. A window derives from
// it and from its form, then in its constructor runs
//     setupUi(this); setAttribute(Qt::WA_DeleteOnClose); describeFrame(...); Init_Functions();
class DeviceWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DeviceWindow(QWidget *parent = nullptr);
    ~DeviceWindow() override;

    // The link manager, created in Init_Variables.
    Connect *port = nullptr;

    // Whether the window has run its close sequence; one can close itself
    // during its start-up (a board in stand-alone operation).
    bool hasClosed() const { return m_closed; }

protected:
    // The widgets and settings that differ between windows.
    struct Frame
    {
        QLabel *statusLabel = nullptr;
        QAction *actionConnect = nullptr;
        QAction *actionExit = nullptr;
        QAction *actionHelpDoc = nullptr;
        QAction *actionDatasheet = nullptr;
        QAction *actionSchematic = nullptr;
        QAction *actionAppNote = nullptr;
        QAction *actionAbout = nullptr;
        QString boardKind = kMotorDriverBoard;
        // An empty path leaves its entry without a document to open.
        QString helpPath;
        QString datasheetPath;
        QString schematicPath;
        QString appNotePath;
        // A window icon file, relative to the working directory; a missing
        // file leaves the system's default icon.
        QString iconFile;
        // After a disconnection the next Connected() runs File, Connect once.
        bool reconnectAfterDisconnect = false;
    };
    void describeFrame(const Frame &frame);
    // The frame's widgets of a form that uses the standard names.
    template<typename Form>
    static Frame standardFrame(Form *form)
    {
        Frame f;
        f.statusLabel = form->label_21;
        f.actionConnect = form->actionConnect;
        f.actionExit = form->actionExit;
        f.actionHelpDoc = form->actionHelpDoc;
        f.actionDatasheet = form->actionDatasheet;
        f.actionSchematic = form->actionSchematic;
        f.actionAppNote = form->actionAppNote;
        f.actionAbout = form->actionAbout;
        return f;
    }
    const Frame &frame() const { return m_frame; }

    // Init_Variables, Signal_Connections, then the window's start-up steps.
    void Init_Functions();
    // Creates the link with the window's board kind (this may hold the
    // connection dialog); windows add their timers and flags after it.
    virtual void Init_Variables();
    // Connects the link's status signals and the menus; windows add their controls.
    virtual void Signal_Connections();
    // The window's own start-up steps, such as Device_Init.
    virtual void startUp() { }
    // The reset routine run by Create and by File, Connect.
    virtual void resetRoutine() { default_(); }
    // What File, Connect runs between the search and the status text.
    virtual void reconnectSteps() { resetRoutine(); }
    // Window-specific first steps of the close sequence.
    virtual void closeFirstSteps() { }

    void closeEvent(QCloseEvent *event) override;

public Q_SLOTS:
    void Serial_Connect1();
    void Create();
    // The reset routine of the standard frame does nothing ("default" is a
    // keyword here, hence the underscore).
    virtual void default_() { }
    void Reconncect();
    virtual void Open_Help();
    virtual void Open_Datasheet();
    virtual void Open_Schematic();
    virtual void Open_AppNote();
    void Open_About();

private:
    void onConnected();
    void onDisconnected();

    Frame m_frame;
    bool m_reconnectPending = false;
    bool m_closed = false;
};
