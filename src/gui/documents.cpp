/*
 * Finds the document a Help entry names and hands it to the desktop's viewer, or tells the user
 * where it was looked for. open() drives it: a handler that is set takes the path and ends the
 * call; otherwise find() fills a Lookup, whose found file goes to the viewer and whose folders go
 * into the message. The handler is the one state kept between calls, since folders and environment
 * are read anew each time.
 */
#include "documents.h"

#include "devicewindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace documents {

namespace {

RequestHandler &requestHandler()
{
    static RequestHandler handler;
    return handler;
}

const QString kDocumentsFolder = QStringLiteral("Documents");

void addFolder(QStringList &folders, const QString &folder)
{
    if (folder.isEmpty())
        return;
    // Made absolute and cleaned before comparing, so "/a/Documents" and "/a/x/../Documents" count
    // as one folder. The comparison is on text alone: symbolic links are not resolved.
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (!folders.contains(clean))
        folders << clean;
}

void tell(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("documentMessage"));
    box.exec();
}

} // namespace

Lookup find(const QString &path)
{
    Lookup lookup;
    const QString local = QDir::fromNativeSeparators(localPath(path));
    // The working directory's own folder: the Documents folder the path
    // names, or the file's folder when it names none.
    const QStringList parts = local.split(QLatin1Char('/'));
    // The last "Documents" counts: "/home/Documents/lab/Documents/QM4250/a.pdf" gives
    // "QM4250/a.pdf" below "/home/Documents/lab/Documents". A path that ends in the folder's name
    // has nothing below it and takes the other branch.
    const int documentsAt = parts.lastIndexOf(kDocumentsFolder);
    if (documentsAt >= 0 && documentsAt < parts.size() - 1) {
        lookup.relative = parts.mid(documentsAt + 1).join(QLatin1Char('/'));
        addFolder(lookup.folders, parts.mid(0, documentsAt + 1).join(QLatin1Char('/')));
    } else {
        lookup.relative = QFileInfo(local).fileName();
        addFolder(lookup.folders, QFileInfo(local).absolutePath());
    }
    const QString listed = qEnvironmentVariable(kFoldersVariable);
    for (const QString &folder : listed.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        addFolder(lookup.folders, folder);
    addFolder(lookup.folders,
              QCoreApplication::applicationDirPath()
                  + QStringLiteral("/../share/velbrook/Documents"));
    addFolder(lookup.folders, kSharedFolder);

    // The order of the folders is the priority: the first regular file wins, and a directory of
    // that name is passed over.
    for (const QString &folder : qAsConst(lookup.folders)) {
        const QFileInfo file(folder + QLatin1Char('/') + lookup.relative);
        if (file.isFile()) {
            lookup.found = file.absoluteFilePath();
            break;
        }
    }
    return lookup;
}

void open(const QString &path, QWidget *parent)
{
    if (requestHandler()) {
        requestHandler()(localPath(path));
        return;
    }
    const Lookup lookup = find(path);
    const QString name = QFileInfo(lookup.relative).fileName();
    if (lookup.found.isEmpty()) {
        // The three texts go in with a single arg() call, so a "%1" inside a file name is not
        // replaced in turn.
        tell(parent, QStringLiteral("Document not found"),
             QStringLiteral("%1 was not found.\n\nLooked for %2 in:\n%3\n\n"
                            "Put the file into one of these folders. "
                            "Help > Velbrook Manual shows the program's own manual.")
                 .arg(name, lookup.relative, lookup.folders.join(QLatin1Char('\n'))));
        return;
    }
    // fromLocalFile keeps a '#' or '%' in a file name as part of the path, where parsing it as a
    // URL would not.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(lookup.found)))
        tell(parent, QStringLiteral("Document not opened"),
             QStringLiteral("No program to show %1 was found on this desktop.\n\n"
                            "The file is %2.")
                 .arg(name, lookup.found));
}

void setRequestHandler(RequestHandler handler)
{
    requestHandler() = std::move(handler);
}

} // namespace documents
