#include "avrboard.h"

#include "chipmodels.h"
#include "i2cdevice.h"
#include "interfacefirmware.h"
#include "spidevice.h"

extern "C" {
#include <avr_adc.h>
#include <avr_extint.h>
#include <avr_ioport.h>
#include <avr_spi.h>
#include <avr_twi.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_irq.h>
}

#include <QtMath>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kChipSelect = 10;
constexpr uint64_t kSyncCycles = AvrBoard::kHz / 1000; // pin states reach the chips every 1 ms

void sleepNot(avr_t *, avr_cycle_count_t) { }

// simavr's messages (the loader's "Loaded ..." among them) would mix with the
// tool's output, whose first line is the terminal's path: only errors go out,
// to standard error.
void logErrors(avr_t *, const int level, const char *format, va_list ap)
{
    if (level <= LOG_ERROR)
        std::vfprintf(stderr, format, ap);
}

avr_io_t *findIo(avr_t *avr, const char *kind)
{
    for (avr_io_t *io = avr->io_port; io; io = io->next) {
        if (std::strcmp(io->kind, kind) == 0)
            return io;
    }
    return nullptr;
}

char portOf(int pin)
{
    return pin < 8 ? 'D' : pin < 14 ? 'B' : 'C';
}

} // namespace

struct AvrBoard::PinParam
{
    AvrBoard *board;
    int pin;
};

AvrBoard::AvrBoard() : m_chips(std::make_unique<sim::InterfaceFirmware>())
{
    m_chips->setSinks([this](const QByteArray &reply) { m_chipReply += reply; }, {});
}

AvrBoard::~AvrBoard()
{
    if (m_avr) {
        avr_terminate(m_avr);
        std::free(m_avr);
    }
}

int AvrBoard::pinBit(int pin) const
{
    return pin < 8 ? pin : pin < 14 ? pin - 8 : pin - 14;
}

// offset 0 PINx, 1 DDRx, 2 PORTx
uint8_t AvrBoard::portRegister(int pin, int offset) const
{
    const int base = pin < 8 ? 0x29 : pin < 14 ? 0x23 : 0x26;
    return m_avr->data[base + offset];
}

avr_irq_t *AvrBoard::pinIrq(int pin) const
{
    return avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(portOf(pin)), pinBit(pin));
}

bool AvrBoard::load(const QString &elfPath)
{
    avr_global_logger_set(logErrors);
    elf_firmware_t firmware {};
    if (elf_read_firmware(elfPath.toLocal8Bit().constData(), &firmware) != 0) {
        m_error = QStringLiteral("cannot read %1").arg(elfPath);
        return false;
    }
    m_avr = avr_make_mcu_by_name("atmega328p");
    if (!m_avr) {
        m_error = QStringLiteral("simavr has no atmega328p");
        return false;
    }
    m_avr->log = LOG_NONE;
    avr_init(m_avr);
    firmware.frequency = kHz;
    avr_load_firmware(m_avr, &firmware);
    // The core keeps copies; the symbols are only read while loading.
    for (uint32_t i = 0; i < firmware.symbolcount; ++i)
        std::free(firmware.symbol[i]);
    std::free(firmware.symbol);
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    std::free(firmware.fuse);
    std::free(firmware.lockbits);
    m_avr->frequency = kHz;
    // The conversion reads nothing without its supply and reference.
    m_avr->vcc = m_avr->avcc = m_avr->aref = 5000;
    // Sleeping jumps to the next event instead of waiting in real time.
    m_avr->sleep = sleepNot;
    // simavr polls a low INT0 or INT1 pin (2, 3) every cycle in case its
    // level interrupt is on, which makes the whole simulation some 25 times
    // slower while a window holds pin 2 or 3 low. The firmware uses no
    // external interrupt: the pins are polled on edges only.
    avr_extint_set_strict_lvl_trig(m_avr, 0, 0);
    avr_extint_set_strict_lvl_trig(m_avr, 1, 0);
    m_avr->log = LOG_NONE;

    uint32_t flags = 0;
    avr_ioctl(m_avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~AVR_UART_FLAG_STDIO;
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            onUartOutput, this);
    // SPI and TWI are named by the number 0, not the character.
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_SPI_GETIRQ(0), SPI_IRQ_OUTPUT), onSpi,
                            this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_OUTPUT), onTwi,
                            this);
    for (int pin = 0; pin < kPinCount; ++pin) {
        m_pinParams.push_back(std::make_unique<PinParam>(PinParam {this, pin}));
        avr_irq_register_notify(pinIrq(pin), onPin, m_pinParams.back().get());
    }
    m_driven[7] = 0; // the stand-alone switch on GUI mode: pin 7 follows its pull-up
    // simavr ends every SPI byte 100 us after SPDR is written and counts
    // eleven bits in a UART byte; the board keeps the times the firmware set
    // instead (see retimeSpiByte and retimeUart).
    m_spi = reinterpret_cast<avr_spi_t *>(findIo(m_avr, "spi"));
    m_uart = reinterpret_cast<avr_uart_t *>(findIo(m_avr, "uart"));
    if (m_spi)
        avr_register_io_write(m_avr, m_spi->r_spdr, onSpiDataWrite, this);
    avr_cycle_timer_register(m_avr, kSyncCycles, sync, this);
    return true;
}

