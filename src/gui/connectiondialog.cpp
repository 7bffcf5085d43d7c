/*
 * Words and shows the question a user gets when a link has no board. ask builds a box from the
 * search report, and textFor picks the message: the USB text, or one naming the network addresses
 * tried. The raw report stays available as the box's detailed text. The key and close handlers
 * swallow attempts to dismiss the box, and ask shows a new one if exec still returns without a
 * choice.
 */
#include "connectiondialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {

const QString kUsbText = QStringLiteral("Please make sure device is connected and USB drivers are "
                                        "installed properly.\n Check if the StandAlone Switch is "
                                        "on GUI Mode.");

} // namespace

QString ConnectionDialog::textFor(const QString &searchReport)
{
    // The report's port lines read "  NAME (description): outcome"; a board
    // on the network is named by its address, tcp://HOST:PORT.
    const QString indent = QStringLiteral("  ");
    QStringList network;
    bool otherPorts = false;
    for (const QString &line : searchReport.split(QLatin1Char('\n'))) {
        if (!line.startsWith(indent))
            continue;
        const QString entry = line.mid(indent.size());
        const int colon = entry.indexOf(QLatin1String(": "));
        // An indented line without an outcome counts as another port too, which is enough to
        // select the USB text.
        if (!entry.startsWith(QLatin1String("tcp://")) || colon < 0) {
            otherPorts = true;
            continue;
        }
        QString address = entry.section(QLatin1Char(' '), 0, 0);
        if (address.endsWith(QLatin1Char(':')))
            address.chop(1);
        QString outcome = entry.mid(colon + 2);
        if (outcome.startsWith(QLatin1String("lost: ")))
            outcome = outcome.mid(6);
        network << QStringLiteral("%1: %2").arg(address, outcome);
    }
    // Serial ports among those tried: the drivers may be what is missing.
    if (network.isEmpty() || otherPorts)
        return kUsbText;
    const QString addresses = network.join(QLatin1Char('\n'));
    if (searchReport.startsWith(QLatin1String("Board lost:")))
        return QStringLiteral("The board on the network was lost:\n%1\nCheck that ser2net still "
                              "runs at that address and the board is plugged in there.")
            .arg(addresses);
    return QStringLiteral("No board answered on the network:\n%1\nCheck the address, that "
                          "ser2net runs there and serves the board, and that the StandAlone "
                          "Switch is on GUI Mode.")
        .arg(addresses);
}

ConnectionDialog::ConnectionDialog(const QString &searchReport, QWidget *parent)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Connection Error......"),
                  textFor(searchReport), QMessageBox::NoButton, parent)
{
    // Qt honours the removal of the close button only together with CustomizeWindowHint.
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
                   & ~Qt::WindowCloseButtonHint);
    // Neither button has a reject role, so QMessageBox finds no escape button among them.
    m_retry = addButton(QStringLiteral("Retry"), QMessageBox::ActionRole);
    m_retry->setToolTip(QStringLiteral("Press this button to rescan for COM ports.\n"));
    m_dummy = addButton(QStringLiteral("Dummy Mode"), QMessageBox::ActionRole);
    m_dummy->setToolTip(QStringLiteral("Press this button to open the GUI in Dummy mode."));
    setDetailedText(searchReport);
}

void ConnectionDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void ConnectionDialog::closeEvent(QCloseEvent *event)
{
    // The base class is not called, so an ignored event leaves the box open.
    event->ignore();
}

ConnectionChoice ConnectionDialog::ask(const QString &searchReport)
{
    for (;;) {
        // Each round has its own box, so the button pointers compared below are valid only within
        // that round.
        ConnectionDialog box(searchReport);
        box.exec();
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
