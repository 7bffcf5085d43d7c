#include "board.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <stdlib.h>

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
    const uint8_t next = (uint8_t)((tx_head + 1) & (TX_SIZE - 1));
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

void uart_put_number(uint32_t value, uint8_t base)
{
    /* avr-libc's conversion (lowercase digits) is several times quicker than
     * dividing here: the reply's first byte waits for it */
    char digits[11];
    char *c;
    ultoa(value, digits, base);
    for (c = digits; *c; ++c)
        uart_putc(*c >= 'a' ? (char)(*c - 'a' + 'A') : *c);
    uart_putc('\r');
    uart_putc('\n');
}
