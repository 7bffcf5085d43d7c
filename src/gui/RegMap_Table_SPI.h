#pragma once

#include <QObject>
#include <QPushButton>
#include <QString>

#include <functional>

class QTableWidget;

// The button factory of the register tables: a push button in a table cell
// whose object name is its row number. The handler finds its row from that
// name and its table as the button's parent's parent (a cell widget sits in
// the table's viewport, whose parent is the table).
class RegMap : public QObject
{
    Q_OBJECT
public:
    explicit RegMap(QObject *parent = nullptr);

    // Caption BTNtype, placed as the cell widget at (row, column), clicked()
    // connected to the receiver's slot, which reads sender() to find its row.
    template<typename Receiver>
    static QPushButton *Create_Button(QTableWidget *table, int row, int column,
                                      const QString &BTNtype, Receiver *receiver,
                                      void (Receiver::*FCN_Name)())
    {
        QPushButton *button = makeButton(table, row, column, BTNtype);
        QObject::connect(button, &QPushButton::clicked, receiver, FCN_Name);
        return button;
    }

    // The same with a handler that is handed the pressed button.
    static QPushButton *Create_Button(QTableWidget *table, int row, int column,
                                      const QString &BTNtype, QObject *context,
                                      std::function<void(QPushButton *button)> FCN_Name);

    // The row a button stands for; -1 when its name is not a row number.
    static int buttonRow(const QObject *button);
    // The table a cell button sits in, or nullptr.
    static QTableWidget *buttonTable(const QObject *button);

private:
    static QPushButton *makeButton(QTableWidget *table, int row, int column,
                                   const QString &caption);
};