bool AvrBoard::attachChip(const QString &name)
{
    const auto model = sim::findChipModel(name);
    if (!model)
        return false;
    model->install(*m_chips);
    if (name.startsWith(QLatin1String("QM5360"), Qt::CaseInsensitive)) {
        m_chipFgPin = name.endsWith(QLatin1String("v1_0"), Qt::CaseInsensitive) ? 5 : 4;
        // The chip's FG output runs whether or not the board measures it.
        for (char c : QByteArray("S") + QByteArray::number(m_chipFgPin) + '\n')
            m_chips->receive(c);
        m_wavePin = m_chipFgPin;
        m_waveFromChip = true;
        if (m_avr)
            avr_cycle_timer_register(m_avr, kSyncCycles, squareWave, this);
    }
    return true;
}

uint64_t AvrBoard::cycles() const
{
    return m_avr ? m_avr->cycle : 0;
}

void AvrBoard::run(uint64_t count)
{
    runUntil([] { return false; }, count);
}

bool AvrBoard::runUntil(const std::function<bool()> &done, uint64_t maxCycles)
{
    const uint64_t end = m_avr->cycle + maxCycles;
    while (m_avr->cycle < end) {
        if (done())
            return true;
        ++m_steps;
        const int state = avr_run(m_avr);
        if (state == cpu_Done || state == cpu_Crashed)
            return false;
    }
    return done();
}

void AvrBoard::send(const QByteArray &bytes, uint64_t notBefore)
{
    if (m_inputSent == m_pendingInput.size()) {
        m_pendingInput.clear();
        m_pendingNotBefore.clear();
        m_inputSent = 0;
    }
    m_pendingInput += bytes;
    m_pendingNotBefore.insert(m_pendingNotBefore.end(), size_t(bytes.size()), notBefore);
    if (!m_feeding && !bytes.isEmpty()) {
        m_feeding = true;
        avr_cycle_timer_register(m_avr, notBefore > cycles() ? notBefore - cycles() : 1, feedInput,
                                 this);
    }
}

uint64_t AvrBoard::feedInput(avr_t *avr, uint64_t when, void *param)
{
    auto *self = static_cast<AvrBoard *>(param);
    self->retimeUart();
    if (self->m_inputSent >= self->m_pendingInput.size()) {
        self->m_feeding = false;
        return 0;
    }
    const uint64_t notBefore = self->m_pendingNotBefore[size_t(self->m_inputSent)];
    if (when < notBefore)
        return notBefore;
    const uint8_t byte = uint8_t(self->m_pendingInput[self->m_inputSent++]);
    avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), byte);
    self->m_lastInputCycle = when + kByteCycles; // its stop bit ends a byte time later
    self->m_awaitingFirstOutput = true;
    return when + kByteCycles;
}

void AvrBoard::onUartOutput(avr_irq_t *, uint32_t value, void *param)
{
    auto *self = static_cast<AvrBoard *>(param);
    if (self->m_awaitingFirstOutput) {
        self->m_firstOutputCycle = self->m_avr->cycle;
        self->m_awaitingFirstOutput = false;
    }
    self->m_output.append(char(value));
    self->m_sentSoFar.append(char(value));
    if (self->m_sentSoFar.size() > 2 * kSentKept)
        self->m_sentSoFar.remove(0, self->m_sentSoFar.size() - kSentKept);
    self->m_lastOutputCycle = self->m_avr->cycle;
}

