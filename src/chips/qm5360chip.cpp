/*
 * Describes one motor controller as data: its registers, the fields cut out of them, the orders
 * for reading and writing all, the start-up steps and a function that makes its SPI transport.
 * qm5360Chip fills the record, taking the pin numbers from the board table and the fields from
 * qm5360Fields. The longer option lists are computed from the code by small functions, each bound
 * to a count in a ComputedList constant. Building the record sends nothing: the start-up steps are
 * stored commands, and the transport is made when its function is called with a link.
 */
#include "chipdata.h"

// The QM5360 on its two evaluation boards: 8-bit registers over SPI, bit 7 of
// the address byte the write flag; the boards differ only in their pins.
namespace chips {

namespace {

// The dead time falls as the code rises: code 0 is 3.2 and code 31 is 0.1. One more entry would be
// 0, so the count in FDTI must stay 32.
QString fdti(int k)
{
    return optionNumber(3.2 - 0.1 * k);
}
QString sstt(int k)
{
    return optionNumber(0.105 * (k + 1));
}
QString stosc(int k)
{
    return optionNumber(0.82 * (k + 1));
}
// Serves both CLMASK, in microseconds, and FSCDL, in volts, so a change for one list also changes
// the other. Codes 0 to 15 give 0.1 to 1.6.
QString tenths(int k)
{
    return optionNumber(0.1 + 0.1 * k);
}
QString ocmask(int k)
{
    return optionNumber(0.2 * (k + 1));
}
// Shows two times for one code, the second eight times the first: code 0 gives 0.42 and 3.36, code
// 15 gives 6.72 and 53.76.
QString cptm(int k)
{
    return optionNumber(0.42 * (k + 1)) + QLatin1Char('/') + optionNumber(3.36 * (k + 1));
}
QString wdt(int k)
{
    return optionNumber(1.64 * (k + 1));
}
QString laset(int k)
{
    return optionNumber(1.875 * k);
}

// 400 to 13200 in steps of 200, then to 17600 in steps of 400, to 24000 in
// steps of 800 and to 40000 in steps of 2000.
QString fgt(int k)
{
    // Each piece starts from the last value of the one before: 64 gives 13200, 75 gives 17600, 83
    // gives 24000 and the last index, 91, gives 40000. Moving a limit therefore means changing the
    // base value after it too.
    int hz;
    if (k <= 64)
        hz = 400 + 200 * k;
    else if (k <= 75)
        hz = 13200 + 400 * (k - 64);
    else if (k <= 83)
        hz = 17600 + 800 * (k - 75);
    else
        hz = 24000 + 2000 * (k - 83);
    return QString::number(hz);
}

// Ties a code-to-text function to its number of options. The count is the number of values the
// field can hold, such as 32 for the five bits of FDTI; FGT, with 92 entries for seven-bit fields,
// is the exception.
struct ComputedList
{
    const char *name;
    int count;
    QString (*item)(int k);
};

OptionList computed(const ComputedList &list)
{
    return OptionList::generated(QString::fromLatin1(list.name), list.count, list.item);
}

// Sizes both gain arrays, which are matched by position. Were an entry left out, the compiler
// would fill the end with a null or a zero, and zero is a valid code here, that of gain 1.
constexpr int kGainCount = 33;
constexpr const char *Gain[kGainCount]
    = {"0",    "0.125", "0.25", "0.375", "0.5", "0.625", "0.75", "0.875", "1",  "1.25", "1.5",
       "1.75", "2",     "2.5",  "3",     "3.5", "4",     "5",    "6",     "7",  "8",    "10",
       "12",   "14",    "16",   "20",    "24",  "28",    "32",   "40",    "48", "56",   "64"};
// The codes do not follow the gains by one rule, so each is listed: gain 2 stands at index 12, and
// so does its code 0x47. No code occurs twice, so a register value matches at most one gain.
constexpr quint32 Gain_Hex[kGainCount]
    = {0x70, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x13, 0x12,
       0x11, 0x47, 0x23, 0x22, 0x21, 0x46, 0x33, 0x45, 0x31, 0x44, 0x43,
       0x42, 0x41, 0x40, 0x53, 0x52, 0x51, 0x50, 0x63, 0x62, 0x61, 0x60};

QStringList gainTexts()
{
    QStringList texts;
    for (const char *gain : Gain)
        texts << QString::fromLatin1(gain);
    return texts;
}

Mapping gainCodes()
{
    return Mapping::codes(QVector<quint32>(std::begin(Gain_Hex), std::end(Gain_Hex)));
}

const ComputedList FDTI {"FDTI", 32, &fdti};
const ComputedList SSTT {"SSTT", 64, &sstt};
const ComputedList STOSC {"STOSC", 256, &stosc};
const ComputedList CLMASK {"CLMASK", 16, &tenths};
const ComputedList FSCDL {"FSCDL", 16, &tenths};
const ComputedList OCMASK {"OCMASK", 16, &ocmask};
const ComputedList CPTM {"CPTM", 16, &cptm};
const ComputedList WDT {"WDT", 64, &wdt};
const ComputedList LASET {"LASET", 16, &laset};
const ComputedList FGT {"FGT", 92, &fgt};

QVector<Field> qm5360Fields()
{
    const QStringList quarters {"25%", "50%", "75%", "100%"};
    const QStringList offDrive {"OFF", "Drive"};
    const QStringList enableDisable {"Enable", "Disable"};
    const QStringList autoLatch {"Auto Recover", "LATCH"};
    // The duty-cycle points hold the FG frequency code, whose lowest value is 4.
    const Mapping duty = Mapping::offset(4);
    // Built once and shared by the nine duty-cycle points. With the offset its 92 entries take the
    // codes 4 to 95, which fit in seven bits.
    const OptionList fgtList = computed(FGT);

    // Each row holds a caption, a register with its bit range, and the option texts, with a
    // Mapping where the code is not the option's position. Repeated texts must therefore stay: the
    // three PROT entries of the input ramp belong to codes 0, 6 and 7. The register names are
    // those of the table in qm5360Chip. MRCONF6 has no row here, yet it is read and written with
    // the rest.
    return {
        {"Direction", "MRCONF0[7:7]", {"Forward", "Reverse"}},
        {"Free-run Detection", "MRCONF0[6:6]", {"BEMF Detect", "Open-Loop"}},
        {"Speed f/b CTRL", "MRCONF0[5:5]", {"Enabled", "Disabled"}},
        {"PWM Freq Range", "MRCONF0[4:4]", {"5.3Hz-1KHz", "9.25KHz-18.5KHz"}},
        {"VCC Select", "MRCONF0[3:3]", {"3.3V", "5V"}},
        {"VCC Enable", "MRCONF0[2:2]", {"Disabled", "Enabled"}},
        {"LIN Slope", "MRCONF0[1:1]", {"Normal", "Normal+(1/2)"}},
        {"LIN Mode", "MRCONF0[0:0]", {"LIN_PWMIN", "Direct_PWMIN"}},
        {"100% PWM i/p Detect(%)", "MRCONF1[7:6]", quarters},
        {"0% PWM i/p Detect(%)", "MRCONF1[5:4]", quarters},
        {"100% PWM i/p Drive", "MRCONF1[3:3]", offDrive},
        {"0% PWM i/p Drive", "MRCONF1[2:2]", offDrive},
        {"PWM Duty cycle Undetected", "MRCONF1[1:1]", offDrive},
        {"PWM Signal Level", "MRCONF1[0:0]", {"Active HIGH", "Active LOW"}},
        {"Soft-start", "MRCONF2[7:7]", {"Disabled", "Enabled"}},
        {"FG o/p Freq",
         "MRCONF2[6:5]",
         {"Transition/BEMF Detection", "Pulse/ER", "Half Transition/BEMF Detection",
          "Half Pulse/ER"}},
        {"Dead Time(us)", "MRCONF2[4:0]", computed(FDTI)},
        {"PWM Undetected(%)", "MRCONF3[7:6]", quarters},
        {"Soft-start(s)", "MRCONF3[5:0]", computed(SSTT)},
        {"Start-up Commutation Time(ms)", "MRCONF4[7:0]", computed(STOSC)},
        {"Current Limit Mask(us)", "MRCONF5[7:4]", computed(CLMASK)},
        {"Over Current Mask(us)", "MRCONF5[3:0]", computed(OCMASK)},
        {"Sync Rectification", "MRCONF7[7:7]", {"ON", "OFF"}},
        {"DIAG o/p on PWM i/p Error", "MRCONF7[6:6]", enableDisable},
        {"FET Short Protect Time(us)", "MRCONF7[5:4]", {"3.2", "6.4", "9.6", "12.8"}},
        {"FET Short Protect Voltage(V)", "MRCONF7[3:0]", computed(FSCDL)},
        {"Charge Pump Spread Spectrum", "MRCONF8[7:7]", {"OFF", "ON"}},
        {"Locked Rotor Protect Time", "MRCONF8[6:3]", computed(CPTM)},
        {"Ext. FET Temp. VTH(V)", "MRCONF8[2:1]", {"0.35", "0.30", "0.25", "0.20"}},
        {"Junction Temp Setting", "MRCONF8[0:0]", {"125degC/150degC", "150degC/175degC"}},
        {"Watchdog Timer", "MRCONF9[7:7]", {"Disable", "Enable"}},
        {"Watchdog Timer Expired", "MRCONF9[6:6]", {"OFF", "ON"}},
        {"Watchdog Timer Setting(ms)", "MRCONF9[5:0]", computed(WDT)},
        {"VCC Low Vtg Protection", "MRCONF10[7:7]", enableDisable},
        {"Locked Rotor Protection", "MRCONF10[6:6]", enableDisable},
        {"Thermal Warn o/p", "MRCONF10[5:5]", enableDisable},
        {"Thermal Protection", "MRCONF10[4:4]", enableDisable},
        {"FET Short Protection", "MRCONF10[3:3]", enableDisable},
        {"Over Voltage Protection", "MRCONF10[2:2]", enableDisable},
        {"Over Current Protection", "MRCONF10[1:1]", enableDisable},
        {"DIAG o/p Signal Level", "MRCONF10[0:0]", {"Active LOW", "Active HIGH"}},
        {"Speed f/b Deceleration Mode",
         "MRCONF11[7:6]",
         {"Normal", "Sync OFF", "Slow Response", "Normal"}},
        {"Watchdog Timeout(%)", "MRCONF11[5:4]", quarters},
        {"Locked Rotor Latch", "MRCONF11[3:3]", autoLatch},
        {"FET Short Latch", "MRCONF11[2:2]", autoLatch},
        {"Over Current Latch", "MRCONF11[1:1]", autoLatch},
        {"DIAG o/p Mode", "MRCONF11[0:0]", {"Any Non-Masked Errors", "ONLY Latched Errors"}},
        {"Speed CTRL i/p Ramp",
         "MRCONF12[7:5]",
         {"PROT", "PROT/2", "PROT/4", "PROT/8", "PROT/16", "PROT/32", "PROT", "PROT"}},
        {"Drive Mode", "MRCONF12[4:4]", {"Trap/120deg", "Sine/150deg"}},
        {"Lead Angle(deg) ", "MRCONF12[3:0]", computed(LASET)},
        {"PGain", "MRSPCT0[6:0]", gainTexts(), gainCodes()},
        {"IGain", "MRSPCT1[6:0]", gainTexts(), gainCodes()},
        {"3.125% DutyCycle", "MRSPCT2[6:0]", fgtList, duty},
        {"12.5% DutyCycle", "MRSPCT3[6:0]", fgtList, duty},
        {"25% DutyCycle", "MRSPCT4[6:0]", fgtList, duty},
        {"37.5% DutyCycle", "MRSPCT5[6:0]", fgtList, duty},
        {"50% DutyCycle", "MRSPCT6[6:0]", fgtList, duty},
        {"62.5% DutyCycle", "MRSPCT7[6:0]", fgtList, duty},
        {"75% DutyCycle", "MRSPCT8[6:0]", fgtList, duty},
        {"87.5% DutyCycle", "MRSPCT9[6:0]", fgtList, duty},
        {"96.875% DutyCycle", "MRSPCT10[6:0]", fgtList, duty},
        {"Download OTP", "MRODL[7:0]", {"0x00"}},
        // Option 1 writes 0xFF, which clears the latched protections.
        {"RESET", "MRRST[7:0]", {"Watchdog Timer", "Protection LATCH"}, Mapping::scale(255)},
        {"Margin Read Mode", "MRORB[1:1]", {"Normal", "Margin Read"}},
        {"Margin Read Level", "MRORB[0:0]", {"LOW", "HIGH"}},
    };
}

} // namespace

// The board's name is both the key for findBoard and the name of the chip. The result is
// dereferenced at once, so both names must exist in the board table.
Chip qm5360Chip(bool revision1)
{
    // Enable, PWM and FG pins of the two boards, as the boards wire them.
    const Board &board = *findBoard(revision1 ? QStringLiteral("QM5360_EVB_v1_0")
                                              : QStringLiteral("QM5360_EVB_v2_0"));
    const int EN = board.pinNumber(PinRole::Enable);
    const int PWM = board.pinNumber(PinRole::Pwm);
    const int FG = board.pinNumber(PinRole::Fg);
    const int Slave_Select = board.pinNumber(PinRole::ChipSelect);
    constexpr quint32 kWriteFlag = 0x80;
    using namespace protocol;

    Chip c;
    c.name = revision1 ? QStringLiteral("QM5360_EVB_v1_0") : QStringLiteral("QM5360_EVB_v2_0");
    c.description = revision1 ? QStringLiteral("QM5360 motor controller on EVB v1.0 and older")
                              : QStringLiteral("QM5360 motor controller on EVB v2.0");
    c.board = kMotorDriverBoard;
    // Addresses and names are paired by position, 31 of each, so a new register goes into both
    // lists at the same place. Index and address differ after the first gap: MRSPCT0 has index 13
    // and address 0x10.
    c.registers = registerList(
        {"0x00", "0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07", "0x08", "0x09", "0x0A",
         "0x0B", "0x0C", "0x10", "0x11", "0x12", "0x13", "0x14", "0x15", "0x16", "0x17", "0x18",
         "0x19", "0x1A", "0x20", "0x30", "0x31", "0x32", "0x33", "0x34", "0x35"},
        {"MRCONF0", "MRCONF1", "MRCONF2",  "MRCONF3",  "MRCONF4",  "MRCONF5", "MRCONF6", "MRCONF7",
         "MRCONF8", "MRCONF9", "MRCONF10", "MRCONF11", "MRCONF12", "MRSPCT0", "MRSPCT1", "MRSPCT2",
         "MRSPCT3", "MRSPCT4", "MRSPCT5",  "MRSPCT6",  "MRSPCT7",  "MRSPCT8", "MRSPCT9", "MRSPCT10",
         "MRACS",   "MRACK",   "MRODL",    "MRRST",    "MRORB",    "MRDIAG0", "MRDIAG1"});
    // The identification and diagnostic registers are only read.
    for (const char *name : {"MRACS", "MRACK", "MRDIAG0", "MRDIAG1"})
        c.registers[c.indexOf(QString::fromLatin1(name))].access = QStringLiteral("R");
    c.fields = qm5360Fields();
    for (int i = 0; i < c.registers.size(); ++i)
        c.readAllOrder << i;
    // MRODL is left out: writing it starts the OTP download, which would
    // overwrite the registers just written.
    for (int i = 0; i <= c.indexOf(QStringLiteral("MRSPCT10")); ++i)
        c.writeAllOrder << i;
    // Added by name, because MRACS, MRACK and MRODL lie between MRSPCT10 and these two in the
    // table.
    c.writeAllOrder << c.indexOf(QStringLiteral("MRRST")) << c.indexOf(QStringLiteral("MRORB"));
    c.fileForm = FileForm::TwoColumn;
    // The true marks the SPI settings to go out field by field; the other steps go out whole. PWM
    // is made an output before it is prepared, and FG an input before its capture starts.
    c.startUp = {{pinMode(Slave_Select, OUTPUT)},
                 {spiConfig(SPI_CLOCK_DIV128, MSBFIRST, SPI_MODE0), true},
                 {pinMode(EN, OUTPUT)},
                 {pinMode(PWM, OUTPUT)},
                 {preparePwm(PWM)},
                 {pinMode(FG, INPUT)},
                 {startFgCapture(FG)}};
    c.transport = [Slave_Select](Connect *link) {
        Spi8Wiring wiring;
        wiring.chipSelect = Slave_Select;
        // The flag is toggled in, which equals setting it as long as addresses stay below 0x80:
        // 0x1A becomes 0x9A. The highest address here is 0x35, so each register gets a write
        // address and no reason text is needed.
        wiring.writeAddress = [](const Register &reg, QString *) {
            return std::optional<quint32>(reg.address ^ kWriteFlag);
        };
        return spi8Transport(link, wiring);
    };
    return c;
}

} // namespace chips
