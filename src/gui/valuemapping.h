#pragma once

#include <QVector>

#include <functional>
#include <optional>

// How a bit-field row's options stand for field values when option k is not
// simply value k. A window gives one to each row that needs it.
class ValueMapping
{
public:
    using ToValue = std::function<quint32(int option)>;
    // No option means the value is none the row knows: the row stays as it was.
    using ToOption = std::function<std::optional<int>(quint32 value)>;

    ValueMapping(ToValue toValue, ToOption toOption);

    // Option k is value k + offset; value v is option v - offset (maybe none
    // of the list's, then the combo box shows no option).
    static ValueMapping offset(int offset);
    // Option k is value k x factor; value v is option v / factor, rounded down.
    static ValueMapping scale(quint32 factor);
    // Option k is codes[k]; a value that is no code leaves the row as it was.
    static ValueMapping codes(const QVector<quint32> &codes);

    quint32 value(int option) const { return m_toValue(option); }
    std::optional<int> option(quint32 value) const { return m_toOption(value); }

private:
    ToValue m_toValue;
    ToOption m_toOption;
};
