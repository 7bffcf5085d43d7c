#include "board.h"
#include "pins.h"

#include <avr/interrupt.h>
#include <avr/io.h>

/* Pins with a timer output: 6 and 5 on timer 0 (A, B), 9 and 10 on timer 1,
 * 11 and 3 on timer 2. Timer 0 also keeps the board's clock, so it always
 * counts to 255 and "K" picks the nearest of its five frequencies; timers 1
 * and 2 count to a top that "K" computes, so pins 9, 10 and 3 run any
 * frequency ("K" on pin 11 picks the nearest of timer 2's seven). */
enum { CHANNELS = 6 };
static const uint8_t channel_pin[CHANNELS] = {6, 5, 9, 10, 11, 3};

typedef struct {
    uint8_t on;
    uint8_t inverted; /* low for the duty, high for the rest */
    uint8_t duty; /* percent */
} channel_t;

typedef struct {
    uint8_t free_top; /* counting to top rather than to 255 */
    uint8_t cs; /* clock select */
    uint8_t l_cs; /* the clock select "L" chose, used by "M" */
    uint16_t top;
} timer_t;

static channel_t channels[CHANNELS];
static uint8_t marked_inverted[CHANNELS]; /* by "J" */
static timer_t timers[3] = {{0, 3, 3, 255}, {0, 3, 3, 255}, {0, 4, 4, 255}};

static const uint16_t dividers01[] = {1, 8, 64, 256, 1024};
static const uint16_t dividers2[] = {1, 8, 32, 64, 128, 256, 1024};
/* "L" codes 1 to 5 are dividers 1, 8, 64, 256 and 1024 */
static const uint8_t l_cs2[] = {1, 2, 4, 6, 7};

static int channel_of(uint8_t pin)
{
    uint8_t c;
    for (c = 0; c < CHANNELS; ++c) {
        if (channel_pin[c] == pin)
            return c;
    }
    return -1;
}

static volatile uint8_t *control_a(uint8_t timer)
{
    return timer == 0 ? &TCCR0A : timer == 1 ? &TCCR1A : &TCCR2A;
}

static void set_compare(uint8_t c, uint16_t value)
{
    switch (c) {
    case 0: OCR0A = (uint8_t)value; break;
    case 1: OCR0B = (uint8_t)value; break;
    case 2: OCR1A = value; break;
    case 3: OCR1B = value; break;
    case 4: OCR2A = (uint8_t)value; break;
    default: OCR2B = (uint8_t)value; break;
    }
}

/* COM bits: 0 disconnected (the port drives the pin), 2 high until the
 * compare match, 3 low until it. */
static void set_output_mode(uint8_t c, uint8_t com)
{
    volatile uint8_t *reg = control_a((uint8_t)(c / 2));
    const uint8_t shift = (c & 1) ? 4 : 6;
    *reg = (uint8_t)((*reg & ~(3u << shift)) | (uint8_t)(com << shift));
}

static void apply(uint8_t c)
{
    const channel_t *ch = &channels[c];
    const timer_t *t = &timers[c / 2];
    const uint8_t pin = channel_pin[c];
    uint32_t ticks, high;
    if (!ch->on)
        return;
    /* with timer 2 counting to OCR2A, pin 11's compare register is the top */
    if (c == 4 && t->free_top) {
        set_output_mode(c, 0);
        pin_write(pin, ch->inverted);
        return;
    }
    ticks = (uint32_t)t->top + 1u;
    high = (ticks * ch->duty + 50u) / 100u;
    if (high == 0 || high >= ticks) {
        set_output_mode(c, 0);
        pin_write(pin, (uint8_t)((high != 0) ^ ch->inverted));
        return;
    }
    set_compare(c, (uint16_t)(high - 1u));
    set_output_mode(c, ch->inverted ? 3 : 2);
}

