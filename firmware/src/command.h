/* The board's reading of the command framing: one capital letter, then
 * decimal fields each ended by a line feed. Free of AVR headers, so the host
 * compiles it too (fuzz target, tests). */
#ifndef VELBROOK_FIRMWARE_COMMAND_H
#define VELBROOK_FIRMWARE_COMMAND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef REGISTER_TOOL_BOARD
/* The register tool's board: "W" carries its 24 register values. */
#define COMMAND_MAX_FIELDS 24
#else
/* "E" and "W" are the longest: three fields, then one or two data bytes. */
#define COMMAND_MAX_FIELDS 5
#endif
/* 4294967295 has ten digits; a longer field is dropped. */
#define COMMAND_MAX_DIGITS 10

typedef struct {
    char letter;
    uint8_t count;
    uint32_t field[COMMAND_MAX_FIELDS];
} command_t;

typedef struct {
    uint8_t state;
    uint8_t digits;
    uint8_t expected;
    uint32_t value;
    command_t command;
} command_reader_t;

void command_reader_init(command_reader_t *reader);

/* Takes one received byte; returns 1 and fills *out when it completes a
 * command. A byte that breaks the framing drops the command it belongs to and
 * everything up to the next capital letter; a capital letter always starts a
 * new command, so a command cut short never swallows the next one. */
int command_reader_feed(command_reader_t *reader, uint8_t byte, command_t *out);

/* True while a command has begun and not yet ended. */
int command_reader_busy(const command_reader_t *reader);

/* Drops a command that has begun (the line went quiet in its middle). */
void command_reader_abandon(command_reader_t *reader);

/* The number of fields of a command with this letter, given the fields read so
 * far (count of them in fields): -1 for a letter the board does not know or
 * a length field out of range (n of "E", "R" and "W" is 1 or 2). */
int command_field_count(char letter, const uint32_t *fields, uint8_t count);

#ifdef __cplusplus
}
#endif

#endif
