#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMainWindow;
class QUrl;

// Stands in for the document lookup and the desktop's viewer while it lives,
// so that a test sees which documents a window asks for (found or not) and
// nothing is really opened. One at a
// time: the desktop keeps a single handler for "file" addresses.
class DocumentRecorder : public QObject
{
    Q_OBJECT
public:
    DocumentRecorder();
    ~DocumentRecorder() override;
    DocumentRecorder(const DocumentRecorder &) = delete;
    DocumentRecorder &operator=(const DocumentRecorder &) = delete;

    // Every local file asked for, in order.
    const QStringList &opened() const { return m_opened; }

    // Triggers the window's action of that object name and returns the local
    // files it asked for; a missing action comes back as one line naming it,
    // so that the comparison with the expected files fails.
    QStringList trigger(const QMainWindow &window, const QString &actionName);

    // Where a document given relative to the working directory is opened
    // from, whether or not it exists.
    static QString expectedPath(const QString &relative);

private Q_SLOTS:
    void open(const QUrl &url);

private:
    QStringList m_opened;
};

// Whether a window's HelpDoc entry opens the help manual; a window may give
// it another use.
enum class HelpDoc { OpensManual, HasOtherUse };

// Every device window's Help entries open the same kinds of document: adds
// the columns "entry" (action name) and "relative" (document path) and a
// row per entry, the help manual and ../Documents/<board>/<board>_Datasheet.pdf
// and _Schematic.pdf ("Template" for a board without documents of its own).
void addDocumentRows(const QString &board, HelpDoc helpDoc = HelpDoc::OpensManual);

// The menu bar in one line per menu, "Help: actionHelpDoc=HelpDoc, -, ...",
// so that titles, entries, their object names and separators are compared
// at once. Titles and entries read as shown, without their mnemonic
// markers; the frame's manual entry and its separator, which follow the
// form's entries of a Help menu, are left out (test_keyboard checks them).
QStringList menuLayout(const QMainWindow &window);

// The central widget's parts in the order of its layout, one line each: a
// group box by its title, a label as "objectName=text"; other parts are left
// out.
QStringList centralLayout(const QMainWindow &window);

// The File, Help and About menus every device window shows, and the frame's
// View menu after File.
extern const QStringList kStandardMenuLayout;
