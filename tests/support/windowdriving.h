#pragma once

#include "stdoutcapture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QRegularExpression>
#include <QStringList>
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
