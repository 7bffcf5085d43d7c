#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Where the Help menus' documents are looked for, and what the user is told
// when one is missing. A document is named by the path the window gives,
// relative to the working directory ("..\Documents\QM4250\QM4250_Datasheet.pdf");
// the part below its "Documents" folder is also looked for in the shared
// document folders, so that an installed program finds the datasheets a lab
// keeps in one place.
namespace documents {

// Folders (separated by ':') looked in after the working directory's own,
// before the installed ones.
inline const char kFoldersVariable[] = "VELBROOK_DOCUMENTS";
// Where a lab puts the documents for every user of the installed program.
inline const QString kSharedFolder = QStringLiteral("/usr/share/velbrook/Documents");

struct Lookup
{
    // The part of the path below its Documents folder ("QM4250/QM4250_Datasheet.pdf"),
    // or its file name when it names none.
    QString relative;
    // The folders looked in, in order, without repeats.
    QStringList folders;
    // The first file found, empty when none.
    QString found;
};
// Looks for a document in the folder the path names, then in the folders of
// VELBROOK_DOCUMENTS, beside the installed program (PREFIX/share/velbrook/Documents)
// and in /usr/share/velbrook/Documents.
Lookup find(const QString &path);

// Opens the document found with the desktop's viewer and returns at once.
// A document found nowhere, or one the desktop has no viewer for, is named
// in a message box over the parent with the folders looked in.
void open(const QString &path, QWidget *parent);

// What a Help entry asks for, handed to the handler in place of the lookup
// and the viewer (the path as localPath gives it); an empty handler puts
// them back. For tests that check which document an entry names.
using RequestHandler = std::function<void(const QString &localPath)>;
void setRequestHandler(RequestHandler handler);

} // namespace documents
