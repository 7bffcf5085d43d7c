#include "board.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>

/* Both rings are powers of two. The reception ring holds a start-up burst of
 * commands while a slow command (an I2C transaction, a conversion) runs. */
#define RX_SIZE 128
#define TX_SIZE 64

static volatile uint8_t rx_buffer[RX_SIZE];
static volatile uint8_t rx_head, rx_tail;
static volatile uint8_t tx_buffer[TX_SIZE];
static volatile uint8_t tx_head, tx_tail;

ISR(USART_RX_vect)
{
    const uint8_t byte = UDR0;
    const uint8_t next = (uint8_t)((rx_head + 1) & (RX_SIZE - 1));
    if (next != rx_tail) { /* a full ring drops the byte rather than the ring */
        rx_buffer[rx_head] = byte;
        rx_head = next;
    }
}

ISR(USART_UDRE_vect)
{
    if (tx_head == tx_tail) {
        UCSR0B &= (uint8_t)~_BV(UDRIE0);
        return;
    }
    UDR0 = tx_buffer[tx_tail];
    tx_tail = (uint8_t)((tx_tail + 1) & (TX_SIZE - 1));
}

void uart_init(void)
{
    /* 16 MHz / (8 x 52) = 38461 baud, 0.2 % off 38400 */
    UCSR0A = _BV(U2X0);
    UBRR0 = 51;
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

int uart_getc(void)
{
    uint8_t byte;
    if (rx_head == rx_tail)
        return -1;
    byte = rx_buffer[rx_tail];
    rx_tail = (uint8_t)((rx_tail + 1) & (RX_SIZE - 1));
    return byte;
}

uint8_t uart_rx_waiting(void)
{
    return rx_head != rx_tail;
}

void uart_putc(char c)
{
    uint8_t next;
    const uint8_t sreg = SREG;
    cli();
    /* an idle transmitter takes the byte at once, without the interrupt's
     * round trip */
    if (tx_head == tx_tail && (UCSR0A & _BV(UDRE0))) {
        UDR0 = (uint8_t)c;
        SREG = sreg;
        return;
    }
    SREG = sreg;
    next = (uint8_t)((tx_head + 1) & (TX_SIZE - 1));
    while (next == tx_tail) {
        /* the ring drains by interrupt; wait for room */
    }
    tx_buffer[tx_head] = (uint8_t)c;
    tx_head = next;
    UCSR0B |= _BV(UDRIE0);
}

void uart_puts(const char *text)
{
    while (*text)
        uart_putc(*text++);
}

static const uint32_t powers_of_ten[] PROGMEM = {
    1000000000UL, 100000000UL, 10000000UL, 1000000UL, 100000UL, 10000UL, 1000UL, 100UL, 10UL,
};

/* Digits from the top down without dividing, so the first one goes out
 * before the rest are worked out. */
static void put_decimal(uint32_t value)
{
    uint8_t i, started = 0;
    for (i = 0; i < sizeof powers_of_ten / sizeof powers_of_ten[0]; ++i) {
        const uint32_t power = pgm_read_dword(&powers_of_ten[i]);
        char digit = '0';
        while (value >= power) {
            value -= power;
            ++digit;
        }
        if (digit != '0' || started) {
            uart_putc(digit);
            started = 1;
        }
    }
    uart_putc((char)('0' + value));
}

static void put_nibble(uint8_t nibble)
{
    uart_putc((char)(nibble < 10 ? '0' + nibble : 'A' + nibble - 10));
}

/* The value's bytes from the top (the core is little-endian), each split in
 * two nibbles: shifting 32 bits by a count is a slow loop on this core. */
static void put_hexadecimal(uint32_t value)
{
    const uint8_t *bytes = (const uint8_t *)&value;
    uint8_t i = 4, started = 0;
    while (i-- > 0) {
        const uint8_t high = (uint8_t)(bytes[i] >> 4), low = (uint8_t)(bytes[i] & 0x0f);
        if (high != 0 || started) {
            put_nibble(high);
            started = 1;
        }
        if (low != 0 || started || i == 0) {
            put_nibble(low);
            started = 1;
        }
    }
}

void uart_put_number(uint32_t value, uint8_t base)
{
    if (base == 16)
        put_hexadecimal(value);
    else
        put_decimal(value);
    uart_putc('\r');
    uart_putc('\n');
}
