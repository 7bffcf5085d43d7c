/* The register tool's board: it copies the QM5360's 24 configuration
 * registers (MRCONF0 to MRCONF12 at 0x00 to 0x0C, MRSPCT0 to MRSPCT10 at 0x10
 * to 0x1A) to and from the program by itself, over SPI with the settings the
 * QM5360 windows choose: chip select 10, clock / 128, MSB first, mode 0.
 *
 * A QM5360 frame is the address byte (bit 7 set for a write) and a data
 * byte; the chip answers the data byte with what the frame before latched, so
 * the 24 registers take 25 read frames, and the first read after a write
 * would be stale. */
#include "board.h"
#include "command.h"

#define CHIP_SELECT 10
#define WRITE_FLAG 0x80u
#define REGISTER_COUNT 24

static uint8_t register_address(uint8_t index)
{
    return index < 13 ? index : (uint8_t)(0x10u + index - 13u);
}

static uint8_t frame(uint8_t address_byte, uint8_t data)
{
    uint8_t latched;
    spi_select(CHIP_SELECT);
    (void)spi_exchange(address_byte); /* the status byte: not part of the reply */
    latched = spi_exchange(data);
    spi_deselect(CHIP_SELECT);
    return latched;
}

/* "R": the 24 values in address order, one decimal line each. */
static void read_registers(void)
{
    uint8_t i;
    spi_configure(3, 1, 0);
    (void)frame(register_address(0), 0);
    for (i = 0; i < REGISTER_COUNT; ++i) {
        /* the last frame asks for the last register again */
        const uint8_t next = (uint8_t)(i + 1 < REGISTER_COUNT ? i + 1 : i);
        uart_put_number(frame(register_address(next), 0), 10);
    }
}

/* "W": all 24 or, with a value over 255, none. */
static void write_registers(const command_t *c)
{
    uint8_t i;
    for (i = 0; i < REGISTER_COUNT; ++i) {
        if (c->field[i] > 255)
            return;
    }
    spi_configure(3, 1, 0);
    for (i = 0; i < REGISTER_COUNT; ++i)
        (void)frame((uint8_t)(WRITE_FLAG | register_address(i)), (uint8_t)c->field[i]);
}

void register_tool_execute(const command_t *c)
{
    switch (c->letter) {
    case 'R':
        read_registers();
        break;
    case 'W':
        write_registers(c);
        break;
    default:
        /* "G" ends the tool's session: the chip keeps what it holds */
        break;
    }
}
