#pragma once

#include "devicewindow.h"
#include "ui_Orrin_2Hz.h"

#include <QVector>

#include <optional>

namespace orrin_2hz {

// The register file's address column: its header word, the 24 registers the
// tool copies (MRCONF0-12, MRSPCT0-10), then the DIAGS addresses of the EVB
// windows' files, which the tool never uses.
inline constexpr const char *Address[] = {
    "Address", "0x00", "0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07", "0x08", "0x09",
    "0x0A",    "0x0B", "0x0C", "0x10", "0x11", "0x12", "0x13", "0x14", "0x15", "0x16", "0x17",
    "0x18",    "0x19", "0x1A", "0x20", "0x30", "0x31", "0x32", "0x33", "0x34", "0x35",
};
inline constexpr int kRegisterCount = 24;

} // namespace orrin_2hz

// The QM5360 register/EEPROM/flash tool: copies the 24 configuration
// registers between the board and a register file, and verifies each write.
class Orrin_2Hz_top : public DeviceWindow, public orrin_2hz::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit Orrin_2Hz_top(QWidget *parent = nullptr);

public Q_SLOTS:
    void Read_Registers();
    void Write_Registers();

protected:
    void Signal_Connections() override;
    void startUp() override { Device_Init(); }
    void closeFirstSteps() override;

private:
    // Nothing to set up: the board does the register access itself.
    void Device_Init() { }
    // Sends "R" and reads the 24 values; nothing when a line is missing or unreadable.
    std::optional<QVector<quint32>> readAll(const QString &action);
};
