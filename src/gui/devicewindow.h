#pragma once

#include "Serial_Connect.h"
#include "documents.h"
#include "timing.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QTimer;
class TrafficPanel;

// Status texts of the device windows; the dots are part of the text.
inline const QString kStatusInitial = QStringLiteral("Disconnected.........");
inline const QString kStatusDisconnected = QStringLiteral("Disconnected....");
inline const QString kStatusConnected = QStringLiteral("Connected....");

// The stand-alone switch: what the interface board sends when it is set to
// stand-alone operation, and the warning the window shows before it closes.
namespace standalone {
inline const QByteArray Line = protocol::StandAloneLine;
inline const QString Title = QStringLiteral("StandAlone Mode Activated......");
inline const QString Text
    = QStringLiteral("Please change the standalone switch to GUI mode and Restart GUI.");
inline const QString Button = QStringLiteral("Close");
// How often a watching window looks for the line.
inline constexpr Period Poll {"stand-alone switch poll", 500};
} // namespace standalone

// Documents the Help menu opens, relative to the working directory. The
// documents shared by several windows live here; a device's own datasheet
// and schematic live in its constants.h.
namespace documents {
inline const QString HelpManual = QStringLiteral("..\\Documents\\Help\\Velbrook_HelpManual.chm");
inline const QString TemplateDatasheet
    = QStringLiteral("..\\Documents\\Template\\Template_Datasheet.pdf");
inline const QString TemplateSchematic
    = QStringLiteral("..\\Documents\\Template\\Template_Schematic.pdf");

// The path as this system writes it, resolved against the working directory.
QString localPath(const QString &path);
// Opens the document with the desktop's viewer and returns at once; a
// missing one is named in a message box (documents.h).
void open(const QString &path);
} // namespace documents

