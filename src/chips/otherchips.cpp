/*
 * Builds the descriptions of two chips: registers, bit fields with their option texts, the orders
 * of Read All and Write All, and the transport. The small list helpers at the top serve the
 * QP6470's field table, whose long lists are generated on demand rather than stored. No field here
 * has a mapping, so an option's position in its list is the field value, and moving an entry
 * changes what is written to the chip. Descriptors must spell register names exactly as
 * registerList gets them, or the field belongs to no register.
 */
#include "chipdata.h"

// The QP6470 PMBus controller on the board's I2C bus, and the QH9730
// H-bridge driver with its 16-bit SPI registers.
namespace chips {

namespace {

// At this scale an index times 255 over 255 is the index itself, so the field's texts count in
// whole amperes.
constexpr int kCurrentScaleDefault = 255;
constexpr int kDefaultDeviceAddress = 0x70; // "Float (0x70)", the selector's first choice
const QString kReservedCaption = QStringLiteral("Reserved");

// The sizes cover the values of 8, 16 and 4 bits. Lists of 256 entries also serve some 16-bit
// fields; a value above 255 there has no option text, though it can still be entered as a number.
constexpr int kByteEntries = 256;
constexpr int kWordEntries = 65536;
constexpr int kDelayEntries = 16;

OptionList fixed(std::initializer_list<QString> texts)
{
    return OptionList(texts);
}

// For a single status bit: 0 reads "No Fault" and 1 reads the text given.
OptionList noFault(const QString &fault)
{
    return fixed({QStringLiteral("No Fault"), fault});
}

// The same pattern for a mask bit, with 0 leaving the alert unmasked by its text.
OptionList noMask(const QString &mask)
{
    return fixed({QStringLiteral("No Mask"), mask});
}

// Counted in millivolts, so that every entry has its shortest decimal text:
// at most three decimals, no trailing zeros, and 1 written 1.0.
QString voltageText(int code)
{
    if (code <= 0)
        return QStringLiteral("0V");
    // Code 1 is 250 mV and each further code adds 5 mV. Code 151 is 250 + 150 * 5 = 1000 mV, shown
    // as "1.0V", and code 255 is 1520 mV, shown as "1.52V".
    const int mv = 250 + (code - 1) * 5;
    // The padding keeps the zeros after the point: 1005 mV leaves 5, which must become "005" to
    // read "1.005V". The loop stops at one digit, so a whole number of volts keeps its ".0".
    QString fraction = QString::number(mv % 1000).rightJustified(3, QLatin1Char('0'));
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return QString::number(mv / 1000) + QLatin1Char('.') + fraction + QLatin1Char('V');
}

QString currentText(int index, int scale)
{
    // Widened to 64 bits before the product, and rounded down by the division: index 128 at scale
    // 100 is 12800 / 255, shown as "50A". Below a scale of 255 neighbouring indexes share a text,
    // and looking one up gives the lowest: at scale 100, "1A" is index 3.
    return QString::number(qint64(index) * scale / 255) + QLatin1Char('A');
}

OptionList voltageList()
{
    return OptionList::generated(QStringLiteral("QP6470 voltage"), kByteEntries, &voltageText);
}

// The name carries the scale: each scale is a list of its own.
OptionList currentList(int scale)
{
    return OptionList::generated(QStringLiteral("QP6470 current, %1A scale").arg(scale),
                                 kByteEntries,
                                 [scale](int index) { return currentText(index, scale); });
}

OptionList wideCurrentList()
{
    // Has an entry for each 16-bit value, and the index is the number of amperes with no scale
    // applied.
    return OptionList::generated(QStringLiteral("QP6470 wide current"), kWordEntries,
                                 [](int index) { return QString::number(index) + 'A'; });
}

OptionList hexList(int bits)
{
    // Any width other than 16 gives the 256-entry list.
    return OptionList::generated(QStringLiteral("QP6470 %1-bit hex").arg(bits),
                                 bits == 16 ? kWordEntries : kByteEntries,
                                 [](int index) { return protocol::valueText(quint32(index)); });
}

OptionList delayList()
{
    return OptionList::generated(QStringLiteral("QP6470 delay"), kDelayEntries,
                                 [](int index) { return QString::number(index) + "ms"; });
}

OptionList slewList()
{
    // Eight texts for a 3-bit field, each rate double the one before.
    return fixed({"0.125mV/us", "0.25mV/us", "0.5mV/us", "1.0mV/us", "2.0mV/us", "4.0mV/us",
                  "8.0mV/us", "16.0mV/us"});
}

OptionList reservedList(int width)
{
    // Holds as many entries as the field has values, each with the same text, so whatever the chip
    // returns reads "R". Entering "R" finds the first entry and therefore means 0. The width given
    // has to agree with the descriptor's: [5:2] needs 4.
    return OptionList::generated(QStringLiteral("QP6470 reserved, %1 bits").arg(width), 1 << width,
                                 [](int) { return QStringLiteral("R"); });
}

// The order of the rows is the order fieldsOf returns them in, and so the view's order. Captions
// may repeat, even within a register, because the bits still tell the rows apart. As an example,
// 0x0097 in Vout_Command is code 151 of the voltage list, so "Set Vout" shows "1.0V".
QVector<Field> qp6470Fields()
{
    const QString reserved = kReservedCaption;
    // Lists used by several fields are made once here and copied into the rows.
    const OptionList voltage = voltageList();
    const OptionList hex8 = hexList(8);
    const OptionList available = fixed({"Available", "BUSY"});
    const OptionList switching = fixed({"Switching", "NOT Switching"});

    return {
        {"ON/OFF", "Operation[7:7]", fixed({"OFF", "ON"})},
        {reserved, "Operation[6:6]", reservedList(1)},
        {"Margin Operation", "Operation[5:2]", reservedList(4)},
        {reserved, "Operation[1:0]", reservedList(2)},
        {reserved, "ON_OFF_Config[7:5]", reservedList(3)},
        {"Enable & Operation", "ON_OFF_Config[4:4]", fixed({"Ignore", "Respond"})},
        {"Ignore Operation Command", "ON_OFF_Config[3:3]", fixed({"Ignore I2C", "Respond I2C"})},
        {"Ignore EN Pin", "ON_OFF_Config[2:2]", fixed({"Ignore EN", "Respond EN"})},
        {"EN Pin Polarity", "ON_OFF_Config[1:1]", fixed({"Active LOW", "Active HIGH"})},
        {"Operation Command Turn OFF", "ON_OFF_Config[0:0]", fixed({"R", "Immediate Turn OFF"})},
        {"Clear_Faults", "Clear_Faults[7:0]", fixed({"Clear"})},
        {"I2C PEC", "Capability[7:7]", fixed({"No PEC", "PEC"})},
        {"I2C Bus Speed", "Capability[6:5]", fixed({"N/A", "400kHz", "N/A", "N/A"})},
        {"I2C Alert Address", "Capability[4:4]", fixed({"N/A", "Alert Supported"})},
        {reserved, "Capability[3:0]", reservedList(4)},
        {"VID Mode", "Vout_Mode[7:0]", hex8},
        {"Set Vout", "Vout_Command[15:0]", voltage},
        {"Set Vout MAX", "Vout_Max[15:0]", voltage},
        {"Set Vout MIN", "Vout_Min[15:0]", voltage},
        {reserved, "TON_Delay[15:12]", reservedList(4)},
        {"TON Delay", "TON_Delay[11:8]", delayList()},
        {reserved, "TON_Delay[7:0]", reservedList(8)},
        {"Status BUSY", "STATUS_BYTE[7:7]", available},
        {"Status Switching", "STATUS_BYTE[6:6]", switching},
        {"Status VOUT_OV", "STATUS_BYTE[5:5]", noFault("Over-Voltage")},
        {"Status IOUT_OCP", "STATUS_BYTE[4:4]", noFault("Over-Current")},
        {"Status VIN_UV", "STATUS_BYTE[3:3]", noFault("Vin Under-Voltage")},
        {"Status OT", "STATUS_BYTE[2:2]", noFault("Over Temperature")},
        {"Status CML", "STATUS_BYTE[1:1]", noFault("Communication Fault")},
        {"Status Other", "STATUS_BYTE[0:0]", noFault("Unknown Fault")},
        {"Status VOUT", "STATUS_WORD[15:15]", noFault("VOUT Fault")},
        {"Status IOUT/POUT", "STATUS_WORD[14:14]", noFault("IOUT Fault")},
        {reserved, "STATUS_WORD[13:12]", reservedList(2)},
        {"Status POWER GOOD#", "STATUS_WORD[11:11]", noFault("PGOOD Fault")},
        {reserved, "STATUS_WORD[10:8]", reservedList(3)},
        {"Status BUSY", "STATUS_WORD[7:7]", available},
        {"Status Switching", "STATUS_WORD[6:6]", switching},
        {"Status VOUT_OV", "STATUS_WORD[5:5]", noFault("Over-Voltage")},
        {"Status IOUT_OC", "STATUS_WORD[4:4]", noFault("Over-Current")},
        {"Status VIN_UV", "STATUS_WORD[3:3]", noFault("Vin Under-Voltage")},
        {"Status OT", "STATUS_WORD[2:2]", noFault("Over Temperature")},
        {"Status CML", "STATUS_WORD[1:1]", noFault("Comm. Fault")},
        {"Status Other", "STATUS_WORD[0:0]", noFault("Unknown Fault")},
        {"VOUT_OV_Fault", "STATUS_VOUT[7:7]", noFault("Over-Voltage Fault")},
        {"VOUT_OV_Warning", "STATUS_VOUT[6:6]", noFault("Over-Voltage Warning")},
        {"VOUT_UV_Warning", "STATUS_VOUT[5:5]", noFault("Under-Voltage Warning")},
        {"VOUT_UV_Fault", "STATUS_VOUT[4:4]", noFault("Under-Voltage Fault")},
        {reserved, "STATUS_VOUT[3:0]", reservedList(4)},
        {"IOUT_OC_Fault", "STATUS_IOUT[7:7]", noFault("Over-Current Fault")},
        {reserved, "STATUS_IOUT[6:6]", reservedList(1)},
        {"IOUT_OC_Warning", "STATUS_IOUT[5:5]", noFault("Over-Current Warning")},
        {reserved, "STATUS_IOUT[4:0]", reservedList(5)},
        {"Invalid COMMAND", "STATUS_CML[7:7]", noFault("INVALID Command Fault")},
        {"Invalid DATA", "STATUS_CML[6:6]", noFault("INVALID DATA Fault")},
        {"PEC_FAULT", "STATUS_CML[5:5]", noFault("PEC Fault")},
        {reserved, "STATUS_CML[4:2]", reservedList(3)},
        {"Other Fault", "STATUS_CML[1:1]", noFault("UNKNOWN Communication Fault")},
        {reserved, "STATUS_CML[0:0]", reservedList(1)},
        {reserved, "STATUS_ALERT[7:3]", reservedList(5)},
        {"VMON Warning", "STATUS_ALERT[2:2]", noFault("VMON Warning")},
        {"VMON FAULT", "STATUS_ALERT[1:1]", noFault("VMON Fault")},
        {reserved, "STATUS_ALERT[0:0]", reservedList(1)},
        {"Read_VOUT", "Read_VOUT[15:0]", voltage},
        {"Read_IOUT", "Read_IOUT[15:0]", currentList(kCurrentScaleDefault)},
        {"MFR_ID", "MFR_ID[7:0]", hex8},
        {"MFR_MODEL", "MFR_MODEL[15:0]", hexList(16)},
        {"MFR_REVISION", "MFR_REVISION[7:0]", hex8},
        {"LOCK/RESET", "LOCK/Reset[0:0]", fixed({"LOCK", "RESET"})},
        {"DVID Slew Rate", "Vout_Slew_Rate[7:5]", slewList()},
        {reserved, "Vout_Slew_Rate[4:0]", reservedList(5)},
        {"Read_IMAX", "Read_IMAX[15:0]", wideCurrentList()},
        {"Mask Vout", "Mask_ALERT[7:7]", noMask("Mask VOUT Fault")},
        {"Mask Iout", "Mask_ALERT[6:6]", noMask("Mask IOUT Fault")},
        {"Mask OV Fault", "Mask_ALERT[5:5]", noMask("Mask Over-Voltage Fault")},
        {"Mask UV Fault", "Mask_ALERT[4:4]", noMask("Mask Under-Voltage Fault")},
        {"Mask OC Fault", "Mask_ALERT[3:3]", noMask("Mask Over-Current Fault")},
        {"Mast OT Fault", "Mask_ALERT[2:2]", noMask("Mask Over-Temperature Fault")},
        {"Mask CML Fault", "Mask_ALERT[1:1]", noMask("Mask CML Fault")},
        {"Mask VMON", "Mask_ALERT[0:0]", noMask("Mask VMON Fault")},
    };
}

} // namespace

// Gives a window the same kind of list on another scale; the field in the table above keeps the
// default of 255.
OptionList qp6470CurrentOptions(int scale)
{
    return currentList(scale);
}

Chip qp6470Chip()
{
    Chip c;
    c.name = QStringLiteral("QP6470");
    c.description = QStringLiteral("QP6470 PMBus buck controller");
    c.board = kMotorDriverBoard;
    // Four lists of 24 entries that belong together by position, so a register is added or removed
    // in all four at the same place. The ninth entries, for example, give 0x60, TON_Delay, "RW"
    // and 2 bytes.
    c.registers = registerList(
        {"0x01", "0x02", "0x03", "0x19", "0x20", "0x21", "0x24", "0xA4",
         "0x60", "0x78", "0x79", "0x7A", "0x7B", "0x7E", "0x80", "0x8B",
         "0x8C", "0x99", "0x9A", "0x9B", "0xD0", "0xD6", "0xDD", "0xF9"},
        {"Operation",    "ON_OFF_Config",  "Clear_Faults", "Capability", "Vout_Mode",
         "Vout_Command", "Vout_Max",       "Vout_Min",     "TON_Delay",  "STATUS_BYTE",
         "STATUS_WORD",  "STATUS_VOUT",    "STATUS_IOUT",  "STATUS_CML", "STATUS_ALERT",
         "Read_VOUT",    "Read_IOUT",      "MFR_ID",       "MFR_MODEL",  "MFR_REVISION",
         "LOCK/Reset",   "Vout_Slew_Rate", "Read_IMAX",    "Mask_ALERT"},
        {"RW", "RW", "W", "R", "R", "RW", "RW", "RW", "RW", "R",  "R", "R",
         "R",  "R",  "R", "R", "R", "R",  "R",  "R",  "RW", "RW", "R", "RW"},
        {1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 2, 1});
    c.fields = qp6470Fields();
    // Clear_Faults cannot be read and is passed over by Read All.
    for (int i = 0; i < c.registers.size(); ++i) {
        if (c.registers[i].readable())
            c.readAllOrder << i;
        if (c.registers[i].writable())
            c.writeAllOrder << i;
    }
    c.fileForm = FileForm::ThreeColumn;
    // The window drives no pin of the board: nothing goes out before the first access.
    c.transport = [](Connect *link) {
        return pmbusTransport(link, kDefaultDeviceAddress);
    };
    return c;
}

Chip qh9730Chip()
{
    using namespace protocol;
    // The pin numbers come from the board's table and not from constants here, so the start-up
    // commands and the transport follow that table.
    const Board &board = *findBoard(QStringLiteral("QH9730"));
    const int Slave_Select = board.pinNumber(PinRole::ChipSelect);
    const int Enable = board.pinNumber(PinRole::Enable);
    const int PWM = board.pinNumber(PinRole::Pwm);
    Chip c;
    c.name = QStringLiteral("QH9730");
    c.description = QStringLiteral("QH9730 H-bridge motor driver");
    // The same board kind as the QP6470's, though this chip is reached over SPI.
    c.board = kMotorDriverBoard;
    // The table is not in address order: CONFIG at 0x3F stands before STATUS_0 at 0x10. The read
    // and write orders below are positions in this table, not addresses.
    c.registers = registerList({"0x00", "0x3F", "0x10"}, {"CONTROL_0", "CONFIG", "STATUS_0"},
                               {"RW", "RW", "R"}, {2, 2, 2});
    // The settings of the window's selectors: option k is field value k.
    const QStringList deadTimes {"250 ns",  "500 ns", "750 ns",  "1 us",    "1.25 us", "1.5 us",
                                 "1.75 us", "2 us",   "2.25 us", "2.50 us", "2.75 us", "3 us",
                                 "3.25 us", "3.5 us", "3.75 us", "4 us"};
    // Rows with empty options have no texts, so they take numbers only. A CONFIG value of 0x9260
    // splits into 9 for L to H, "2.50 us", 2 for H to L, "750 ns", and 3 for Over Current, "1 V".
    // Bits without a row, such as CONFIG[2:0], keep their value when a field is inserted.
    c.fields = {
        {"Bridge (HS1 LS1 HS2 LS2)", "CONTROL_0[9:6]", {}},
        {"HS/LS Freewheel", "CONTROL_0[4:4]", {}},
        {"Active/Passive Freewheel", "CONTROL_0[3:3]", {}},
        {"Enable", "CONTROL_0[0:0]", {}},
        {"L to H Dead Time", "CONFIG[15:12]", deadTimes},
        {"H to L Dead Time", "CONFIG[11:8]", deadTimes},
        {"Over Current",
         "CONFIG[7:5]",
         {"0.25 V", "0.5 V", "0.75 V", "1 V", "1.25 V", "1.5 V", "1.75 V", "2 V"}},
        {"Bridge Config", "CONFIG[4:4]", {}},
        {"Fast Slew Rate", "CONFIG[3:3]", {}},
    };
    c.readAllOrder = {0, 1, 2};
    // STATUS_0, at position 2, is read-only and therefore left out.
    c.writeAllOrder = {0, 1};
    c.fileForm = FileForm::TwoColumn;
    // The order matters: the SPI settings come first, and the enable pin is made an output before
    // it is driven high. The PWM pin likewise becomes an output before it is prepared.
    c.startUp = {{spiConfig(SPI_CLOCK_DIV4, MSBFIRST, SPI_MODE0)},
                 {pinMode(Enable, OUTPUT)},
                 {drive(Enable, HIGH, Active_High)},
                 {pinMode(PWM, OUTPUT)},
                 {preparePwm(PWM)}};
    // The chip select is captured by value, since the lambda is called long after this function's
    // local variables are gone.
    c.transport = [Slave_Select](Connect *link) {
        return qh9730Transport(link, Slave_Select);
    };
    return c;
}

} // namespace chips
