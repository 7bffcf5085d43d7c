/*
 * Each factory pairs two closures, one from option to field value and one back, that hold their
 * own copies of the parameters.
 */
#include "valuemapping.h"

ValueMapping::ValueMapping(ToValue toValue, ToOption toOption)
    : m_toValue(std::move(toValue)), m_toOption(std::move(toOption))
{ }

ValueMapping ValueMapping::offset(int offset)
{
    // With offset 3, option 2 stands for value 5.
    return ValueMapping(
        [offset](int option) { return quint32(option + offset); },
        [offset](quint32 value) { return std::optional<int>(int(value) - offset); });
}

ValueMapping ValueMapping::scale(quint32 factor)
{
    // Division rounds down, so factor 4 turns value 11 into option 2.
    return ValueMapping(
        [factor](int option) { return quint32(option) * factor; },
        [factor](quint32 value) { return std::optional<int>(factor ? int(value / factor) : 0); });
}

ValueMapping ValueMapping::codes(const QVector<quint32> &codes)
{
    return ValueMapping(
        [codes](int option) { return option >= 0 && option < codes.size() ? codes[option] : 0u; },
        [codes](quint32 value) -> std::optional<int> {
            // A code listed twice gives its first index.
            const int index = codes.indexOf(value);
            if (index < 0)
                return std::nullopt;
            return index;
        });
}