QByteArray AvrBoard::takeOutput()
{
    QByteArray out;
    out.swap(m_output);
    return out;
}

bool AvrBoard::idle() const
{
    const uint64_t quiet = 2 * kByteCycles;
    return !sending() && m_output.isEmpty() && cycles() > m_lastOutputCycle + quiet
        && cycles() > m_lastInputCycle + quiet;
}

bool AvrBoard::isOutput(int pin) const
{
    return portRegister(pin, 1) & (1 << pinBit(pin));
}

bool AvrBoard::level(int pin) const
{
    const int offset = isOutput(pin) ? 2 : 0;
    return portRegister(pin, offset) & (1 << pinBit(pin));
}

AvrBoard::Wave AvrBoard::wave(int pin) const
{
    const PinTrace &t = m_traces[size_t(pin)];
    Wave w;
    w.risingEdges = t.rises;
    const uint64_t lastEdge = qMax(t.lastRise, t.lastFall);
    if (t.period > 0 && cycles() - lastEdge <= 3 * t.period) {
        w.hz = double(kHz) / double(t.period);
        w.highPercent = 100.0 * double(t.high) / double(t.period);
    } else {
        w.highPercent = level(pin) ? 100.0 : 0.0;
    }
    return w;
}

void AvrBoard::onPin(avr_irq_t *, uint32_t value, void *param)
{
    const auto *p = static_cast<PinParam *>(param);
    p->board->pinChanged(p->pin, value & 1);
}

void AvrBoard::pinChanged(int pin, bool high)
{
    PinTrace &t = m_traces[size_t(pin)];
    if (high == t.level)
        return;
    t.level = high;
    if (!isOutput(pin))
        return;
    const uint64_t now = cycles();
    if (high) {
        if (t.lastRise > 0)
            t.period = now - t.lastRise;
        t.lastRise = now;
        ++t.rises;
    } else {
        if (t.lastRise > 0)
            t.high = now - t.lastRise;
        t.lastFall = now;
    }
    if (pin == kChipSelect) {
        if (!high) {
            m_selected = true;
            m_frame = {};
        } else if (m_selected) {
            m_selected = false;
            if (const auto device = m_chips->spiDevice(kChipSelect)) {
                const QByteArray in = device->transfer(m_frame.out);
                Q_UNUSED(in)
            }
            if (m_frames.size() >= 2 * kFramesKept)
                m_frames.erase(m_frames.begin(), m_frames.end() - kFramesKept);
            m_frames.push_back(m_frame);
        }
    }
}

void AvrBoard::onSpi(avr_irq_t *, uint32_t value, void *param)
{
    static_cast<AvrBoard *>(param)->spiByte(uint8_t(value));
}

// The chip answers each byte as it shifts; it acts on the frame when chip
// select goes high again.
void AvrBoard::spiByte(uint8_t out)
{
    uint8_t in = 0xff; // a floating MISO line
    if (m_selected) {
        m_frame.out.append(char(out));
        if (const auto device = m_chips->spiDevice(kChipSelect)) {
            const QByteArray ahead = device->peek(m_frame.out);
            if (ahead.size() >= m_frame.out.size())
                in = uint8_t(ahead[m_frame.out.size() - 1]);
        }
        m_frame.in.append(char(in));
        m_frame.shiftCycles.push_back(cycles() - m_spiByteStart);
    }
    avr_raise_irq(avr_io_getirq(m_avr, AVR_IOCTL_SPI_GETIRQ(0), SPI_IRQ_INPUT), in);
}

// Shared with simavr's own handler of SPDR, which runs first and sets its
// fixed-time end of the byte.
void AvrBoard::onSpiDataWrite(avr_t *, uint16_t, uint8_t value, void *param)
{
    auto *self = static_cast<AvrBoard *>(param);
    self->m_avr->data[self->m_spi->r_spdr] = value;
    self->m_spiByteStart = self->cycles();
    self->retimeSpiByte();
}

