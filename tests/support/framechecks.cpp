/*
 * Lets a test see what a window offers and asks for as plain lists of text. DocumentRecorder
 * gathers document requests from two sources, the program's own request handler and the desktop's
 * "file" handler, in one list for as long as it lives. The layout functions flatten menus and the
 * central form into lines that a test compares with an expected list.
 */
#include "framechecks.h"

#include "documents.h"
#include "keyboard.h"
#include "manual.h"
#include "registermap.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

DocumentRecorder::DocumentRecorder()
{
    // The slot is called by its name with the QUrl, so renaming open() without this text would
    // still compile but record nothing.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    documents::setRequestHandler([this](const QString &path) { m_opened << path; });
}

DocumentRecorder::~DocumentRecorder()
{
    // The request handler captured this, so it has to be replaced before the recorder is gone.
    documents::setRequestHandler({});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QStringList DocumentRecorder::trigger(const QMainWindow &window, const QString &actionName)
{
    auto *action = window.findChild<QAction *>(actionName);
    if (!action)
        return {QStringLiteral("(no action named %1)").arg(actionName)};
    // The list keeps growing over the recorder's life; with 2 entries before, mid(2) gives just
    // what this trigger added. Only requests made before trigger() returns are counted.
    const int before = m_opened.size();
    action->trigger();
    return m_opened.mid(before);
}

QString DocumentRecorder::expectedPath(const QString &relative)
{
    // From /a/b, "../Documents/x.pdf" becomes /a/Documents/x.pdf; cleanPath resolves the ".."
    // without looking at the disk.
    return QDir::cleanPath(QDir::current().absoluteFilePath(relative));
}

void DocumentRecorder::open(const QUrl &url)
{
    m_opened << url.toLocalFile();
}

void addDocumentRows(const QString &board, HelpDoc helpDoc)
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("relative");
    if (helpDoc == HelpDoc::OpensManual)
        QTest::newRow("HelpDoc") << "actionHelpDoc"
                                 << "../Documents/Help/Velbrook_HelpManual.chm";
    // One arg() fills both places: "Template" gives ../Documents/Template/Template_.
    const QString folder = QStringLiteral("../Documents/%1/%1_").arg(board);
    QTest::newRow("Datasheet") << "actionDatasheet" << folder + "Datasheet.pdf";
    QTest::newRow("Schematic") << "actionSchematic" << folder + "Schematic.pdf";
}

QStringList menuLayout(const QMainWindow &window)
{
    QStringList menus;
    for (QAction *menu : window.menuBar()->actions()) {
        QStringList entries;
        if (menu->menu()) {
            for (QAction *entry : menu->menu()->actions()) {
                if (entry->property(manual::kFrameEntry).toBool())
                    continue;
                // The register windows' additions (Export C Header, Recent
                // Register Files) are checked by their own tests.
                if (entry->property(RegisterMap::kAddedEntry).toBool())
                    continue;
                entries << (entry->isSeparator() ? QStringLiteral("-")
                                                 : entry->objectName() + "="
                                    + keyboard::withoutMnemonic(entry->text()));
            }
        }
        menus << keyboard::withoutMnemonic(menu->text()) + ": " + entries.join(", ");
    }
    return menus;
}

QStringList centralLayout(const QMainWindow &window)
{
    QStringList order;
    const QWidget *form = window.centralWidget();
    // A window that scrolls keeps its form, as it was, in the scroll area.
    if (const auto *scroll = qobject_cast<const QScrollArea *>(form))
        form = scroll->widget();
    QLayout *central = form->layout();
    for (int i = 0; i < central->count(); ++i) {
        // Spacers and nested layouts have no widget here; both casts then give null and the item
        // is skipped.
        QWidget *widget = central->itemAt(i)->widget();
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            order << group->title();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            order << label->objectName() + "=" + label->text();
    }
    return order;
}

// Written exactly as menuLayout prints it, so a change to an entry's text, name or order has to be
// made here too.
const QStringList kStandardMenuLayout
    = {"File: actionConnect=Connect, actionExit=Exit", "View: actionTrafficLog=Traffic Log",
       "Help: actionHelpDoc=HelpDoc, -, actionDatasheet=Datasheet, actionSchematic=Schematic, "
       "actionAppNote=AppNote",
       "About: actionAbout=About"};
