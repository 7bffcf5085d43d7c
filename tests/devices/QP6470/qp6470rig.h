/*
 * Sets up a QP6470 window against simulated hardware and gives tests short ways to its tables,
 * buttons and messages. The board and the chip model are in place before the window is made, and
 * the log is emptied after it, so a test sees just the traffic it causes. The two command builders
 * spell out the bytes to compare with that log.
 */
#pragma once

#include "bench.h"
#include "bitfieldeditor.h"
#include "qp6470model.h"
#include "top_QP6470.h"
#include "windowdriving.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <memory>

using Chip = sim::Qp6470Model;

// A QP6470 window on a verified board on ttyACM0 whose I2C bus carries the
// QP6470 chip model at 0x70 (none when `withChip` is false).
struct Rig
{
    // Declared before the board, whose initialiser uses it.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    std::shared_ptr<Chip> chip;
    // The window deletes itself when closed; the pointer then turns null and the destructor's
    // delete does nothing.
    QPointer<QP6470_top> w;

    explicit Rig(bool withChip = true)
    {
        if (withChip)
            chip = Chip::install(*board->firmware<sim::InterfaceFirmware>());
        w = new QP6470_top;
        board->clearLog();
    }
    ~Rig() { delete w.data(); }

    BitFieldEditor *fields() const { return w->fields(); }
    QTableWidget *registers() const { return w->tableWidget; }
    QTableWidget *view() const { return w->tableWidget_3; }
    QTableWidget *freeRow() const { return w->tableWidget_4; }
    // fieldRow counts rows of view(), not of the register table.
    QComboBox *combo(int fieldRow) const { return fields()->comboBox(view(), fieldRow); }
    QString shown(int fieldRow) const { return combo(fieldRow)->currentText(); }
    QString message() const { return w->statusBar()->currentMessage(); }

    QPushButton *readButton(int row) const { return w->registers()->readButton(registers(), row); }
    QPushButton *writeButton(int row) const
    {
        return w->registers()->writeButton(registers(), row);
    }

    QString data(int row) const { return cellText(registers(), row, 2); }
    void type(int row, const QString &text) const { registers()->item(row, 2)->setText(text); }
    void typeFree(int column, const QString &text) const
    {
        freeRow()->item(0, column)->setText(text);
    }
    // The texts of a bit strip.
    static QString cells(const BitStrip *strip) { return strip->text(); }
    QString registerBits(int fieldRow) const
    {
        return cells(fields()->registerBits(view(), fieldRow));
    }
};

// A read and a write as the window sends them, field by field.
inline QByteArray readCommand(int command, int bytes, int address = 0x70)
{
    // The numbers go out in decimal: a read of 0x99 is R112, 153 and 1.
    return QStringLiteral("R%1\n%2\n%3\n").arg(address).arg(command).arg(bytes).toLatin1();
}

// Low byte first: 0x1a2 is sent as 162 and 1, and a one-byte register gets no second number.
inline QByteArray writeCommand(int command, int bytes, int value, int address = 0x70)
{
    QByteArray text = QStringLiteral("W%1\n%2\n%3\n%4\n")
                          .arg(address)
                          .arg(command)
                          .arg(bytes)
                          .arg(value & 0xff)
                          .toLatin1();
    if (bytes == 2)
        text += QByteArray::number(value >> 8) + '\n';
    return text;
}
