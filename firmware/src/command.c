/*
 * Turns received bytes into commands, one byte at a time and without ever waiting. The feed
 * function restarts on a capital letter and otherwise builds up a decimal value, which a line feed
 * stores as a field. After the letter and after each field the field count is asked for again,
 * because a length field can change how many must follow. The caller's command is written only
 * when a feed returns 1; all progress between calls lives in the reader, which must be initialised
 * first.
 */
#include "command.h"

enum { IDLE, AFTER_LETTER, FIELD, SKIP };

static int is_capital(uint8_t byte)
{
    return byte >= 'A' && byte <= 'Z';
}

#ifdef REGISTER_TOOL_BOARD
/* The register tool's board knows "A", "R" and "G" without fields and "W"
 * with the 24 register values. */
int command_field_count(char letter, const uint32_t *fields, uint8_t count)
{
    (void)fields;
    (void)count;
    switch (letter) {
    case 'A':
    case 'R':
    case 'G':
        return 0;
    case 'W':
        return COMMAND_MAX_FIELDS;
    default:
        return -1;
    }
}
#else
/* n is the first field of "E" and the third of "R" and "W". */
static int data_bytes(uint32_t n)
{
    return n == 1 || n == 2 ? (int)n : -1;
}

/* The answer may be provisional: "W" gives 3 until its third field is known, then 4 or 5, so a
   third field of 2 makes the reader go on for two more. */
int command_field_count(char letter, const uint32_t *fields, uint8_t count)
{
    switch (letter) {
    case 'A':
    case 'T':
        return 0;
    case 'H':
    case 'I':
    case 'J':
    case 'S':
        return 1;
    case 'F':
    case 'L':
    case 'M':
        return 2;
    case 'G':
    case 'Q':
    case 'B':
        return 3;
    case 'K':
        return 4;
    case 'R':
        if (count < 3)
            return 3;
        return data_bytes(fields[2]) < 0 ? -1 : 3;
    case 'E':
        if (count < 1)
            return 3;
        return data_bytes(fields[0]) < 0 ? -1 : 3 + data_bytes(fields[0]);
    case 'W':
        if (count < 3)
            return 3;
        return data_bytes(fields[2]) < 0 ? -1 : 3 + data_bytes(fields[2]);
    default:
        return -1;
    }
}
#endif

void command_reader_init(command_reader_t *reader)
{
    reader->state = IDLE;
    reader->digits = 0;
    reader->expected = 0;
    reader->value = 0;
    reader->command.letter = 0;
    reader->command.count = 0;
}

int command_reader_busy(const command_reader_t *reader)
{
    return reader->state == AFTER_LETTER || reader->state == FIELD;
}

void command_reader_abandon(command_reader_t *reader)
{
    /* Skipping rather than idling; both ignore bytes until a capital, so late digits of the
       dropped command do no harm. */
    if (command_reader_busy(reader))
        reader->state = SKIP;
}

static int start(command_reader_t *reader, uint8_t letter, command_t *out)
{
    const int count = command_field_count((char)letter, reader->command.field, 0);
    reader->digits = 0;
    reader->value = 0;
    reader->command.letter = (char)letter;
    reader->command.count = 0;
    if (count < 0) {
        reader->state = SKIP;
        return 0;
    }
    /* Complete on the letter alone; a line feed after it arrives in IDLE and is ignored. */
    if (count == 0) {
        reader->state = IDLE;
        *out = reader->command;
        return 1;
    }
    reader->expected = (uint8_t)count;
    reader->state = AFTER_LETTER;
    return 0;
}

static int end_field(command_reader_t *reader, command_t *out)
{
    command_t *command = &reader->command;
    int count;
    /* A line feed without digits is no zero: the whole command is dropped. */
    if (reader->digits == 0) {
        reader->state = SKIP;
        return 0;
    }
    command->field[command->count++] = reader->value;
    reader->digits = 0;
    reader->value = 0;
    count = command_field_count(command->letter, command->field, command->count);
    /* Keeps the next store inside the field array, since a field is only read while count is below
       expected. */
    if (count < 0 || count > COMMAND_MAX_FIELDS) {
        reader->state = SKIP;
        return 0;
    }
    reader->expected = (uint8_t)count;
    if (command->count < reader->expected) {
        reader->state = FIELD;
        return 0;
    }
    reader->state = IDLE;
    *out = *command;
    return 1;
}

int command_reader_feed(command_reader_t *reader, uint8_t byte, command_t *out)
{
    if (is_capital(byte))
        return start(reader, byte, out);

    switch (reader->state) {
    case AFTER_LETTER:
        /* Left after one byte, so just one line feed is forgiven here; a second one ends an empty
           field. */
        reader->state = FIELD;
        if (byte == '\n')
            return 0; /* the first field's second layout: a line feed after the letter */
        /* fall through */
    case FIELD:
        if (byte == '\n')
            return end_field(reader, out);
        if (byte >= '0' && byte <= '9') {
            /* After 429496729 a 5 is still taken and a 6 drops the command. Leading zeros use up
               the ten digits too. */
            const uint32_t digit = (uint32_t)(byte - '0');
            /* past 4294967295: compared without dividing, which takes the
             * AVR hundreds of cycles per digit */
            if (reader->digits >= COMMAND_MAX_DIGITS || reader->value > UINT32_MAX / 10u
                || (reader->value == UINT32_MAX / 10u && digit > UINT32_MAX % 10u)) {
                reader->state = SKIP;
                return 0;
            }
            reader->value = reader->value * 10u + digit;
            ++reader->digits;
            return 0;
        }
        reader->state = SKIP;
        return 0;
    default:
        /* between commands, or dropping one: wait for the next letter */
        return 0;
    }
}
