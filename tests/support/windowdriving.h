#pragma once

#include "stdoutcapture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>

// Picks an item from a list's popup, as the user does; this also works for
// the item already shown.
inline void choose(QComboBox *list, int index)
{
    list->showPopup();
    QAbstractItemView *view = list->view();
    view->setCurrentIndex(view->model()->index(index, list->modelColumn()));
    QTest::keyClick(view, Qt::Key_Return);
}

// Clicks a check box with the mouse on its indicator, as the user does. A
// disabled box takes no click, and the box changes its state the way a
// user's click changes it, which QAbstractButton::click() does not (a state
// set inside the box's own stateChanged is published differently).
inline void clickBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator
        = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Types into an entry and presses Return, as the user does; an empty text
// clears the entry.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Shows the window, makes it the active one and puts the focus into one of
// its fields, as the user clicking into it; false when either does not come.
inline bool focusInActiveWindow(QWidget *window, QWidget *field)
{
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    field->setFocus();
    return QTest::qWaitFor([field] { return field->hasFocus(); });
}

// A cell's text; empty where the cell has no item.
inline QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

inline QStringList itemTexts(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// What the window wrote to the console, without the test framework's log
// lines (the link's and the board's diagnostics go there too).
inline QString console(StdoutCapture &capture)
{
    static const QRegularExpression logLine(QStringLiteral("^Q[A-Z]+ +: .*\n"),
                                            QRegularExpression::MultilineOption);
    return capture.finish().remove(logLine);
}