static void configure(uint8_t timer, uint8_t free_top, uint8_t cs, uint16_t top)
{
    timer_t *t = &timers[timer];
    t->free_top = free_top;
    t->cs = cs;
    t->top = free_top ? top : 255;
    if (timer == 0) {
        clock_set_prescaler(cs);
    } else if (timer == 1) {
        TCCR1B = 0;
        TCNT1 = 0;
        if (free_top) {
            ICR1 = top;
            TCCR1A = (uint8_t)((TCCR1A & 0xf0) | _BV(WGM11));
        } else {
            TCCR1A = (uint8_t)((TCCR1A & 0xf0) | _BV(WGM10));
        }
    } else {
        TCCR2B = 0;
        TCNT2 = 0;
        if (free_top)
            OCR2A = (uint8_t)top;
        TCCR2A = (uint8_t)((TCCR2A & 0xf0) | _BV(WGM21) | _BV(WGM20));
    }
    /* compare values before the clock starts, so the first period is right */
    apply((uint8_t)(timer * 2));
    apply((uint8_t)(timer * 2 + 1));
    if (timer == 1)
        TCCR1B = (uint8_t)((free_top ? _BV(WGM13) | _BV(WGM12) : _BV(WGM12)) | cs);
    else if (timer == 2)
        TCCR2B = (uint8_t)((free_top ? _BV(WGM22) : 0) | cs);
}

static void timers_init(void)
{
    configure(1, 0, timers[1].cs, 255);
    configure(2, 0, timers[2].cs, 255);
}

/* The smallest divider whose count for one period fits the timer: the finest
 * duty steps. */
static void configure_frequency(uint8_t timer, uint32_t hz)
{
    const uint16_t *dividers = timer == 2 ? dividers2 : dividers01;
    const uint8_t n = timer == 2 ? 7 : 5;
    const uint32_t max_ticks = timer == 1 ? 65536u : 256u;
    uint32_t ticks = 0;
    uint8_t i;
    for (i = 0; i < n; ++i) {
        const uint32_t clock = F_CPU / dividers[i];
        ticks = (clock + hz / 2) / hz;
        if (ticks <= max_ticks)
            break;
    }
    if (i == n) {
        i = (uint8_t)(n - 1);
        ticks = max_ticks;
    }
    if (ticks < 2)
        ticks = 2;
    configure(timer, 1, (uint8_t)(i + 1), (uint16_t)(ticks - 1));
}

/* Counting to 255: the divider whose frequency is nearest. */
static void configure_nearest(uint8_t timer, uint32_t hz)
{
    const uint16_t *dividers = timer == 2 ? dividers2 : dividers01;
    const uint8_t n = timer == 2 ? 7 : 5;
    uint32_t best_error = UINT32_MAX;
    uint8_t best = 0, i;
    for (i = 0; i < n; ++i) {
        const uint32_t f = F_CPU / 256u / dividers[i];
        const uint32_t error = f > hz ? f - hz : hz - f;
        if (error < best_error) {
            best_error = error;
            best = i;
        }
    }
    configure(timer, 0, (uint8_t)(best + 1), 255);
}

/* Pulse trains: on pins 3, 9 and 10 by the timer, counting compare matches
 * (the falling edges); on any other pin by the main loop. */
static volatile uint8_t pulse_channel = 0xff;
static volatile uint32_t pulses_left;
static uint8_t soft_pin = 0xff;
static uint32_t soft_toggles;
static uint32_t soft_half_period;
static uint32_t soft_next;

static void compare_interrupt(uint8_t c, uint8_t on)
{
    switch (c) {
    case 2:
        TIFR1 = _BV(OCF1A);
        TIMSK1 = on ? _BV(OCIE1A) : 0;
        break;
    case 3:
        TIFR1 = _BV(OCF1B);
        TIMSK1 = on ? _BV(OCIE1B) : 0;
        break;
    case 5:
        TIFR2 = _BV(OCF2B);
        TIMSK2 = on ? _BV(OCIE2B) : 0;
        break;
    default:
        break;
    }
}

static void pulse_edge(void)
{
    if (pulses_left && --pulses_left == 0) {
        set_output_mode(pulse_channel, 0);
        compare_interrupt(pulse_channel, 0);
        channels[pulse_channel].on = 0;
        pulse_channel = 0xff;
    }
}

ISR(TIMER1_COMPA_vect)
{
    pulse_edge();
}
ISR(TIMER1_COMPB_vect, ISR_ALIASOF(TIMER1_COMPA_vect));
ISR(TIMER2_COMPB_vect, ISR_ALIASOF(TIMER1_COMPA_vect));

