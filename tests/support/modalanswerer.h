#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

// Answers modal boxes as they appear: finds the active modal widget and
// clicks the button with the given text, at its second look at the box.
// Records what each box said.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject *parent = nullptr);

    // Buttons to click, in order, one per box that appears.
    void clickInOrder(const QStringList &buttonTexts);
    // Runs for each box answered, just before its button is clicked: what
    // the program did before it showed the box can be looked at here.
    void beforeEachClick(std::function<void()> look) { m_look = std::move(look); }

    struct Seen
    {
        QString title;
        QString text;
        QString detailedText;
        QStringList buttons;
        QStringList toolTips;
    };
    const QList<Seen> &seen() const { return m_seen; }
    int pending() const { return m_clicks.size(); }

private:
    void poll();

    QTimer m_timer;
    QPointer<QWidget> m_sighted;
    QStringList m_clicks;
    QList<Seen> m_seen;
    std::function<void()> m_look;
};
