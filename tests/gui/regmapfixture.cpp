/*
 * Builds two windows around a RegisterMap and a BitFieldEditor that work on the same registers,
 * plus the chip that can answer the first. In the multi-table window an access goes from the map
 * through SPI_Read or SPI_Write into one frame exchange over the link, and the reply lines are
 * parsed back into a value. The single-table window skips the link: its transport works directly
 * on the chip hash and logs each access. Both connect cellChanged to the editor's Test before the
 * register maps are created and add the field tables last, since those refer to registers by name.
 */
#include "regmapfixture.h"

#include "Serial_Connect.h"
#include "protocol.h"

#include <QHeaderView>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

QByteArray FixtureChip::transfer(const QByteArray &out)
{
    // A frame too short to hold a data byte gets the status alone, and no register changes.
    if (out.size() < 2)
        return QByteArray(1, char(kStatus));
    const int address = uchar(out[0]) & 0x7f;
    if (uchar(out[0]) & 0x80) {
        // Bits set in keep come from the old value, the others from the frame; an address without
        // a mask gives 0, so the whole byte is written. With mask 0x0f, old value 0x35 and data
        // 0xa2, the result is 0x05 | 0xa0 = 0xa5.
        const quint8 keep = m_fixed.value(address);
        m_registers[address]
            = quint8((m_registers.value(address) & keep) | (uchar(out[1]) & ~keep));
    }
    QByteArray in;
    in.append(char(kStatus));
    in.append(char(m_registers.value(address)));
    return in;
}

const QStringList RegMapFixture::kGains {"0", "1", "2", "4"};
// Matched to kGains by position, so both lists must keep the same length and order: gain "2" is
// third and has code 0x47.
const QVector<quint32> RegMapFixture::kGainCodes {0x70, 0x00, 0x47, 0x46};

namespace {

QTableWidget *registerTable()
{
    auto *table = new QTableWidget(0, 5);
    table->setHorizontalHeaderLabels({"Address", "Register", "Data", "", ""});
    return table;
}

QTableWidget *fieldTable()
{
    auto *table = new QTableWidget(0, 4);
    table->setHorizontalHeaderLabels({"Setting", "Field Bits", "Register Name", "Register Bits"});
    table->verticalHeader()->setDefaultSectionSize(24);
    return table;
}

} // namespace

