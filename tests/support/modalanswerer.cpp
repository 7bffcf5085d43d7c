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
    target->click();
}
