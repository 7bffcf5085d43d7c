/*
 * Shows the built-in manual in a single window with Contents, Back and Forward buttons above a
 * text browser. show() builds the window when none exists and otherwise brings the present one
 * forward, still on the page last read. The pointer held by window() is the shared state: it turns
 * null when the closed window is deleted, so a later show() starts afresh at the first page.
 */
#include "manual.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

// The pages live in a resource of this static library: the linker keeps
// them only when something asks for them by name.
static void initManualResource()
{
    // The macro declares a function at its point of use, so it has to stand outside any namespace;
    // that is why this wrapper comes before namespace manual.
    Q_INIT_RESOURCE(manual);
}

namespace manual {

namespace {

QPointer<QWidget> &window()
{
    static QPointer<QWidget> w;
    return w;
}

QWidget *makeWindow()
{
    initManualResource();
    // Without a parent the manual does not go away with the device window it was opened from;
    // deletion on close is what frees it.
    auto *w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(QStringLiteral("velbrookManual"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("Velbrook Manual"));
    w->resize(820, 680);

    auto *browser = new QTextBrowser(w);
    browser->setObjectName(QStringLiteral("manualBrowser"));
    // Pages link to one another inside the program; the maker's site opens outside.
    browser->setOpenExternalLinks(true);

    const auto button = [w](const QString &name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(w);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        return b;
    };
    QToolButton *contents = button(QStringLiteral("manualContents"), QStringLiteral("Contents"),
                                   QStringLiteral("The manual's first page"));
    QToolButton *back = button(QStringLiteral("manualBack"), QStringLiteral("Back"),
                               QStringLiteral("The page shown before (Alt+Left)"));
    QToolButton *forward = button(QStringLiteral("manualForward"), QStringLiteral("Forward"),
                                  QStringLiteral("The page shown after (Alt+Right)"));
    // No history exists yet, so both start disabled; the browser's two availability signals switch
    // them from here on.
    back->setEnabled(false);
    forward->setEnabled(false);
    QObject::connect(contents, &QToolButton::clicked, browser, &QTextBrowser::home);
    QObject::connect(back, &QToolButton::clicked, browser, &QTextBrowser::backward);
    QObject::connect(forward, &QToolButton::clicked, browser, &QTextBrowser::forward);
    QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
    QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(buttons);
    layout->addWidget(browser);

    // Comes after the connections, so the buttons follow the history from the first page on. The
    // type is given so that the page is read as Markdown rather than by a guess from its name.
    browser->setSource(QUrl(kHome), QTextDocument::MarkdownResource);
    return w;
}

} // namespace

QWidget *show()
{
    QPointer<QWidget> &w = window();
    if (!w)
        w = makeWindow();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

QTextBrowser *browser()
{
    // Found by object name, so this text has to match the one set in makeWindow().
    return window() ? window()->findChild<QTextBrowser *>(QStringLiteral("manualBrowser"))
                    : nullptr;
}

} // namespace manual
