/*
 * Makes the push buttons that sit in register table cells and, given such a button, recovers its
 * row and table. The row is fixed when the button is made, so rows inserted or removed above it
 * later are not followed.
 */
#include "RegMap_Table_SPI.h"

#include <QTableWidget>

RegMap::RegMap(QObject *parent) : QObject(parent) { }

QPushButton *RegMap::makeButton(QTableWidget *table, int row, int column, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(QString::number(row));
    table->setCellWidget(row, column, button);
    return button;
}

QPushButton *RegMap::Create_Button(QTableWidget *table, int row, int column, const QString &BTNtype,
                                   QObject *context,
                                   std::function<void(QPushButton *button)> FCN_Name)
{
    QPushButton *button = makeButton(table, row, column, BTNtype);
    QObject::connect(button, &QPushButton::clicked, context,
                     [button, handler = std::move(FCN_Name)] { handler(button); });
    return button;
}

int RegMap::buttonRow(const QObject *button)
{
    bool ok = false;
    // A null button leaves ok false and ends at -1; a name like "-3" parses but fails the range
    // test.
    const int row = button ? button->objectName().toInt(&ok, 10) : -1;
    return ok && row >= 0 ? row : -1;
}

QTableWidget *RegMap::buttonTable(const QObject *button)
{
    if (!button || !button->parent())
        return nullptr;
    return qobject_cast<QTableWidget *>(button->parent()->parent());
}
