// The interface firmware's command reader (firmware/src/command.c, compiled
// here for the host) against a second reading of the framing written here:
// every input must give the same commands, with the same fields, in order.
//
// The framing, as the board reads it:
// - a command begins at a capital letter; a letter the board does not know,
//   and every byte up to the next capital letter, is dropped;
// - "A" and "T" have no fields and are whole at their letter;
// - otherwise one line feed may follow the letter (the first field's second
//   layout), then each field is 1 to 10 decimal digits and a line feed, with
//   a value that fits in 32 bits;
// - F, L, M have 2 fields; G, Q, B, R have 3; H, I, J, S 1; K 4; E has 3 + n
//   with n its first field, W 3 + n with n its third; n of E, R and W is 1
//   or 2;
// - any other byte before the last field's line feed drops the command, and
//   a capital letter always begins the next one.

#include "command.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command
{
    char letter;
    std::vector<uint32_t> fields;
    bool operator==(const Command &o) const { return letter == o.letter && fields == o.fields; }
};

int fixedFields(char letter)
{
    const std::string two = "FLM", three = "GQBR", one = "HIJS";
    if (letter == 'A' || letter == 'T')
        return 0;
    if (one.find(letter) != std::string::npos)
        return 1;
    if (two.find(letter) != std::string::npos)
        return 2;
    if (three.find(letter) != std::string::npos)
        return 3;
    if (letter == 'K')
        return 4;
    if (letter == 'E' || letter == 'W')
        return 3; // and n more
    return -1;
}

// One command's bytes, from its letter up to the next capital letter.
bool readCommand(const std::string &bytes, Command &out)
{
    out.letter = bytes[0];
    out.fields.clear();
    int want = fixedFields(out.letter);
    if (want < 0)
        return false;
    if (want == 0)
        return true;
    size_t at = 1;
    if (at < bytes.size() && bytes[at] == '\n')
        ++at;
    while (int(out.fields.size()) < want) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            return false;
        const std::string digits = bytes.substr(at, end - at);
        if (digits.empty() || digits.size() > 10
            || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
        if (value > 0xffffffffULL)
            return false;
        out.fields.push_back(uint32_t(value));
        at = end + 1;
        const size_t nAt = out.letter == 'E' ? 0 : 2;
        if ((out.letter == 'E' || out.letter == 'W' || out.letter == 'R')
            && out.fields.size() == nAt + 1) {
            const uint32_t n = out.fields[nAt];
            if (n != 1 && n != 2)
                return false;
            if (out.letter != 'R')
                want = 3 + int(n);
        }
    }
    return true;
}

std::vector<Command> reference(const uint8_t *data, size_t size)
{
    std::vector<Command> commands;
    size_t i = 0;
    while (i < size && !(data[i] >= 'A' && data[i] <= 'Z'))
        ++i;
    while (i < size) {
        size_t next = i + 1;
        while (next < size && !(data[next] >= 'A' && data[next] <= 'Z'))
            ++next;
        Command c;
        if (readCommand(std::string(reinterpret_cast<const char *>(data + i), next - i), c))
            commands.push_back(c);
        i = next;
    }
    return commands;
}

std::vector<Command> firmware(const uint8_t *data, size_t size)
{
    std::vector<Command> commands;
    command_reader_t reader;
    command_reader_init(&reader);
    for (size_t i = 0; i < size; ++i) {
        command_t c;
        if (command_reader_feed(&reader, data[i], &c)) {
            if (c.count > COMMAND_MAX_FIELDS)
                std::abort();
            commands.push_back({c.letter, std::vector<uint32_t>(c.field, c.field + c.count)});
        }
    }
    return commands;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<Command> expected = reference(data, size);
    const std::vector<Command> got = firmware(data, size);
    if (!(expected == got)) {
        std::fprintf(stderr, "firmware read %zu commands, the framing gives %zu\n", got.size(),
                     expected.size());
        std::abort();
    }
    return 0;
}
