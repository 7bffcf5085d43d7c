#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Bytes as a fuzz target's failure report shows them: printable ASCII as it
// is, anything else (a backslash too) as \xNN, so that every byte of an
// input can be read back from the report.
inline std::string shownBytes(const char *data, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}
