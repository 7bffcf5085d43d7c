#pragma once

#include "bench.h"
#include "bitfieldeditor.h"
#include "qm5360model.h"
#include "top_QM5360.h"
#include "windowdriving.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Revision = QM5360_top::BoardRevision;
Q_DECLARE_METATYPE(QM5360_top::BoardRevision)

// A QM5360 window of either revision on a verified board on ttyACM0 whose
// chip select 10 carries the QM5360 chip model, wired to that revision's
// pins. A rig made with `withChip` false leaves the SPI bus empty, for a
// chip of the test's own or for a board that only measures the FG period.
struct Rig
{
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    std::shared_ptr<sim::Qm5360Model> chip;
    QPointer<QM5360_top> w;

    explicit Rig(Revision revision = Revision::V2_0, bool withChip = true)
    {
        if (withChip)
            chip = sim::Qm5360Model::install(*firmware(),
                                             revision == Revision::V1_0
                                                 ? sim::Qm5360Model::kBoardV1
                                                 : sim::Qm5360Model::kBoardV2);
        w = new QM5360_top(revision);
    }
    ~Rig() { delete w.data(); }

    sim::InterfaceFirmware *firmware() const { return board->firmware<sim::InterfaceFirmware>(); }
    BitFieldEditor *fields() const { return w->fields(); }
    QTableWidget *mrconf() const { return w->tableWidget; }
    QTableWidget *mrspct() const { return w->tableWidget_2; }
    QTableWidget *diags() const { return w->tableWidget_3; }

    static QString data(QTableWidget *table, int row) { return cellText(table, row, 2); }
    static void type(QTableWidget *table, int row, const QString &text)
    {
        table->item(row, 2)->setText(text);
    }
    // The texts of a bit strip, or of one column of a bit table.
    static QString cells(const BitStrip *strip) { return strip->text(); }
    static QString cells(QTableWidget *table)
    {
        QString digits;
        const bool row = table->rowCount() == 1;
        const int count = row ? table->columnCount() : table->rowCount();
        for (int i = 0; i < count; ++i)
            digits += cellText(table, row ? 0 : i, row ? i : 0);
        return digits;
    }
};
