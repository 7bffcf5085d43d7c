#pragma once

#include "linkenvironment.h"

#include <QMessageBox>

class QPushButton;

// The box a link shows when no board answered or the board was lost: Retry
// or Dummy Mode, and nothing else ends it.
class ConnectionDialog : public QMessageBox
{
    Q_OBJECT
public:
    explicit ConnectionDialog(const QString &searchReport, QWidget *parent = nullptr);

    QPushButton *retryButton() const { return m_retry; }
    QPushButton *dummyButton() const { return m_dummy; }

    // The box's text: a board on the network is spoken of by its address and
    // what became of the connection (refused, no answer, closed), a serial
    // port in the words of USB drivers.
    static QString textFor(const QString &searchReport);

    // Shows the box modally and returns the user's choice.
    static ConnectionChoice ask(const QString &searchReport);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *m_retry;
    QPushButton *m_dummy;
};
