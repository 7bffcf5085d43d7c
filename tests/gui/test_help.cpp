/*
 * Checks that the built-in manual opens from a device window and from the launcher, and that the
 * other Help entries find their documents on disk or say where they looked. Places builds a
 * temporary folder tree and points the working directory and the documents variable at it, while
 * Viewer takes every file URL the program wants opened, so no outside viewer starts. Working
 * directory, environment and URL handler belong to the whole process, so tests change them through
 * local objects whose destructors act when the test ends. The manual itself comes from Qt
 * resources and is found through its object names.
 */
#include "bench.h"
#include "choose_device.h"
#include "documents.h"
#include "framewindow.h"
#include "manual.h"
#include "modalanswerer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>
#include <QtTest>

namespace {

// The desktop's viewer, as a test sees it: the files it was asked to show.
class Viewer : public QObject
{
    Q_OBJECT
public:
    // Qt calls the handler by the name given here, so open must remain a slot with that name and a
    // QUrl argument. From then on openUrl() brings each file URL here instead of to the desktop.
    Viewer() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~Viewer() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList shown;

public Q_SLOTS:
    void open(const QUrl &url) { shown << url.toLocalFile(); }
};

// The working directory and VELBROOK_DOCUMENTS as a test sets them, put back
// when it ends.
struct Places
{
    QTemporaryDir root;
    // Member initialisers run before the constructor's body, so both previous values are taken
    // before the body changes them.
    QString previousDirectory = QDir::currentPath();
    QByteArray previousFolders = qgetenv(documents::kFoldersVariable);

    // <root>/run is the working directory, so the windows' "../Documents" is
    // <root>/Documents; <root>/lab is the folder VELBROOK_DOCUMENTS names.
    Places()
    {
        // Only run and lab are made. The Documents folder does not exist until put() places a file
        // in it, so by default a document is found in neither place.
        QDir(root.path()).mkpath(QStringLiteral("run"));
        QDir(root.path()).mkpath(QStringLiteral("lab"));
        QDir::setCurrent(root.filePath(QStringLiteral("run")));
        qputenv(documents::kFoldersVariable, lab().toLocal8Bit());
    }
    ~Places()
    {
        // The working directory leaves the temporary tree here, before root, destroyed after this
        // body, removes it.
        QDir::setCurrent(previousDirectory);
        qputenv(documents::kFoldersVariable, previousFolders);
    }
    QString documents() const { return root.filePath(QStringLiteral("Documents")); }
    QString lab() const { return root.filePath(QStringLiteral("lab")); }
    // Makes the folders on the way to the file as needed and returns the full path, which a test
    // compares with what Viewer was given. The file is closed on return, so its content is on disk
    // by then.
    static QString put(const QString &folder, const QString &relative)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("%PDF-1.4\n");
        return path;
    }
};

// Looks through all top-level windows, as the tests hold no pointer to the manual. A hidden one
// does not count, and null means none is showing yet, which is why callers poll.
QWidget *manualWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("velbrookManual") && w->isVisible())
            return w;
    }
    return nullptr;
}

// Returns the text of the first level-1 heading, or an empty string if the page has none; the page
// test takes that as a page without a title.
QString firstHeading(const QTextBrowser *browser)
{
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() == 1)
            return b.text();
    }
    return QString();
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void manualEntryShowsTheManual_data();
    void manualEntryShowsTheManual();
    void everyPageHasATitleAndItsLinksLeadSomewhere();
    void launcherShowsTheManualOnF1();
    void missingDocumentIsNamedWithTheFoldersLookedIn_data();
    void missingDocumentIsNamedWithTheFoldersLookedIn();
    void documentFoundInADocumentsFolderIsOpened_data();
    void documentFoundInADocumentsFolderIsOpened();
};

void TestHelp::manualEntryShowsTheManual_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Help > Velbrook Manual") << false;
    QTest::newRow("F1") << true;
}

