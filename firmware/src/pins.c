#include "board.h"
#include "pins.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>

volatile uint8_t *pin_port(uint8_t pin)
{
    return pin < 8 ? &PORTD : pin < 14 ? &PORTB : &PORTC;
}

static volatile uint8_t *pin_ddr(uint8_t pin)
{
    return pin < 8 ? &DDRD : pin < 14 ? &DDRB : &DDRC;
}

static volatile uint8_t *pin_in(uint8_t pin)
{
    return pin < 8 ? &PIND : pin < 14 ? &PINB : &PINC;
}

/* Each pin's bit in its port, looked up: shifting by a variable count is a
 * loop on this core. */
static const uint8_t pin_masks[PIN_COUNT] PROGMEM = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, /* 0-7: port D */
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, /* 8-13: port B */
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, /* 14-19: port C */
};

uint8_t pin_mask(uint8_t pin)
{
    return pgm_read_byte(&pin_masks[pin]);
}

int pin_valid(uint32_t pin)
{
    return pin >= 2 && pin < PIN_COUNT;
}

void pin_mode(uint8_t pin, uint8_t mode)
{
    const uint8_t mask = pin_mask(pin);
    const uint8_t sreg = SREG;
    cli();
    if (mode == 0) {
        *pin_ddr(pin) |= mask;
    } else {
        *pin_ddr(pin) &= (uint8_t)~mask;
        if (mode == 2)
            *pin_port(pin) |= mask;
        else
            *pin_port(pin) &= (uint8_t)~mask;
    }
    SREG = sreg;
}

void pin_output(uint8_t pin)
{
    pin_mode(pin, 0);
}

void pin_write(uint8_t pin, uint8_t high)
{
    const uint8_t mask = pin_mask(pin);
    const uint8_t sreg = SREG;
    cli();
    if (high)
        *pin_port(pin) |= mask;
    else
        *pin_port(pin) &= (uint8_t)~mask;
    SREG = sreg;
}

uint8_t pin_read(uint8_t pin)
{
    return (*pin_in(pin) & pin_mask(pin)) ? 1 : 0;
}

uint8_t pin_is_output(uint8_t pin)
{
    return (*pin_ddr(pin) & pin_mask(pin)) ? 1 : 0;
}

/* AVcc as reference, so 0 to 5 V reads 0 to 1023; 125 kHz ADC clock. The
 * converter stays on and makes its slower first conversion here, so each "H"
 * takes one 13-clock conversion (1664 CPU cycles). */
#define ADC_ON (_BV(ADEN) | _BV(ADPS2) | _BV(ADPS1) | _BV(ADPS0))

static uint16_t adc_convert(void)
{
    uint16_t guard = 0;
    ADCSRA = ADC_ON | _BV(ADSC);
    while ((ADCSRA & _BV(ADSC)) && ++guard < 20000) {
    }
    return ADC;
}

void adc_init(void)
{
    ADMUX = _BV(REFS0);
    adc_convert();
}

uint16_t pin_analog(uint8_t pin)
{
    ADMUX = (uint8_t)(_BV(REFS0) | (pin - FIRST_ANALOG_PIN));
    return adc_convert();
}

/* The FG period: rising edges of one pin, seen through its port's pin-change
 * interrupt and timed by the board's clock. */
#define FG_SILENCE_CYCLES (16000000UL / 2) /* no edge for 0.5 s: no rotation */

static volatile uint8_t fg_pin = 0xff;
static volatile uint8_t fg_last_level;
static volatile uint8_t fg_edges;
static volatile uint32_t fg_last_edge;
static volatile uint32_t fg_period;

static void fg_edge(void)
{
    const uint8_t level = pin_read(fg_pin);
    if (level && !fg_last_level) {
        const uint32_t now = clock_cycles();
        if (fg_edges)
            fg_period = now - fg_last_edge;
        else
            fg_edges = 1;
        fg_last_edge = now;
    }
    fg_last_level = level;
}

ISR(PCINT0_vect)
{
    fg_edge();
}

ISR(PCINT1_vect, ISR_ALIASOF(PCINT0_vect));
ISR(PCINT2_vect, ISR_ALIASOF(PCINT0_vect));

void fg_start(uint8_t pin)
{
    cli();
    PCICR = 0;
    PCMSK0 = PCMSK1 = PCMSK2 = 0;
    PCIFR = _BV(PCIF0) | _BV(PCIF1) | _BV(PCIF2);
    fg_pin = pin;
    fg_edges = 0;
    fg_period = 0;
    fg_last_level = pin_read(pin);
    if (pin < 8) {
        PCMSK2 = pin_mask(pin);
        PCICR = _BV(PCIE2);
    } else if (pin < 14) {
        PCMSK0 = pin_mask(pin);
        PCICR = _BV(PCIE0);
    } else {
        PCMSK1 = pin_mask(pin);
        PCICR = _BV(PCIE1);
    }
    sei();
}

uint32_t fg_period_us(void)
{
    uint32_t period, last;
    cli();
    period = fg_period;
    last = fg_last_edge;
    sei();
    if (fg_pin == 0xff || period == 0 || clock_cycles() - last > FG_SILENCE_CYCLES)
        return 0;
    return (period + 8u) / 16u;
}
