/*
 * Describes two stepper motor drivers as data, from one shared builder. stepperChip sets up what
 * they have in common: pins from the board table, the orders for reading and writing all, the
 * start-up steps and the function that makes the transport. qs8610Chip and qs8620Chip each pass in
 * their register table and then add their fields to the record they get back. stepperTransport
 * comes into play later, when the stored function is called with a link, and it decides for each
 * write whether the register's address can be sent.
 */
#include "chipdata.h"

// The two stepper drivers: 8-bit registers over SPI, written at the address
// times 16, which the board must carry in its one address byte.
namespace chips {

namespace {

constexpr quint32 kWriteAddressFactor = 16;
constexpr quint32 kAddressByteMax = 0xFF;

// The text equals the option's position, so the micro-step position reads as the plain number from
// the register, 0 to 63.
QStringList numbers(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QString::number(i);
    return texts;
}

// Code 0 is shown as a bare 0 without a unit. From code 1 on each step adds 0.04 ms, up to 10.2 ms
// for code 255.
QString stallTimeout(int code)
{
    if (code == 0)
        return QStringLiteral("0");
    return optionNumber(0.04 * code) + QStringLiteral("ms");
}

// The divisor makes this a floating-point division, so fractions are kept: code 16 gives about
// 1.93.
QString bemfCode(int code)
{
    return optionNumber(code / 8.3) + QStringLiteral("mV");
}

QString dutyCycle(int code)
{
    return QString::number(code * 31 / 100) + QLatin1Char('%');
}

// Used for the QS8620; the QS8610 has a typed list instead, as its steps change from 0.125 V to
// 0.25 V on the way. Here code 1 is 0.48 V and code 14 is 6.72 V.
QString stallThreshold(int code)
{
    if (code == 0)
        return QStringLiteral("Disable");
    return optionNumber(0.48 * code) + QLatin1Char('V');
}

std::unique_ptr<Transport> stepperTransport(Connect *link, int chipSelect)
{
    Spi8Wiring wiring;
    wiring.chipSelect = chipSelect;
    // The board would send only the low byte of a larger address field, and
    // the chip would write that register instead.
    wiring.writeAddress = [](const Register &reg, QString *why) -> std::optional<quint32> {
        // Addresses up to 0x0F pass, as 15 x 16 is 240. CR4A of the QS8620 lies at 0x14, and 20 x
        // 16 is 320, so a write to it is refused here although the table marks it RW. On a refusal
        // the reason goes into why, which must point to a string.
        const quint32 address = reg.address * kWriteAddressFactor;
        if (address <= kAddressByteMax)
            return address;
        *why = QStringLiteral("%1 is not written: its write address %2 x 16 = %3 does not fit "
                              "the byte the interface board sends, which would write another "
                              "register with this value.")
                   .arg(reg.name, protocol::valueText(reg.address))
                   .arg(address);
        return std::nullopt;
    };
    // The read-back runs whatever the write's reply was: the frame went out.
    wiring.writeNeedsReply = false;
    return spi8Transport(link, wiring);
}

// Leaves the fields empty for the caller to fill. The name is also the key for findBoard, whose
// result is dereferenced at once, so a board of that name must exist. rhbBeforeSecondNxt changes
// nothing but the order of the last two start-up steps.
Chip stepperChip(const QString &name, const QString &description,
                 const QVector<Register> &registers, bool rhbBeforeSecondNxt)
{
    using namespace protocol;
    const Board &board = *findBoard(name);
    const int DIR = board.pinNumber(PinRole::Direction);
    const int NXT = board.pinNumber(PinRole::Step);
    const int RHB = board.pinNumber(PinRole::RunHold);
    const int chipSelect = board.pinNumber(PinRole::ChipSelect);
    Chip c;
    c.name = name;
    c.description = description;
    c.board = kMotorDriverBoard;
    c.registers = registers;
    // Read All and Write All go through the table in order; the status
    // registers are not written.
    for (int i = 0; i < c.registers.size(); ++i) {
        // The orders hold indexes into the register table, not addresses, so moving a row in the
        // table also moves its turn: CR4A of the QS8620 is read eighth, between CR7 and SR1.
        c.readAllOrder << i;
        if (c.registers[i].writable())
            c.writeAllOrder << i;
    }
    c.fileForm = FileForm::ThreeColumn;
    // The SPI settings come first and go out field by field, the other steps whole. NXT is made an
    // output before preparePwm, and once more in the steps appended below.
    c.startUp = {{spiConfig(SPI_CLOCK_DIV128, MSBFIRST, SPI_MODE0), true},
                 {pinMode(chipSelect, OUTPUT)},
                 {pinMode(NXT, OUTPUT)},
                 {preparePwm(NXT)},
                 {pinMode(DIR, OUTPUT)}};
    // Both branches append the same two steps and so set the same pin modes; the order is what
    // differs. The QS8620 takes the first branch, the QS8610 the second.
    if (rhbBeforeSecondNxt)
        c.startUp << StartStep {pinMode(RHB, OUTPUT)} << StartStep {pinMode(NXT, OUTPUT)};
    else
        c.startUp << StartStep {pinMode(NXT, OUTPUT)} << StartStep {pinMode(RHB, OUTPUT)};
    // The pin number is captured by value, because the function is kept in the record and called
    // after this one has returned, when the local variable is gone.
    c.transport = [chipSelect](Connect *link) {
        return stepperTransport(link, chipSelect);
    };
    return c;
}

} // namespace

// The three register lists are matched by position, 11 entries each: four control registers marked
// RW, then seven status registers marked R. The access marks decide which registers enter the
// order for Write All.
Chip qs8610Chip()
{
    Chip c = stepperChip(
        QStringLiteral("QS8610"), QStringLiteral("QS8610 stepper driver"),
        registerList({"0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07", "0x08", "0x09",
                      "0x0A", "0x0B"},
                     {"CR1", "CR2", "CR3", "CR4", "SR1", "SR2", "SR3", "SR4", "SR5", "SR6", "SR7"},
                     {"RW", "RW", "RW", "RW", "R", "R", "R", "R", "R", "R", "R"}),
        false);
    const QStringList evenOdd {"Even", "Odd"};
    const QStringList activeLowHigh {"Active LOW", "Active HIGH"};
    const QStringList bottomTop {"Bottom", "Top"};
    const QStringList positiveNegative {"Positive", "Negative"};
    const OptionList duty
        = OptionList::generated(QStringLiteral("QS8610 duty cycle"), 32, dutyCycle);
    // Makes the two options of a one-bit flag, "No Fault" for 0 and the given text for 1.
    const auto fault = [](const QString &detected) {
        return QStringList {"No Fault", detected};
    };
    // An option's position is its code, so placeholders must stay: the first N/A in Step Mode
    // keeps Full Step 1 at code 5. The hold currents begin with 0mA and so lie one code later than
    // the run currents: code 4 is 87mA for hold but 100mA for run, and the two lists cannot be
    // shared. A list may be shorter than its field allows; codes 12 to 15 of both currents have no
    // text.
    c.fields = {
        {"Direction Control Polarity", "CR1[7:7]", {"Forward", "Reverse"}},
        {"RHB Pin Polarity", "CR1[6:6]", {"HIGH", "LOW"}},
        {"Next Step Generator", "CR1[5:5]", {"Reset", "Next Step"}},
        {"X-Y H-briges Enable", "CR1[4:4]", {"Disable", "Enable"}},
        {"Stall Detection Threshold",
         "CR1[3:0]",
         {"Disable", "0.125V", "0.250V", "0.375V", "0.50V", "0.625V", "0.75V", "1.0V", "1.25V",
          "1.5V", "1.75V", "2.0V", "2.25V", "2.50V", "2.75V", "3.0V"}},
        {"Hold Mode IMax",
         "CR2[7:4]",
         {"0mA", "15mA", "27mA", "48mA", "87mA", "100mA", "115mA", "132mA", "152mA", "174mA",
          "200mA", "230mA"}},
        {"Run Mode IMax",
         "CR2[3:0]",
         {"15mA", "27mA", "48mA", "87mA", "100mA", "115mA", "132mA", "152mA", "174mA", "200mA",
          "230mA", "300mA"}},
        {"DiagEN", "CR3[6:6]", {"Disable", "Enable"}},
        {"Voltage Slope*", "CR3[5:4]", {"130ns/110ns", "180ns/150ns", "270ns/230ns"}},
        {"Mode", "CR3[3:3]", {"Active Mode", "Sleep Mode"}},
        {"Step Mode",
         "CR3[2:0]",
         {"1/16 Step", "1/8 Step", "1/4 Step", "1/2 Step", "N/A", "Full Step 1", "N/A",
          "Full Step 2"}},
        {"Stall Timeout", "CR4[7:0]",
         OptionList::generated(QStringLiteral("QS8610 stall timeout"), 256, stallTimeout)},
        {"Parity for SR1", "SR1[7:7]", evenOdd},
        {"SPI Communication Fault", "SR1[6:6]", {"No Error", "SPI Error"}},
        {"Over Current Fault", "SR1[5:5]", fault("Over Current Fault")},
        {"OPEN Coil Fault", "SR1[4:4]", fault("Open Coil Detected")},
        {"Over Temp. Fault", "SR1[3:3]", fault("Thermal Shutdown")},
        {"Over Temp. Warning", "SR1[2:2]", {"No Warning", "Thermal Warning"}},
        {"Rotor Lock Fault", "SR1[1:1]", fault("Stall Detected")},
        {"Reset Flag", "SR1[0:0]", fault("RESET Occured")},
        {"Parity for SR2", "SR2[7:7]", evenOdd},
        {"RHB Pin Logic", "SR2[6:6]", activeLowHigh},
        {"Micro-step Position (Coil y/x)", "SR2[5:0]", numbers(64)},
        {"Parity for SR3", "SR3[7:7]", evenOdd},
        {"DIR Pin Logic", "SR3[6:6]", activeLowHigh},
        {"Previous BEMF Expected Polarity", "SR3[5:5]", {"YES", "NO"}},
        {"BEMF Code*", "SR3[4:0]",
         OptionList::generated(QStringLiteral("QS8610 BEMF code"), 32, bemfCode)},
        {"Parity for SR4", "SR4[7:7]", evenOdd},
        {"Coil X PWM Regulation", "SR4[6:6]", bottomTop},
        {"Coil X PWM Polarity", "SR4[5:5]", positiveNegative},
        {"Coil X PWM DutyCycle", "SR4[4:0]", duty},
        {"Parity for SR5", "SR5[7:7]", evenOdd},
        {"Coil Y PWM Regulation", "SR5[6:6]", bottomTop},
        {"Coil Y PWM Polarity", "SR5[5:5]", positiveNegative},
        {"Coil Y PWM DutyCycle", "SR5[4:0]", duty},
        {"Parity for SR6", "SR6[7:7]", evenOdd},
        {"Coil X OPEN", "SR6[6:6]", fault("Coil X OPEN Detected")},
        {"XP to GND SHORT", "SR6[3:3]", fault("XP to GND SHORT Detected")},
        {"XN to GND SHORT", "SR6[2:2]", fault("XN to GND SHORT Detected")},
        {"XP to VCC SHORT", "SR6[1:1]", fault("XP to VCC SHORT Detected")},
        {"XN to VCC SHORT", "SR6[0:0]", fault("XN to VCC SHORT Detected")},
        {"Parity for SR7", "SR7[7:7]", evenOdd},
        {"Coil Y OPEN", "SR7[6:6]", fault("Coil Y OPEN Detected")},
        {"YP to GND SHORT", "SR7[3:3]", fault("YP to GND SHORT Detected")},
        {"YN to GND SHORT", "SR7[2:2]", fault("YN to GND SHORT Detected")},
        {"YP to VCC SHORT", "SR7[1:1]", fault("YP to VCC SHORT Detected")},
        {"YN to VCC SHORT", "SR7[0:0]", fault("YN to VCC SHORT Detected")},
    };
    return c;
}

// Has 18 registers, 8 of them RW. The table is not sorted by address: CR4A at 0x14 stands with the
// control registers, and SR7A and SR8A at 0x1E and 0x1F close the list. A new register needs an
// entry at the same place in all three lists.
Chip qs8620Chip()
{
    Chip c = stepperChip(
        QStringLiteral("QS8620"), QStringLiteral("QS8620 stepper driver"),
        registerList({"0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07", "0x14", "0x08",
                      "0x09", "0x0A", "0x0B", "0xC", "0x0D", "0x0E", "0x0F", "0x1E", "0x1F"},
                     {"CR1", "CR2", "CR3", "CR4", "CR5", "CR6", "CR7", "CR4A", "SR1", "SR2", "SR3",
                      "SR4", "SR5", "SR6", "SR7", "SR8", "SR7A", "SR8A"},
                     {"RW", "RW", "RW", "RW", "RW", "RW", "RW", "RW", "R", "R", "R", "R", "R", "R",
                      "R", "R", "R", "R"}),
        true);
    // "Disable" and 14 thresholds; code 15 has no option.
    QStringList thresholds;
    for (int code = 0; code < 15; ++code)
        thresholds << stallThreshold(code);
    // This assignment replaces the whole list, so it must come before the loop that appends the
    // captions.
    c.fields = {
        {"Direction Control Polarity", "CR1[7:7]", {"Forward", "Reverse"}},
        {"RHB Pin Polarity", "CR1[6:6]", {"Active HIGH", "Active LOW"}},
        {"Next Step Generator", "CR1[5:5]", {"Reset", "Next Step"}},
        {"X-Y H-briges Enable", "CR1[4:4]", {"Disable", "Enable"}},
        {"Stall Detection Threshold", "CR1[3:0]", thresholds},
    };
    // The other registers' fields are listed by caption only.
    for (const char *caption : {
             "Hold Mode IMax",
             "Run Mode IMax",
             "Enhanced BEMF Activation",
             "DiagEN",
             "Voltage Slope for EMC",
             "Mode",
             "Step Mode",
             "Speed Threshold",
             "Stall Timeout",
             "Under-Voltage UV1 Threshold",
             "Under-Voltage UV2 Threshold",
             "Address Selection",
             "BEMF Gain",
             "BEMF Result Interrupt",
             "Under-Voltage UV1 Detection Interrupt",
             "Under-Voltage UV2 Detection Interrupt",
             "Under-Voltage UV2 Motion Interrupt",
             "Under-Voltage UV3 Detection Interrupt",
             "Under-Voltage UV3 Motion Interrupt",
             "Motor Current Boost Function",
             "Open Coil Detection Time",
             "Open Coil Detection Status",
             "Open Coil Detection Drivers Activation",
             "Parity for SR1",
             "SPI Communication Fault",
             "Over Current Fault",
             "OPEN Coil Fault",
             "Over Temp. Fault",
             "Over Temp. Warning",
             "Rotor Lock Fault",
             "Reset Flag",
             "Parity for SR2",
             "Logic OR of SR1 bits",
             "BEMF Result",
             "Under-Voltage 1 Detection",
             "Under-Voltage 2 Detection",
             "Under-Voltage 2 Detection w/ Motion",
             "Under-Voltage 3 Detection",
             "Under-Voltage 3 Detection w/ Motion",
             "Parity for SR3",
             "Micro-Step Position",
             "Parity for SR4",
             "Last BEMF done on Coil X/Y",
             "BEMF Expected Polarity",
             "BEMF Value",
             "Speed Register",
             "Parity for SR6",
             "Step Loss Counter",
             "Parity for SR7",
             "Coil X PWM Regulation Mode",
             "Coil X PWM Polarity",
             "Coil X PWM DutyCycle",
             "Parity for SR8",
             "Coil Y PWM Regulation Mode",
             "Coil Y PWM Polarity",
             "Coil Y PWM DutyCycle",
             "Parity fo SR7A",
             "Open Coil X Detected",
             "STEP0 Pin Logic",
             "STEP1 Pin Logic",
             "XP to GND SHORT",
             "XN to GND SHORT",
             "XP to VCC SHORT",
             "XN to VCC SHORT",
             "Parity for SR8A",
             "Open Coil Y Detected",
             "RHB Pin Logic",
             "DIR Pin Logic",
             "YP to GND SHORT",
             "YN to GND SHORT",
             "YP to VCC SHORT",
             "YN to VCC SHORT",
         })
        c.fields << Field {QString::fromLatin1(caption), QString(), OptionList()};
    return c;
}

} // namespace chips
