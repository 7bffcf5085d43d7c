/*
 * Asks in a modal message box whether to search for a board again or go on without one. ask()
 * shows a fresh box until one of the two buttons was clicked, while the key and close handlers
 * swallow other ways of dismissing it.
 */
#include "connectiondialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

ConnectionDialog::ConnectionDialog(const QString &searchReport, QWidget *parent)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Connection Error......"),
                  QStringLiteral("Please make sure device is connected and USB drivers are "
                                 "installed properly.\n Check if the StandAlone Switch is on GUI "
                                 "Mode."),
                  QMessageBox::NoButton, parent)
{
    // Qt honours the removal of the close button only together with CustomizeWindowHint.
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
                   & ~Qt::WindowCloseButtonHint);
    m_retry = addButton(QStringLiteral("Retry"), QMessageBox::ActionRole);
    m_retry->setToolTip(QStringLiteral("Press this button to rescan for COM ports.\n"));
    m_dummy = addButton(QStringLiteral("Dummy Mode"), QMessageBox::ActionRole);
    m_dummy->setToolTip(QStringLiteral("Press this button to open the GUI in Dummy mode."));
    setDetailedText(searchReport);
}

void ConnectionDialog::keyPressEvent(QKeyEvent *event)
{
    // Matches the platform's cancel key, usually Escape; accepting the event here keeps it from
    // QMessageBox, which could otherwise end the box.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void ConnectionDialog::closeEvent(QCloseEvent *event)
{
    // An ignored close event leaves the box open when the window system asks it to close.
    event->ignore();
}

ConnectionChoice ConnectionDialog::ask(const QString &searchReport)
{
    for (;;) {
        ConnectionDialog box(searchReport);
        box.exec();
        // clickedButton() is null when exec() ended without a click, so neither comparison matches
        // and the loop goes on.
        if (box.clickedButton() == box.m_retry)
            return ConnectionChoice::Retry;
        if (box.clickedButton() == box.m_dummy)
            return ConnectionChoice::DummyMode;
        // Only the two buttons end the box; anything else brings it back,
        // unless the program is going away.
        if (QCoreApplication::closingDown())
            return ConnectionChoice::DummyMode;
    }
}
