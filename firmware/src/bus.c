#include "board.h"
#include "pins.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/twi.h>

/* SPI master on pins 10 (SS, kept an output so the port stays master), 11
 * (MOSI), 12 (MISO) and 13 (SCK). It starts at the first "B" or "E", so
 * pins 11 and 13 stay free for anything else until then. The defaults are
 * clock / 4, MSB first, mode 0. */
static uint8_t spi_control = _BV(SPE) | _BV(MSTR);
static uint8_t spi_double;
static uint8_t spi_running;

static void spi_begin(void)
{
    if (!spi_running) {
        pin_write(10, 1);
        pin_output(10);
        pin_output(11);
        pin_output(13);
        spi_running = 1;
    }
    SPCR = spi_control;
    SPSR = spi_double;
}

int spi_configure(uint32_t divider, uint32_t order, uint32_t mode)
{
    if (divider > 6 || order > 1 || (mode & ~0x0cu) != 0)
        return 0;
    /* divider codes: bits 0-1 the rate, bit 2 double speed */
    spi_control = (uint8_t)(_BV(SPE) | _BV(MSTR) | (order ? 0 : _BV(DORD)) | mode | (divider & 3u));
    spi_double = (divider & 4u) ? _BV(SPI2X) : 0;
    spi_begin();
    return 1;
}

uint8_t spi_exchange(uint8_t out)
{
    uint16_t guard = 0;
    SPDR = out;
    /* a byte at clock / 128 takes 1024 cycles */
    while (!(SPSR & _BV(SPIF)) && ++guard < 4000) {
    }
    return SPDR;
}

void spi_select(uint8_t chip_select)
{
    spi_begin();
    /* high before it becomes an output, so the chip sees no false start */
    pin_write(chip_select, 1);
    pin_output(chip_select);
    pin_write(chip_select, 0);
}

void spi_deselect(uint8_t chip_select)
{
    pin_write(chip_select, 1);
}

/* I2C master at 400 kHz (the PMBus devices on these boards take it) on pins
 * 18 (SDA) and 19 (SCL). Each step ends in the
 * TWI interrupt, which only notes it; every wait is bounded by the clock, so a
 * device that holds the bus or never answers ends the transaction and the
 * command stays without reply. */
#define TWI_STEP_CYCLES (F_CPU / 100u) /* 10 ms: a step takes 23 us */
#define TWI_STOP_CYCLES (F_CPU / 10000u) /* 100 us */

static volatile uint8_t twi_done;

ISR(TWI_vect)
{
    /* TWINT stays set (a 0 leaves it), TWIE off: the step's result waits */
    TWCR = _BV(TWEN);
    twi_done = 1;
}

static int twi_command(uint8_t bits)
{
    const uint32_t start = clock_cycles();
    twi_done = 0;
    TWCR = (uint8_t)(_BV(TWINT) | _BV(TWEN) | _BV(TWIE) | bits);
    while (!twi_done) {
        if (clock_cycles() - start > TWI_STEP_CYCLES)
            return -1;
    }
    return TW_STATUS;
}

static int twi_send(uint8_t byte)
{
    TWDR = byte;
    return twi_command(0);
}

static void twi_stop(void)
{
    const uint32_t start = clock_cycles();
    TWCR = _BV(TWINT) | _BV(TWEN) | _BV(TWSTO);
    while ((TWCR & _BV(TWSTO)) && clock_cycles() - start < TWI_STOP_CYCLES) {
    }
}

static int twi_fail(void)
{
    /* leave the bus: a hung transaction starts afresh next time */
    twi_stop();
    TWCR = 0;
    return 0;
}

/* Start and address the device: the register number follows. */
static int twi_address_register(uint8_t address, uint8_t reg)
{
    int status;
    TWBR = 12; /* 16 MHz / (16 + 2 x 12) = 400 kHz */
    TWSR = 0;
    status = twi_command(_BV(TWSTA));
    if (status != TW_START && status != TW_REP_START)
        return 0;
    /* an acknowledged address; simavr 1.6 reports it as acknowledged data */
    status = twi_send((uint8_t)(address << 1));
    if (status != TW_MT_SLA_ACK && status != TW_MT_DATA_ACK)
        return 0;
    return twi_send(reg) == TW_MT_DATA_ACK;
}

int twi_read(uint8_t address, uint8_t reg, uint8_t *data, uint8_t count)
{
    uint8_t i;
    int status;
    if (!twi_address_register(address, reg))
        return twi_fail();
    status = twi_command(_BV(TWSTA));
    if (status != TW_REP_START)
        return twi_fail();
    if (twi_send((uint8_t)((address << 1) | 1)) != TW_MR_SLA_ACK)
        return twi_fail();
    for (i = 0; i < count; ++i) {
        const uint8_t last = (uint8_t)(i + 1 == count);
        status = twi_command(last ? 0 : _BV(TWEA));
        if (status != (last ? TW_MR_DATA_NACK : TW_MR_DATA_ACK))
            return twi_fail();
        data[i] = TWDR;
    }
    twi_stop();
    return 1;
}

int twi_write(uint8_t address, uint8_t reg, const uint8_t *data, uint8_t count)
{
    uint8_t i;
    if (!twi_address_register(address, reg))
        return twi_fail();
    for (i = 0; i < count; ++i) {
        if (twi_send(data[i]) != TW_MT_DATA_ACK)
            return twi_fail();
    }
    twi_stop();
    return 1;
}