RegMapFixture::RegMapFixture(Connect *link) : m_link(link)
{
    setStatusBar(new QStatusBar);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    tabs = new QTabWidget;
    layout->addWidget(tabs);
    setCentralWidget(central);

    auto *registerTabs = new QTabWidget;
    conf = registerTable();
    spd = registerTable();
    diag = registerTable();
    registerTabs->addTab(conf, "CONF");
    registerTabs->addTab(spd, "SPD");
    registerTabs->addTab(diag, "DIAG");
    tabs->addTab(registerTabs, "Registers");

    fieldTabs = new QTabWidget;
    fieldsA = fieldTable();
    fieldsB = fieldTable();
    fieldTabs->addTab(fieldsA, "CONF");
    fieldTabs->addTab(fieldsB, "SPD/DIAG");
    tabs->addTab(fieldTabs, "Fields");
    tabs->setCurrentIndex(1);

    registers = new RegisterMap(this);
    fields = new BitFieldEditor(registers, BitFieldEditor::Variant::MultiTable, this);
    // The lambdas capture this, so the map must not use its transport once the window is gone.
    registers->setTransport([this](const RegisterMap::Access &a) { return SPI_Read(a); },
                            [this](const RegisterMap::Access &a) { return SPI_Write(a); });
    for (QTableWidget *table : {conf, spd, diag})
        connect(table, &QTableWidget::cellChanged, fields, &BitFieldEditor::Test);

    registers->Create_Register_Map(conf, {{"0x00", "CONF0"}, {"0x01", "CONF1"}, {"0x02", "CONF2"}});
    registers->Create_Register_Map(spd, {{"0x10", "SPD0"}, {"0x11", "SPD1"}, {"0x12", "SPD2"}});
    registers->Create_Register_Map(
        diag, {{"0x20", "STAT", "R"}, {"0x21", "RST", "RW"}, {"0x22", "FLAGS", "R"}});

    using Press = RegisterMap::Press;
    auto order = RegisterMap::steps(conf, 0, 2, Press::Read)
        + RegisterMap::steps(spd, 0, 2, Press::Read) + RegisterMap::steps(diag, 0, 2, Press::Read);
    // The hook presses read on FLAGS again and keeps the cell's text. Its marker is flushed first,
    // so that it stands ahead of the line SPI_Read prints for that extra read.
    registers->setReadAllOrder(order, [this] {
        std::printf("after\n");
        std::fflush(stdout);
        registers->pressRead(diag, 2);
        afterwards << diag->item(2, RegisterMap::kDataColumn)->text();
    });
    // Of the DIAG rows just RST is written; STAT and FLAGS are declared "R".
    registers->setWriteAllOrder(RegisterMap::steps(conf, 0, 2, Press::Write)
                                + RegisterMap::steps(spd, 0, 2, Press::Write)
                                + RegisterMap::steps(diag, QVector<int> {1}, Press::Write));

    using Options = BitFieldEditor::OptionList;
    // The 64 options match the 64 values of the six-bit field CONF0[5:0]; the last, k = 63, reads
    // 31.5.
    const Options level
        = Options::generated("LEVEL", 64, [](int k) { return QString::number(k * 0.5); });
    // The labels run from 400 at k = 0 to 18600 at k = 91, fewer than the 128 values SPD1[6:0] can
    // hold, and the offset mapping given with the row relates index and field value.
    const Options duty
        = Options::generated("DUTY", 92, [](int k) { return QString::number(400 + 200 * k); });
    fields->addTable(
        fieldsA,
        {
            {"Direction", "CONF0[7:7]", {"Forward", "Reverse"}},
            {"Enable", "CONF0[6:6]", {"Disable", "Enable"}},
            {"Level", "CONF0[5:0]", level},
            {"Detect", "CONF1[7:6]", {"25%", "50%", "75%", "100%"}},
            {"Check", "CONF1[5:5]", {"Disable", "Enable"}},
            {"Width", "CONF1[4:0]",
             Options::generated("WIDTH", 32, [](int k) { return QString::number(k); })},
        });
    fields->addTable(
        fieldsB,
        {
            {"PGain", "SPD0[6:0]", kGains, ValueMapping::codes(kGainCodes)},
            {"Duty", "SPD1[6:0]", duty, ValueMapping::offset(4)},
            {"Reset", "RST[7:0]", {"Watchdog Timer", "Protection LATCH"}, ValueMapping::scale(255)},
            {"Trim", "SPD2[3:1]",
             Options::generated("LEVEL", 64, [](int k) { return QString::number(k * 0.5); })},
        });
    resize(900, 700);
}

// One full exchange: sends the two bytes, then takes the status line and the data line. A failed
// send returns before any read, as no reply is due. The status need only parse as hex; its value
// is not compared with anything.
std::optional<quint32> RegMapFixture::frame(int addressByte, int data)
{
    if (!m_link->Send(protocol::spiFrame(kChipSelect, addressByte, {data})))
        return std::nullopt;
    // Both reply lines are taken, so that a bad one leaves no line behind.
    const QByteArray status = m_link->ReadLine();
    const QByteArray received = m_link->ReadLine();
    if (!protocol::parseHex(status))
        return std::nullopt;
    return protocol::parseHex(received);
}

std::optional<quint32> RegMapFixture::SPI_Read(const RegisterMap::Access &access)
{
    // Bit 7 of the address byte stays clear for addresses below 0x80, so the chip takes this as a
    // read and the data byte 0 changes nothing.
    const auto value = frame(int(access.Address), 0);
    if (value) {
        std::printf("Address: %s \tData Read: %s\n",
                    qPrintable(protocol::valueText(access.Address)),
                    qPrintable(protocol::valueText(*value)));
        std::fflush(stdout);
    }
    return value;
}

bool RegMapFixture::SPI_Write(const RegisterMap::Access &access)
{
    // Flipping bit 7 marks the frame as a write: 0x21 goes out as 0xa1, and the chip masks it back
    // to 0x21. This holds only for addresses below 0x80, as a higher one would lose the bit and
    // become a read. Success means that both replies parsed; the value sent back is not checked,
    // so a write to fixed bits still counts as done.
    return frame(int(access.Address ^ 0x80), int(access.Data)).has_value();
}