// A master shifts a byte in eight periods of its clock: the CPU clock over 4,
// 16, 64 or 128 (SPR1:0 of SPCR), twice as fast with SPI2X of SPSR. The byte's
// end, pending in simavr's timer list, moves to that time.
void AvrBoard::retimeSpiByte()
{
    static const uint32_t dividers[] = {4, 16, 64, 128};
    const uint8_t control = m_avr->data[m_spi->r_spcr];
    const uint8_t status = m_avr->data[m_spi->r_spsr];
    const uint32_t divider = dividers[control & 3] >> (status & 1);
    for (avr_cycle_timer_slot_t *t = m_avr->cycle_timers.timer; t; t = t->next) {
        if (t->param == m_spi) {
            const avr_cycle_timer_t byteDone = t->timer;
            avr_cycle_timer_cancel(m_avr, byteDone, m_spi);
            avr_cycle_timer_register(m_avr, 8 * divider, byteDone, m_spi);
            return;
        }
    }
}

// Start, the data bits, parity if on and the stop bits, each (UBRR + 1) x 16
// cycles (x 8 with U2X).
void AvrBoard::retimeUart()
{
    if (!m_uart)
        return;
    const uint8_t a = m_avr->data[m_uart->r_ucsra], b = m_avr->data[m_uart->r_ucsrb],
                  c = m_avr->data[m_uart->r_ucsrc];
    const uint32_t ubrr = m_avr->data[m_uart->ubrrl.reg] | (m_avr->data[m_uart->ubrrh.reg] << 8);
    static const int dataBits[] = {5, 6, 7, 8, 8, 8, 8, 9};
    const int size = ((c >> 1) & 3) | (b & 4);
    const int bits = 1 + dataBits[size] + ((c & 0x30) ? 1 : 0) + ((c & 0x08) ? 2 : 1);
    const uint32_t bitCycles = (ubrr + 1) * ((a & 2) ? 8 : 16);
    m_uart->cycles_per_byte = uint64_t(bits) * bitCycles;
}

void AvrBoard::onTwi(avr_irq_t *, uint32_t value, void *param)
{
    static_cast<AvrBoard *>(param)->twiMessage(value);
}

void AvrBoard::twiMessage(uint32_t value)
{
    avr_twi_msg_irq_t msg;
    msg.u.v = value;
    const uint8_t cond = msg.u.twi.msg;
    avr_irq_t *answer = avr_io_getirq(m_avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_INPUT);
    const auto finishWrite = [this] {
        if (m_twiAddress >= 0 && !m_twiRead && m_twiHaveRegister && !m_twiWritten.isEmpty()) {
            if (const auto device = m_chips->i2cDevice(m_twiAddress))
                device->write(m_twiRegister, m_twiWritten);
        }
        m_twiWritten.clear();
    };
    if (cond & TWI_COND_STOP) {
        finishWrite();
        m_twiAddress = -1;
        m_twiHaveRegister = false;
    }
    if (cond & TWI_COND_START) {
        finishWrite();
        const int address = msg.u.twi.addr >> 1;
        m_twiRead = msg.u.twi.addr & 1;
        m_twiAddress = m_chips->i2cDevice(address) ? address : -1;
        m_twiReadBytes.clear();
        m_twiReadIndex = 0;
        if (m_twiAddress >= 0)
            avr_raise_irq(answer, avr_twi_irq_msg(TWI_COND_ACK, msg.u.twi.addr, 1));
        return;
    }
    if (m_twiAddress < 0)
        return;
    if (cond & TWI_COND_WRITE) {
        if (!m_twiHaveRegister) {
            m_twiRegister = msg.u.twi.data;
            m_twiHaveRegister = true;
        } else {
            m_twiWritten.append(char(msg.u.twi.data));
        }
        avr_raise_irq(answer, avr_twi_irq_msg(TWI_COND_ACK, msg.u.twi.addr, 1));
    }
    if (cond & TWI_COND_READ) {
        if (m_twiReadIndex == 0) {
            const auto device = m_chips->i2cDevice(m_twiAddress);
            if (!device || !device->read(m_twiRegister, 2, m_twiReadBytes))
                m_twiReadBytes.clear();
        }
        const uint8_t byte = m_twiReadIndex < m_twiReadBytes.size()
            ? uint8_t(m_twiReadBytes[m_twiReadIndex])
            : 0xff;
        ++m_twiReadIndex;
        avr_raise_irq(answer, avr_twi_irq_msg(TWI_COND_READ, msg.u.twi.addr, byte));
    }
}

