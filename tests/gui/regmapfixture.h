#pragma once

#include "bitfieldeditor.h"
#include "registermap.h"
#include "spidevice.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class Connect;
class QTabWidget;
class QTableWidget;

// A small SPI chip: frames of an address byte (bit 7 the write flag) and a
// data byte; it answers a status byte and the addressed register as it is
// after the frame. Bits in a register's fixed mask ignore writes.
class FixtureChip : public sim::SpiDevice
{
public:
    static constexpr quint8 kStatus = 0x5a;

    QByteArray transfer(const QByteArray &out) override;

    quint8 reg(int address) const { return m_registers.value(address); }
    void setReg(int address, quint8 value) { m_registers[address] = value; }
    void fixBits(int address, quint8 mask) { m_fixed[address] = mask; }

private:
    QHash<int, quint8> m_registers;
    QHash<int, quint8> m_fixed;
};

// A window in the multi-table form: three register tables (CONF, SPD, DIAG)
// and two bit-field tables, read and written through a board's SPI frames on
// chip-select pin 10.
class RegMapFixture : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kChipSelect = 10;

    explicit RegMapFixture(Connect *link);

    QTabWidget *tabs = nullptr; // "Registers", "Fields"
    QTabWidget *fieldTabs = nullptr;
    QTableWidget *conf = nullptr;
    QTableWidget *spd = nullptr;
    QTableWidget *diag = nullptr;
    QTableWidget *fieldsA = nullptr;
    QTableWidget *fieldsB = nullptr;
    RegisterMap *registers = nullptr;
    BitFieldEditor *fields = nullptr;
    // What the read-all hook saw, in order.
    QStringList afterwards;

    // The gain options and their codes (a few of a gain table).
    static const QStringList kGains;
    static const QVector<quint32> kGainCodes;

private:
    std::optional<quint32> SPI_Read(const RegisterMap::Access &access);
    bool SPI_Write(const RegisterMap::Access &access);
    std::optional<quint32> frame(int addressByte, int data);

    Connect *m_link;
};

// A window in the single-table form: one register table built from a list
// with access rights (one two-byte register), one bit-field table of three
// columns, and a transport of plain functions over a register array.
class SingleTableFixture : public QMainWindow
{
    Q_OBJECT
public:
    SingleTableFixture();

    QTableWidget *tableWidget = nullptr;
    QTableWidget *tableWidget_2 = nullptr;
    RegisterMap *registers = nullptr;
    BitFieldEditor *fields = nullptr;

    // The chip: values by address; bits in fixed ignore writes.
    QHash<quint32, quint32> chip;
    QHash<quint32, quint32> fixed;
    // Every access in order: "R 0x1", "W 0x1 0x3f", "hook CMD 1".
    QStringList log;
};
