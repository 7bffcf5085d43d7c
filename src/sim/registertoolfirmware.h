#pragma once

#include "commandreader.h"
#include "firmware.h"

#include <QVector>

namespace sim {

// The board behind the QM5360 register/EEPROM/flash tool: it answers "A" like
// the interface board, and otherwise only reads ("R") and writes ("W") its
// 24 registers as a block; "G" comes when the tool's window closes.
class RegisterToolFirmware : public Firmware
{
public:
    static constexpr int kRegisterCount = 24;

    RegisterToolFirmware();

    void receive(char byte) override;

    QVector<quint32> registers() const;
    void setRegisters(const QVector<quint32> &values); // the first kRegisterCount count
    int closeCount() const; // how many "G" arrived

private:
    CommandReader m_reader;
    QVector<quint32> m_registers;
    int m_closeCount = 0;
};

} // namespace sim
