/*
 * Gives a register-map test its window, link and simulated chip in one object, so that a test can
 * preset registers, act on the tables and compare the board's log.
 */
#pragma once

#include "Serial_Connect.h"
#include "bench.h"
#include "regmapfixture.h"

#include <QTableWidget>

#include <memory>

// The multi-table fixture window on a verified virtual board whose SPI chip
// is a FixtureChip; the board's log starts empty.
struct RegMapRig
{
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    std::shared_ptr<FixtureChip> chip = std::make_shared<FixtureChip>();
    // Members are destroyed in reverse order, so the window goes before the link it points to.
    std::unique_ptr<Connect> link;
    std::unique_ptr<RegMapFixture> w;

    RegMapRig()
    {
        board->firmware<sim::InterfaceFirmware>()->attachSpiDevice(RegMapFixture::kChipSelect,
                                                                   chip);
        link = std::make_unique<Connect>(kMotorDriverBoard);
        // Connecting has already sent bytes to the board; kept, they would lead every command list
        // a test compares.
        board->clearLog();
        w = std::make_unique<RegMapFixture>(link.get());
    }

    static QString data(QTableWidget *table, int row)
    {
        const QTableWidgetItem *item = table->item(row, RegisterMap::kDataColumn);
        return item ? item->text() : QString();
    }
    static void type(QTableWidget *table, int row, const QString &text)
    {
        table->item(row, RegisterMap::kDataColumn)->setText(text);
    }
};
