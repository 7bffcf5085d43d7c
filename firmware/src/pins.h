/* Port registers behind the Uno's pin numbers, for the PWM code. */
#ifndef VELBROOK_FIRMWARE_PINS_H
#define VELBROOK_FIRMWARE_PINS_H

#include <stdint.h>

volatile uint8_t *pin_port(uint8_t pin);
uint8_t pin_mask(uint8_t pin);
void pin_output(uint8_t pin);
uint8_t pin_is_output(uint8_t pin);

#endif
