/* The interface board: reads commands from the serial link and carries them
 * out on the pins, the timers, SPI and I2C. */
#include "board.h"
#include "command.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>

/* A command whose next byte does not come within this is dropped. */
#define PAUSE_CYCLES (F_CPU / 4u) /* 250 ms */
/* The stand-alone switch (pin 7 to ground) counts once it has been closed
 * this long; its line repeats while it stays closed. */
#define SWITCH_SETTLE_CYCLES (F_CPU / 20u) /* 50 ms */
#define STANDALONE_REPEAT_CYCLES F_CPU /* 1 s */

static const char identification[] PROGMEM = "Korvane interface board 58213\r\n";

static void put_text(const char *text)
{
    char c;
    while ((c = (char)pgm_read_byte(text++)) != 0)
        uart_putc(c);
}

#ifdef REGISTER_TOOL_BOARD

static void execute(const command_t *c)
{
    if (c->letter == 'A')
        put_text(identification);
    else
        register_tool_execute(c);
}

/* This board has no stand-alone switch. */
static void watch_switch(uint8_t between_commands)
{
    (void)between_commands;
}
#else
static void spi_command(const command_t *c)
{
    uint8_t i;
    const uint8_t count = (uint8_t)(c->field[0] + 1);
    const uint8_t chip_select = (uint8_t)c->field[1];
    if (!pin_valid(chip_select))
        return;
    /* One frame under one chip select; each byte's line goes out by interrupt
     * while the next byte shifts. SPI shifts the low eight bits of each
     * value. */
    spi_select(chip_select);
    for (i = 0; i < count; ++i)
        uart_put_number(spi_exchange((uint8_t)c->field[2 + i]), 16);
    spi_deselect(chip_select);
}

static void i2c_command(const command_t *c)
{
    uint8_t data[2], i;
    const uint8_t count = (uint8_t)c->field[2];
    if (c->field[0] > 127 || c->field[1] > 255)
        return;
    if (c->letter == 'R') {
        if (twi_read((uint8_t)c->field[0], (uint8_t)c->field[1], data, count)) {
            for (i = 0; i < count; ++i)
                uart_put_number(data[i], 10);
        }
        return;
    }
    for (i = 0; i < count; ++i) {
        if (c->field[3 + i] > 255)
            return;
        data[i] = (uint8_t)c->field[3 + i];
    }
    twi_write((uint8_t)c->field[0], (uint8_t)c->field[1], data, count);
}

static void pin_command(const command_t *c)
{
    const uint8_t pin = (uint8_t)c->field[0];
    if (!pin_valid(c->field[0]))
        return;
    switch (c->letter) {
    case 'F':
        if (c->field[1] <= 2) {
            pwm_stop(pin);
            pin_mode(pin, (uint8_t)c->field[1]);
        }
        break;
    case 'G':
        pwm_stop(pin);
        pin_write(pin, c->field[1] == c->field[2]);
        break;
    case 'H':
        uart_put_number(pin >= FIRST_ANALOG_PIN ? pin_analog(pin) : pin_read(pin), 10);
        break;
    case 'I':
        pwm_prepare(pin);
        break;
    case 'J':
        pwm_invert(pin);
        break;
    case 'K':
        pwm_run(pin, c->field[1], c->field[2], c->field[3] != 0);
        break;
    case 'L':
        pwm_prescaler(pin, c->field[1]);
        break;
    case 'M':
        pwm_timer_duty(pin, c->field[1]);
        break;
    case 'Q':
        pulses_start(pin, c->field[1], c->field[2]);
        break;
    case 'S':
        fg_start(pin);
        break;
    default:
        break;
    }
}

static void execute(const command_t *c)
{
    switch (c->letter) {
    case 'A':
        put_text(identification);
        break;
    case 'T':
        uart_put_number(fg_period_us(), 10);
        break;
    case 'B':
        spi_configure(c->field[0], c->field[1], c->field[2]);
        break;
    case 'E':
        spi_command(c);
        break;
    case 'R':
    case 'W':
        i2c_command(c);
        break;
    default:
        pin_command(c);
        break;
    }
}


static const char standalone_line[] PROGMEM = "StandAlone\r\n";

/* Pin 7 with its pull-up: closed to ground means stand-alone operation. */
static void watch_switch(uint8_t between_commands)
{
    static uint32_t closed_since, last_sent;
    static uint8_t closed, announced;
    const uint32_t now = clock_cycles();
    const uint8_t low = !(PIND & _BV(PD7)) && !(DDRD & _BV(PD7));
    if (!low) {
        closed = announced = 0;
        return;
    }
    if (!closed) {
        closed = 1;
        closed_since = now;
        return;
    }
    if (!between_commands || now - closed_since < SWITCH_SETTLE_CYCLES)
        return;
    if (!announced || now - last_sent >= STANDALONE_REPEAT_CYCLES) {
        put_text(standalone_line);
        announced = 1;
        last_sent = now;
    }
}

#endif

int main(void)
{
    command_reader_t reader;
    command_t command;
    uint32_t last_byte = 0;

    clock_init();
    pwm_init();
    uart_init();
    adc_init();
    pin_mode(STANDALONE_PIN, 2);
    command_reader_init(&reader);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();

    for (;;) {
        int byte;
        while ((byte = uart_getc()) >= 0) {
            last_byte = clock_cycles();
            if (command_reader_feed(&reader, (uint8_t)byte, &command))
                execute(&command);
            pulses_poll();
        }
        if (command_reader_busy(&reader) && clock_cycles() - last_byte > PAUSE_CYCLES)
            command_reader_abandon(&reader);
        watch_switch(!command_reader_busy(&reader));
        pulses_poll();

        /* sleep until the next interrupt (a byte, a clock tick) */
        cli();
        if (!uart_rx_waiting() && !pulses_busy()) {
            sleep_enable();
            sei();
            sleep_cpu();
            sleep_disable();
        }
        sei();
    }
}
