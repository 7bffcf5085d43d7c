#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::clickInOrder(const QStringList &buttonTexts)
{
    m_clicks << buttonTexts;
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || m_clicks.isEmpty() || !modal->isVisible())
        return;
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return;
    // A box is answered on its second sighting, not its first: the timers a
    // test runs to look at the window while the box is up (at a shorter
    // interval) then get their turn inside the box's event loop, however
    // late the box came.
    if (m_sighted != box) {
        m_sighted = box;
        return;
    }
    Seen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.detailedText = box->detailedText();
    QAbstractButton *target = nullptr;
    for (QAbstractButton *b : box->buttons()) {
        seen.buttons << b->text();
        seen.toolTips << b->toolTip();
        if (b->text() == m_clicks.first())
            target = b;
    }
    if (!target)
        return;
    m_seen << seen;
    m_clicks.removeFirst();
    if (m_look)
        m_look();
    m_sighted.clear();
    target->click();
}