SingleTableFixture::SingleTableFixture()
{
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    tableWidget = new QTableWidget(0, 5);
    tableWidget->setHorizontalHeaderLabels({"Address", "Register Name", "Data", "Read", "Write"});
    tableWidget_2 = new QTableWidget(0, 3);
    tableWidget_2->setHorizontalHeaderLabels({"Setting", "Register Name", "Register Bits"});
    layout->addWidget(tableWidget);
    layout->addWidget(tableWidget_2);
    setCentralWidget(central);

    registers = new RegisterMap(this);
    fields = new BitFieldEditor(registers, BitFieldEditor::Variant::SingleTable, this);
    fields->settings().trigger = BitFieldEditor::Trigger::CurrentIndexChanged;
    fields->settings().descriptorColor = [](const QString &descriptor) -> std::optional<QColor> {
        if (descriptor.contains("SR"))
            return QColor(0, 0, 255);
        return std::nullopt;
    };
    // Logs the register and the chosen index, then puts the register's data cell back to 0.
    fields->settings().writeOnly = [this](const BitFieldEditor::BitInfo &info, int index) {
        log << QStringLiteral("hook %1 %2").arg(info.Reg).arg(index);
        registers->setDataValue(info.Reg_table, info.Reg_row, 0);
    };
    registers->setTransport(
        [this](const RegisterMap::Access &a) -> std::optional<quint32> {
            log << QStringLiteral("R %1").arg(protocol::valueText(a.Address));
            // An address never written or preset reads as 0, so a read here does not fail.
            return chip.value(a.Address);
        },
        [this](const RegisterMap::Access &a) {
            // The log holds the data as requested, before fixed bits are applied. With fixed 0x01,
            // a stored 0x01 and a write of 0x3e, it shows 0x3e while the chip ends up with 0x3f.
            log << QStringLiteral("W %1 %2").arg(protocol::valueText(a.Address),
                                                 protocol::valueText(a.Data));
            const quint32 keep = fixed.value(a.Address);
            chip[a.Address] = (chip.value(a.Address) & keep) | (a.Data & ~keep);
            return true;
        });
    connect(tableWidget, &QTableWidget::cellChanged, fields, &BitFieldEditor::Test);

    RegisterMap::TableOptions captions;
    captions.readCaption = "R";
    captions.writeCaption = "W";
    registers->Create_Register_Map(tableWidget,
                                   {{"0x01", "CR1", "RW"},
                                    {"0x05", "SR1", "R"},
                                    {"0x07", "CMD", "W"},
                                    {"0x21", "VOUT", "RW", 2}},
                                   captions);
    registers->setFileForm(registerfiles::Form::ThreeColumn);

    using Options = BitFieldEditor::OptionList;
    // One option for each value of the 16-bit field VOUT[15:0], so the index k is also the value
    // its label shows.
    const Options hex16
        = Options::generated("HEX16", 65536, [](int k) { return protocol::valueText(quint32(k)); });
    // CR1 is split in two halves, with Late overlapping Low: at 0xa5 the bits of High hold 10,
    // those of Low hold 5, and bit 2, which Late covers, is set.
    fields->addTable(
        tableWidget_2,
        {
            {"High", "CR1[7:4]",
             Options::generated("N16", 16, [](int k) { return QString::number(k); })},
            {"Low", "CR1[3:0]",
             Options::generated("N16", 16, [](int k) { return QString::number(k); })},
            // Listed after the row that ends at bit 0: no refresh reaches it.
            {"Late", "CR1[2:2]", {"Off", "On"}},
            {"Fault", "SR1[7:7]", {"No Fault", "Fault"}},
            {"Count", "SR1[6:0]",
             Options::generated("N128", 128, [](int k) { return QString::number(k); })},
            {"Command", "CMD[7:0]", {"Clear"}},
            {"Vout", "VOUT[15:0]", hex16},
        },
        BitFieldEditor::TableLayout::threeColumns());
    resize(800, 900);
}