static void pulses_stop(uint8_t pin)
{
    const uint8_t sreg = SREG;
    cli();
    if (pulse_channel != 0xff && channel_pin[pulse_channel] == pin) {
        compare_interrupt(pulse_channel, 0);
        pulse_channel = 0xff;
        pulses_left = 0;
    }
    SREG = sreg;
    if (soft_pin == pin)
        soft_pin = 0xff;
}

void pwm_stop(uint8_t pin)
{
    const int c = channel_of(pin);
    pulses_stop(pin);
    if (c >= 0) {
        channels[c].on = 0;
        set_output_mode((uint8_t)c, 0);
    }
}

void pwm_prepare(uint8_t pin)
{
    const int c = channel_of(pin);
    if (c >= 0)
        marked_inverted[c] = 0;
}

void pwm_invert(uint8_t pin)
{
    const int c = channel_of(pin);
    if (c >= 0)
        marked_inverted[c] = 1;
}

static void start(uint8_t c, uint32_t duty, uint8_t inverted)
{
    channels[c].on = 1;
    channels[c].duty = (uint8_t)(duty > 100 ? 100 : duty);
    channels[c].inverted = inverted;
    pin_output(channel_pin[c]);
}

void pwm_run(uint8_t pin, uint32_t hz, uint32_t duty, uint8_t active_high)
{
    const int c = channel_of(pin);
    uint8_t timer;
    if (c < 0 || hz == 0)
        return;
    pulses_stop(pin);
    timer = (uint8_t)(c / 2);
    start((uint8_t)c, duty, (uint8_t)(marked_inverted[c] || !active_high));
    if (timer == 0 || c == 4)
        configure_nearest(timer, hz);
    else
        configure_frequency(timer, hz);
}

void pwm_prescaler(uint8_t pin, uint32_t code)
{
    const int c = channel_of(pin);
    uint8_t timer, cs;
    if (c < 0 || code < 1 || code > 5)
        return;
    timer = (uint8_t)(c / 2);
    cs = timer == 2 ? l_cs2[code - 1] : (uint8_t)code;
    timers[timer].l_cs = cs;
    configure(timer, 0, cs, 255);
}

void pwm_timer_duty(uint8_t pin, uint32_t duty)
{
    const int c = channel_of(pin);
    timer_t *t;
    if (c < 0)
        return;
    pulses_stop(pin);
    t = &timers[c / 2];
    start((uint8_t)c, duty, marked_inverted[c]);
    if (t->free_top || t->cs != t->l_cs)
        configure((uint8_t)(c / 2), 0, t->l_cs, 255);
    else
        apply((uint8_t)c);
}

void pulses_start(uint8_t pin, uint32_t hz, uint32_t count)
{
    const int c = channel_of(pin);
    pwm_stop(pin);
    pin_write(pin, 0);
    pin_output(pin);
    if (hz == 0 || count == 0)
        return;
    if (c == 2 || c == 3 || c == 5) {
        const uint8_t timer = (uint8_t)(c / 2);
        channels[c].on = 1;
        channels[c].duty = 50;
        channels[c].inverted = 0;
        configure_frequency(timer, hz);
        cli();
        /* the next count wraps to the bottom, where the first pulse rises */
        if (timer == 1)
            TCNT1 = timers[1].top;
        else
            TCNT2 = (uint8_t)timers[2].top;
        pulses_left = count;
        pulse_channel = (uint8_t)c;
        compare_interrupt((uint8_t)c, 1);
        sei();
        return;
    }
    soft_pin = pin;
    if (count > 0x7fffffffu)
        count = 0x7fffffffu; /* two toggles a pulse must fit the counter */
    soft_toggles = count * 2u;
    soft_half_period = F_CPU / 2u / hz;
    if (soft_half_period == 0)
        soft_half_period = 1;
    soft_next = clock_cycles();
}

void pulses_poll(void)
{
    if (soft_pin == 0xff)
        return;
    if ((int32_t)(clock_cycles() - soft_next) < 0)
        return;
    pin_write(soft_pin, (uint8_t)(soft_toggles & 1u) ? 0 : 1);
    soft_next += soft_half_period;
    if (--soft_toggles == 0)
        soft_pin = 0xff;
}

uint8_t pulses_busy(void)
{
    return soft_pin != 0xff;
}

void pwm_init(void)
{
    timers_init();
}