// The manual is in the program: it shows with no file anywhere on disk.
void TestHelp::manualEntryShowsTheManual()
{
    QFETCH(bool, byKey);
    Bench bench;
    Places places;
    FrameWindow w;
    w.show();
    // A key press triggers a window's shortcut only while that window is active, so the F1 row
    // depends on this and on the wait below.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Viewer viewer;

    QMenu *help = w.findChild<QMenu *>(QStringLiteral("menuHelp"));
    QVERIFY(help);
    // The manual must be the last entry of the Help menu; adding one after it makes the next check
    // fail.
    QAction *entry = help->actions().last();
    QCOMPARE(entry->objectName(), QStringLiteral("actionManual"));
    QCOMPARE(entry->text(), QStringLiteral("Velbrook &Manual"));
    if (byKey)
        QTest::keyClick(&w, Qt::Key_F1);
    else
        entry->trigger();

    QTRY_VERIFY(manualWindow());
    QWidget *shown = manualWindow();
    auto *browser = shown->findChild<QTextBrowser *>(QStringLiteral("manualBrowser"));
    QVERIFY(browser);
    QCOMPARE(browser->source(), QUrl(manual::kHome));
    QCOMPARE(firstHeading(browser), QStringLiteral("Velbrook Manual"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Getting started")));
    // The manual is shown by the program itself, so no URL may have gone to the viewer.
    QVERIFY(viewer.shown.isEmpty());

    // Asked again, the same window comes to the front.
    entry->trigger();
    QCOMPARE(manualWindow(), shown);
    // The manual is a top-level window that would stay up after this row. Deleting it keeps the
    // next row from finding an old window and passing without opening one.
    delete shown;
}

// Each page is Markdown with a title; every link to another page finds it,
// and the contents page leads to every page.
void TestHelp::everyPageHasATitleAndItsLinksLeadSomewhere()
{
    delete manual::show();
    QTextBrowser browser;
    const QStringList pages
        = QDir(QStringLiteral(":/manual")).entryList({QStringLiteral("*.md")}, QDir::Files);
    // Guards the loops below, which would pass without checking anything if the resource folder
    // came up empty.
    QVERIFY(pages.size() >= 5);
    QSet<QString> linked;
    for (const QString &page : pages) {
        browser.setSource(QUrl(QStringLiteral("qrc:/manual/") + page));
        QVERIFY2(!firstHeading(&browser).isEmpty(), qPrintable(page));
        for (QTextBlock b = browser.document()->begin(); b.isValid(); b = b.next()) {
            // Links are not blocks of their own but character formats on pieces of text, so each
            // block's fragments are searched for an anchor.
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QString href = it.fragment().charFormat().anchorHref();
                // A colon marks a link with a scheme, which leads out of the manual. What remains
                // is taken as a bare page name, so a link like page.md#part would be looked up
                // under that whole name and fail.
                if (href.isEmpty() || href.contains(QLatin1Char(':')))
                    continue;
                QVERIFY2(QFile::exists(QStringLiteral(":/manual/") + href),
                         qPrintable(page + " links " + href));
                if (page == QLatin1String("index.md"))
                    linked << href;
            }
        }
    }
    // Needs the full set of links, so it runs after all pages are read. The contents page itself
    // need not be linked.
    for (const QString &page : pages) {
        if (page != QLatin1String("index.md"))
            QVERIFY2(linked.contains(page), qPrintable(page));
    }
}

void TestHelp::launcherShowsTheManualOnF1()
{
    Choose_Device launcher({});
    launcher.show();
    QApplication::setActiveWindow(&launcher);
    QVERIFY(QTest::qWaitForWindowActive(&launcher));
    QTest::keyClick(&launcher, Qt::Key_F1);
    QTRY_VERIFY(manualWindow());
    auto *browser = manualWindow()->findChild<QTextBrowser *>(QStringLiteral("manualBrowser"));
    QVERIFY(browser);
    QCOMPARE(firstHeading(browser), QStringLiteral("Velbrook Manual"));
    delete manualWindow();
}

void TestHelp::missingDocumentIsNamedWithTheFoldersLookedIn_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("relative");
    QTest::newRow("HelpDoc") << "actionHelpDoc"
                             << "Help/Velbrook_HelpManual.chm";
    QTest::newRow("Datasheet") << "actionDatasheet"
                               << "Template/Template_Datasheet.pdf";
    QTest::newRow("Schematic") << "actionSchematic"
                               << "Template/Template_Schematic.pdf";
}

void TestHelp::missingDocumentIsNamedWithTheFoldersLookedIn()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Bench bench;
    Places places;
    FrameWindow w;
    Viewer viewer;
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    w.findChild<QAction *>(entry)->trigger();

    QCOMPARE(answerer.seen().size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen().first();
    QCOMPARE(box.title, QStringLiteral("Document not found"));
    // For Help/Velbrook_HelpManual.chm the text must begin "Velbrook_HelpManual.chm was not
    // found.", with the relative path following somewhere after it.
    QVERIFY2(box.text.startsWith(QFileInfo(relative).fileName() + " was not found."),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(relative), qPrintable(box.text));
    // The folders in the order they are looked in, one a line.
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    // indexOf() on a list matches a whole line, so each folder has to stand on a line by itself,
    // without any words around it. The lab folder must follow directly, the shared folder at some
    // point later.
    const int first = lines.indexOf(places.documents());
    QVERIFY2(first >= 0, qPrintable(box.text));
    QCOMPARE(lines.value(first + 1), places.lab());
    QVERIFY(lines.indexOf(documents::kSharedFolder) > first + 1);
    QVERIFY(viewer.shown.isEmpty());
}

void TestHelp::documentFoundInADocumentsFolderIsOpened_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::addColumn<bool>("inLabFolder");
    QTest::newRow("only in the folder of VELBROOK_DOCUMENTS") << false << true;
    QTest::newRow("only in ../Documents") << true << false;
    QTest::newRow("in both: ../Documents first") << true << true;
}

void TestHelp::documentFoundInADocumentsFolderIsOpened()
{
    QFETCH(bool, inWorkingFolder);
    QFETCH(bool, inLabFolder);
    const QString relative = QStringLiteral("Template/Template_Datasheet.pdf");
    Bench bench;
    Places places;
    // The two paths differ only in their folder, so the path handed to the viewer tells which
    // folder won. With both files present it must be the one under Documents.
    const QString lab = inLabFolder ? Places::put(places.lab(), relative) : QString();
    const QString working = inWorkingFolder ? Places::put(places.documents(), relative) : QString();
    FrameWindow w;
    Viewer viewer;
    ModalAnswerer answerer;
    w.actionDatasheet->trigger();

    QCOMPARE(viewer.shown, QStringList {inWorkingFolder ? working : lab});
    QVERIFY(answerer.seen().isEmpty());
}

QTEST_MAIN(TestHelp)
#include "test_help.moc"