uint64_t AvrBoard::sync(avr_t *, uint64_t when, void *param)
{
    auto *self = static_cast<AvrBoard *>(param);
    self->retimeUart();
    self->syncPins();
    self->pushInputs();
    return when + kSyncCycles;
}

// The chips see each pin as the board drives it: mode, level and the PWM
// measured from its edges.
void AvrBoard::syncPins()
{
    for (int pin = 2; pin < kPinCount; ++pin) {
        sim::PinState state = m_chips->pin(pin);
        const bool output = isOutput(pin);
        const bool portBit = portRegister(pin, 2) & (1 << pinBit(pin));
        state.mode = output ? sim::PinMode::Output
            : portBit       ? sim::PinMode::InputPullup
                            : sim::PinMode::Input;
        state.level = output && level(pin);
        const Wave w = wave(pin);
        state.pwmRunning = output && w.hz > 0.0;
        state.timerPwm = false;
        state.pwmInverted = false;
        state.pwmFrequency = quint32(qRound(w.hz));
        state.pwmDuty = quint32(qRound(w.highPercent));
        state.pulseFrequency = state.pwmFrequency;
        state.pulseCount = w.risingEdges;
        // what the board drives, compared without building anything: this
        // runs every simulated millisecond
        const Published now {state.mode,         state.level,   state.pwmRunning,
                             state.pwmFrequency, state.pwmDuty, state.pulseCount};
        if (!(now == m_published[size_t(pin)])) {
            m_published[size_t(pin)] = now;
            m_chips->setPinState(pin, state);
        }
    }
}

// What the chips and the test put on the board's inputs.
void AvrBoard::pushInputs()
{
    for (int pin = 2; pin < kPinCount; ++pin) {
        if (pin == m_wavePin || isOutput(pin))
            continue;
        const sim::PinState state = m_chips->pin(pin);
        const bool pullUp = portRegister(pin, 2) & (1 << pinBit(pin));
        const int driven = m_driven[size_t(pin)];
        const bool high = driven ? driven > 0 : (state.inputLevel || pullUp);
        if (bool(portRegister(pin, 0) & (1 << pinBit(pin))) != high)
            avr_raise_irq(pinIrq(pin), high);
        if (pin >= 14)
            avr_raise_irq(avr_io_getirq(m_avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0 + pin - 14),
                          uint32_t(qRound(state.analogVolts * 1000.0)));
    }
}

int AvrBoard::spiControl() const
{
    return m_avr->data[0x4c];
}

int AvrBoard::spiStatus() const
{
    return m_avr->data[0x4d];
}

void AvrBoard::setInput(int pin, bool high)
{
    m_driven[size_t(pin)] = high ? 1 : -1;
    pushInputs();
}

void AvrBoard::setAnalogMillivolts(int pin, int millivolts)
{
    m_chips->setAnalogVolts(pin, millivolts / 1000.0);
    pushInputs();
}

void AvrBoard::driveSquareWave(int pin, uint32_t periodMicroseconds)
{
    const bool start = m_wavePin < 0;
    m_wavePin = pin;
    m_wavePeriodUs = periodMicroseconds;
    m_waveFromChip = false;
    if (start)
        avr_cycle_timer_register(m_avr, 1, squareWave, this);
}

// The chip's FG period as the chip model tells it: asked like a board asks,
// with "T" to the board the models are attached to.
uint32_t AvrBoard::chipFgPeriodUs()
{
    m_chipReply.clear();
    m_chips->receive('T');
    return m_chipReply.trimmed().toUInt();
}

uint64_t AvrBoard::squareWave(avr_t *, uint64_t when, void *param)
{
    auto *self = static_cast<AvrBoard *>(param);
    const uint32_t periodUs = self->m_waveFromChip ? self->chipFgPeriodUs() : self->m_wavePeriodUs;
    if (periodUs == 0) {
        self->m_waveHigh = false;
        avr_raise_irq(self->pinIrq(self->m_wavePin), 0);
        return when + kSyncCycles;
    }
    self->m_waveHigh = !self->m_waveHigh;
    avr_raise_irq(self->pinIrq(self->m_wavePin), self->m_waveHigh);
    return when + qMax<uint64_t>(1, uint64_t(periodUs) * (kHz / 1000000) / 2);
}
