/* The ATmega328P at 16 MHz with the Uno's pin numbers: digital 0 to 13,
 * analog inputs 14 to 19. */
#ifndef VELBROOK_FIRMWARE_BOARD_H
#define VELBROOK_FIRMWARE_BOARD_H

#include "command.h"

#include <stdint.h>

#define PIN_COUNT 20
#define FIRST_ANALOG_PIN 14
#define STANDALONE_PIN 7

/* clock.c: CPU cycles since start, from timer 0's overflows (wraps after
 * about 268 s; differences stay right). */
void clock_init(void);
uint32_t clock_cycles(void);
void clock_set_prescaler(uint8_t cs); /* timer 0's clock select, 1 to 5 */

/* uart.c: 38400 baud, 8N1; reception and sending by interrupt. */
void uart_init(void);
int uart_getc(void); /* -1 when nothing is waiting */
uint8_t uart_rx_waiting(void);
void uart_putc(char c);
void uart_puts(const char *text);
void uart_put_number(uint32_t value, uint8_t base); /* 10 or 16: digits, then \r\n */

/* pins.c: modes, levels, analog reads, the FG period. */
int pin_valid(uint32_t pin); /* 2 to 19: 0 and 1 carry the serial link */
void pin_mode(uint8_t pin, uint8_t mode); /* 0 output, 1 input, 2 input with pull-up */
void pin_write(uint8_t pin, uint8_t high);
uint8_t pin_read(uint8_t pin);
void adc_init(void);
uint16_t pin_analog(uint8_t pin);
void fg_start(uint8_t pin);
uint32_t fg_period_us(void);

/* pwm.c: the timers' PWM and pulse trains. */
void pwm_init(void);
void pwm_stop(uint8_t pin);
void pwm_prepare(uint8_t pin);
void pwm_invert(uint8_t pin);
void pwm_run(uint8_t pin, uint32_t hz, uint32_t duty, uint8_t active_high);
void pwm_prescaler(uint8_t pin, uint32_t code);
void pwm_timer_duty(uint8_t pin, uint32_t duty);
void pulses_start(uint8_t pin, uint32_t hz, uint32_t count);
void pulses_poll(void);
uint8_t pulses_busy(void); /* software pulses need the main loop awake */

/* bus.c: SPI and I2C. */
int spi_configure(uint32_t divider, uint32_t order, uint32_t mode);
void spi_select(uint8_t chip_select); /* low, with the settings of the last "B" */
uint8_t spi_exchange(uint8_t out);
void spi_deselect(uint8_t chip_select);
int twi_read(uint8_t address, uint8_t reg, uint8_t *data, uint8_t count);
int twi_write(uint8_t address, uint8_t reg, const uint8_t *data, uint8_t count);

/* registertool.c, in the register tool's image only: "R", "W" and "G". */
void register_tool_execute(const command_t *c);

#endif
