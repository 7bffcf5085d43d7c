#include "board.h"

#include <avr/interrupt.h>
#include <avr/io.h>

/* Timer 0 runs the board's clock and the PWM of pins 5 and 6 (fast PWM, top
 * 255); "L" may change its divider, so every overflow adds what one overflow
 * lasts at the divider in use. */
static volatile uint32_t overflow_cycles;
static volatile uint16_t cycles_per_tick = 64;

static const uint16_t dividers[] = {0, 1, 8, 64, 256, 1024};

ISR(TIMER0_OVF_vect)
{
    overflow_cycles += (uint32_t)cycles_per_tick * 256u;
}

void clock_init(void)
{
    TCCR0A = _BV(WGM01) | _BV(WGM00);
    TCCR0B = _BV(CS01) | _BV(CS00);
    TIMSK0 = _BV(TOIE0);
}

void clock_set_prescaler(uint8_t cs)
{
    const uint8_t sreg = SREG;
    cli();
    /* account for the part of the tick already counted at the old divider */
    overflow_cycles += (uint32_t)cycles_per_tick * TCNT0;
    TCNT0 = 0;
    if (TIFR0 & _BV(TOV0)) {
        overflow_cycles += (uint32_t)cycles_per_tick * 256u;
        TIFR0 = _BV(TOV0);
    }
    cycles_per_tick = dividers[cs];
    TCCR0B = (uint8_t)((TCCR0B & ~0x07) | cs);
    SREG = sreg;
}

uint32_t clock_cycles(void)
{
    const uint8_t sreg = SREG;
    uint32_t base;
    uint8_t count;
    cli();
    base = overflow_cycles;
    count = TCNT0;
    if ((TIFR0 & _BV(TOV0)) && count < 255)
        base += (uint32_t)cycles_per_tick * 256u;
    SREG = sreg;
    return base + (uint32_t)cycles_per_tick * count;
}
