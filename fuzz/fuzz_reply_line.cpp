// Reply lines from the board against the protocol's line readers: lineText,
// parseHex, parseHexByte, parseDecimal and the value text of register views.
// Each result is compared with a second reading of the same rules written
// here with the standard library only, so a wrong value fails as surely as a
// crash.
//
// The rules, as the board's replies follow them:
// - a line ends at its first carriage return or line feed;
// - blanks (space, tab, line feed, vertical tab, form feed, carriage return)
//   around a number are ignored;
// - hexadecimal: an optional "0x" or "0X", then one or more digits of either
//   case, any number of leading zeros, a value that fits in 32 bits; a
//   byte reply is read the same way, with a value that fits in 8 bits;
// - decimal: an optional sign, then one or more digits, a value that fits in
//   a signed 64-bit number;
// - the value text of a register view is "0x" and lowercase digits without
//   leading zeros, and reads back as the same value.

#include "protocol.h"
#include "shownbytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::string shown(const std::string &s)
{
    return shownBytes(s.data(), s.size());
}

template<typename T> std::string shown(const std::optional<T> &v)
{
    return v ? std::to_string(*v) : std::string("(none)");
}

[[noreturn]] void mismatch(const char *what, const std::string &input, const std::string &got,
                           const std::string &expected)
{
    std::fprintf(stderr, "%s of \"%s\": got %s, expected %s\n", what, shown(input).c_str(),
                 got.c_str(), expected.c_str());
    std::abort();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string lineOf(const std::string &s)
{
    const std::size_t end = s.find_first_of("\r\n");
    return end == std::string::npos ? s : s.substr(0, end);
}

std::string numberOf(const std::string &s)
{
    const std::string line = lineOf(s);
    std::size_t first = 0;
    std::size_t last = line.size();
    while (first < last && isBlank(line[first]))
        ++first;
    while (last > first && isBlank(line[last - 1]))
        --last;
    return line.substr(first, last - first);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> hexOf(const std::string &s, std::uint64_t max = UINT32_MAX)
{
    std::string t = numberOf(s);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.erase(0, 2);
    if (t.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : t) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + std::uint64_t(d);
        if (value > max)
            return std::nullopt;
    }
    return std::uint32_t(value);
}

std::optional<std::int64_t> decimalOf(const std::string &s)
{
    const std::string t = numberOf(s);
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+'))
        i = 1;
    if (i == t.size())
        return std::nullopt;
    // The magnitude may reach 2^63 only for a negative number.
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    std::uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        const unsigned d = unsigned(t[i] - '0');
        if (magnitude > (limit - d) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    if (negative)
        return magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

std::string valueTextOf(std::uint32_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + digits;
}

std::string toStd(const QByteArray &b)
{
    return std::string(b.constData(), std::size_t(b.size()));
}

std::string toStd(const QString &s)
{
    return toStd(s.toLatin1());
}

void checkValueText(std::uint32_t value, const std::string &input)
{
    const QString text = protocol::valueText(value);
    if (toStd(text) != valueTextOf(value))
        mismatch("valueText", std::to_string(value), shown(toStd(text)), valueTextOf(value));
    const std::optional<quint32> back = protocol::parseValueText(text);
    if (!back || *back != value)
        mismatch("parseValueText(valueText)", input, shown(back), std::to_string(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const QByteArray line(input.data(), int(input.size()));
    // Every byte, NUL included, as one character (fromLatin1 of a QByteArray
    // would stop at the first NUL).
    const QString latin1 = QString::fromLatin1(line.constData(), line.size());

    const QByteArray text = protocol::lineText(line);
    if (toStd(text) != lineOf(input))
        mismatch("lineText", input, "\"" + shown(toStd(text)) + "\"",
                 "\"" + shown(lineOf(input)) + "\"");

    const std::optional<std::uint32_t> hex = hexOf(input);
    const std::optional<quint32> parsedHex = protocol::parseHex(line);
    if (parsedHex != hex)
        mismatch("parseHex", input, shown(parsedHex), shown(hex));
    const std::optional<quint32> parsedHexText = protocol::parseHex(latin1);
    if (parsedHexText != hex)
        mismatch("parseHex(QString)", input, shown(parsedHexText), shown(hex));
    const std::optional<std::uint32_t> byte = hexOf(input, 0xFF);
    const std::optional<quint32> parsedByte = protocol::parseHexByte(line);
    if (parsedByte != byte)
        mismatch("parseHexByte", input, shown(parsedByte), shown(byte));
    const std::optional<quint32> parsedValue = protocol::parseValueText(latin1);
    if (parsedValue != hex)
        mismatch("parseValueText", input, shown(parsedValue), shown(hex));

    const std::optional<std::int64_t> decimal = decimalOf(input);
    const std::optional<qint64> parsedDecimal = protocol::parseDecimal(line);
    if (parsedDecimal != decimal)
        mismatch("parseDecimal", input, shown(parsedDecimal), shown(decimal));

    if (hex)
        checkValueText(*hex, input);
    if (size >= 4) {
        const std::uint32_t raw = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8
            | std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
        checkValueText(raw, input);
    }
    return 0;
}