// What every device window shares: start-up order, link and status line,
// File and Help menus, About box, close sequence, the stand-alone switch
// watch and a safe destruction. A window derives from it and from its form,
// then in its constructor runs
//     setupUi(this);
//     Frame f = standardFrame(this);
//     f.datasheetPath = ...;               // and whatever else differs
//     setUpFrame(f);                       // delete-on-close, the frame, Init_Functions
//
// Destruction: the frame blocks the signals of every object below the
// window before the window's widgets go, so a focused entry's
// editingFinished (sent while ~QWidget takes the focus away) or a timer
// reaches no slot of a window that is half gone. Windows need no guard of
// their own for signals of their children.
class DeviceWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DeviceWindow(QWidget *parent = nullptr);
    ~DeviceWindow() override;

    // The link manager, created in Init_Variables.
    Connect *port = nullptr;

    // The stand-alone switch poll; only windows whose frame has
    // standAloneWatch set have it (created in Init_Variables, connected to
    // StandAlone_Check in Signal_Connections).
    QTimer *T = nullptr;

    // Whether the window has run its close sequence; one can close itself
    // during its start-up (a board in stand-alone operation).
    bool hasClosed() const { return m_closed; }

    // Whether the board found next gets the chip's set-up again (frames with
    // reconnectAfterDisconnect only): set by a disconnection and by a File,
    // Connect that found no board, cleared when File, Connect runs or the
    // link verifies a board again.
    bool reconnectPending() const { return m_reconnectPending; }

    // The link's traffic log as a dock at the bottom, hidden at start; the
    // View menu's "Traffic Log" (Ctrl+L) shows and hides it. Made with the link.
    TrafficPanel *trafficPanel() const { return m_trafficPanel; }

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
        // The handshake of a board kind beyond the interface board's, which
        // the window supplies; without one the link knows boardKind itself.
        BoardKind handshake;
        // An empty path leaves its entry without a document to open.
        QString helpPath;
        QString datasheetPath;
        QString schematicPath;
        QString appNotePath;
        // A window icon file, relative to the working directory; a missing
        // file leaves the system's default icon.
        QString iconFile;
        // A window whose chip loses its settings with the board re-initialises
        // it (reconnectSteps) whenever the link verifies a board again, as
        // File, Connect does, rather than only resetting (resetRoutine).
        bool reconnectAfterDisconnect = false;
        // The board's stand-alone switch is watched: the frame makes the poll
        // timer T. The window calls Read_StandAlone_SW() first in its
        // Device_Init, returns when hasClosed(), and starts T at its end.
        bool standAloneWatch = false;
    };
    void describeFrame(const Frame &frame);
    // The constructor's frame set-up after setupUi: delete-on-close,
    // describeFrame(frame), then Init_Functions().
    void setUpFrame(const Frame &frame);
    // The frame's widgets of a form that uses the standard names.
    template<typename Form> static Frame standardFrame(Form *form)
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
    // The reset routine run by Create, by File, Connect, and once more
    // whenever the link verifies a board again (Retry after a lost board, a
    // reopen after a serial error, a network board connected again), before
    // any other command reaches it. The board restarts when its port opens
    // (its pins are inputs again), so a window's reset puts its controls back
    // to their start-up state and re-sends its start-up set-up: window and
    // board agree again. The frame's own does nothing.
    virtual void resetRoutine() { default_(); }
    // What File, Connect runs between the search and the status text, and
    // what a window with reconnectAfterDisconnect runs instead of the reset
    // once the link verifies a board again. When
    // the window has closed meanwhile (a board in stand-alone operation),
    // File, Connect ends there.
    virtual void reconnectSteps() { resetRoutine(); }
    // Window-specific first steps of the close sequence.
    virtual void closeFirstSteps() { }
    // The control reset run when the board reports stand-alone operation,
    // before the warning. It sends no set-up: the board runs on its own now.
    virtual void standAloneReset() { default_(); }
    // What the window does once the board reports stand-alone operation,
    // found by the poll or by a transport that looks before its frames:
    // standAloneReset, the warning and, once it is dismissed, the close.
    void enterStandAlone();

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
    // The stand-alone poll (T's timeout): T rests while it looks, and runs
    // again unless the window has closed meanwhile.
    void StandAlone_Check();
    // Looks at the lines a verified board has sent on its own; one that
    // contains "StandAlone" resets the controls (standAloneReset), shows the
    // warning and, once it is dismissed, closes the window (SA_Action).
    // Other lines are dropped.
    void Read_StandAlone_SW();
    void SA_Action();
    // Marks a timer of the window that only reads lines the board sends on
    // its own (a receive poll): it keeps running while a message box or a
    // file dialog is up, so that the board's lines are not left to pile up.
    static void readsOnly(QTimer *timer);

private:
    void onConnected();
    void onDisconnected();
    // What the link runs once it has verified a board again.
    void setUpAgain();
    // While the link asks about its board, the window's timers rest: no
    // poll and no step of a long run reaches the board inside the dialog.
    // The same while any other modal dialog is up (a message box, a file
    // dialog), except timers that only take in what the board sends on its
    // own (readsOnly). Those that were running start again once it is gone.
    void onLinkAsking(bool asking);
    void onModalDialog(bool up);
    void restTimers();
    QList<QTimer *> ownTimers() const;
    void addTrafficPanel();
    // The Help menu's "Velbrook Manual" (F1; a window without a Help menu
    // has the key alone), the menus' mnemonics and the keys of File,
    // Connect and of the register buttons (keyboard.h).
    void addManualAndKeys();
    // The File menu's "Export C Header..." and "Recent Register Files" in a
    // window whose register engine is bound to a chip.
    void addRegisterEntries();
    // The size and position a window of this kind had when it last closed.
    QString memoryKind() const;

    Frame m_frame;
    bool m_reconnectPending = false;
    // A reset ran while the board was gone, so its set-up reached nobody.
    bool m_setUpLost = false;
    bool m_closed = false;
    QList<QPointer<QTimer>> m_heldTimers;
    bool m_linkAsking = false;
    bool m_modalUp = false;
    TrafficPanel *m_trafficPanel = nullptr;
};
