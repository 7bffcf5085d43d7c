#include "qs8620_tables.h"

#include "constants.h"

namespace qs8620 {

namespace {

// The sweep runs the clock from 100 Hz to 4900 Hz in steps of 100 Hz.
constexpr int kSweepFirst = 100;
constexpr int kSweepStep = 100;
constexpr int kSweepCount = 49;
// "Disable" and 14 thresholds; code 15 has no option.
constexpr int kThresholdOptions = 15;

// Rows 5 to 76 of the view show their captions only.
const char *const kLabelOnlyRows[] = {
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
};

} // namespace

QString stallThreshold(int code)
{
    if (code == 0)
        return QStringLiteral("Disable");
    return optionNumber(0.48 * code) + QLatin1Char('V');
}

stepper::Description description()
{
    using namespace protocol;
    stepper::Description d;
    d.name = QStringLiteral("QS8620");
    d.pins = {Slave_Select, DIR, NXT, RHB};
    d.Register_Map = {
        {"0x01", "CR1", "RW"}, {"0x02", "CR2", "RW"}, {"0x03", "CR3", "RW"}, {"0x04", "CR4", "RW"},
        {"0x05", "CR5", "RW"}, {"0x06", "CR6", "RW"}, {"0x07", "CR7", "RW"}, {"0x14", "CR4A", "RW"},
        {"0x08", "SR1", "R"},  {"0x09", "SR2", "R"},  {"0x0A", "SR3", "R"},  {"0x0B", "SR4", "R"},
        {"0xC", "SR5", "R"},   {"0x0D", "SR6", "R"},  {"0x0E", "SR7", "R"},  {"0x0F", "SR8", "R"},
        {"0x1E", "SR7A", "R"}, {"0x1F", "SR8A", "R"},
    };
    QStringList thresholds;
    for (int code = 0; code < kThresholdOptions; ++code)
        thresholds << stallThreshold(code);
    d.fields = {
        {"Direction Control Polarity", "CR1[7:7]", {"Forward", "Reverse"}},
        {"RHB Pin Polarity", "CR1[6:6]", {"Active HIGH", "Active LOW"}},
        {"Next Step Generator", "CR1[5:5]", {"Reset", "Next Step"}},
        {"X-Y H-briges Enable", "CR1[4:4]", {"Disable", "Enable"}},
        {"Stall Detection Threshold", "CR1[3:0]", thresholds},
    };
    for (const char *caption : kLabelOnlyRows)
        d.fields << BitFieldEditor::FieldRow {QString::fromLatin1(caption), QString(),
                                              QStringList()};
    // The user's choice acts even when it is the option already shown, and
    // nothing the program does to a selector writes to the chip.
    d.trigger = BitFieldEditor::Trigger::Activated;
    d.followRegisterTable = false;
    d.pinSetUp = {pinMode(Slave_Select, OUTPUT), pinMode(NXT, OUTPUT), preparePwm(NXT),
                  pinMode(DIR, OUTPUT),          pinMode(RHB, OUTPUT), pinMode(NXT, OUTPUT)};
    d.sweep.freq_sweep = stepper::frequencySteps(kSweepFirst, kSweepStep, kSweepCount);
    d.sweep.settle = kSweepSettle;
    d.sweep.bemfRow = kSR4Row;
    return d;
}

} // namespace qs8620
