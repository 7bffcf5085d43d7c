#pragma once

#include "boards.h"
#include "protocol.h"

#include <QString>

// What the window adds to the library's board: the board, its pins (three
// timer pairs) and its start-up are the library's (looked up once here).
namespace comp_pwm_gen {

inline const chips::Board &board()
{
    return *chips::findBoard(QStringLiteral("Comp_PWM_Gen"));
}
inline int pin(const char *name)
{
    return chips::pinNumber(QStringLiteral("Comp_PWM_Gen"), QLatin1String(name));
}

inline const int D3 = pin("D3");
inline const int D5 = pin("D5");
inline const int D6 = pin("D6");
inline const int D9 = pin("D9");
inline const int D10 = pin("D10");
inline const int D11 = pin("D11");

// The pair list, in item order: the first pin runs the duty, the second its complement.
struct PinPair
{
    const char *text;
    int first;
    int second;
};
inline const PinPair Pin_Pairs[] = {
    {"(D5, D6)", D5, D6},
    {"(D9, D10)", D9, D10},
    {"(D3, D11)", D3, D11},
};

// The frequency list, in item order, with the prescaler code each item sends.
struct Frequency
{
    const char *text;
    int code;
};
constexpr Frequency Frequencies[] = {
    {"62500", protocol::Freq_62500}, {"7812.5", protocol::Freq_7812_5},
    {"976.6", protocol::Freq_976_6}, {"244.1", protocol::Freq_244_1},
    {"61", protocol::Freq_61},
};

// What the duty entry shows at start-up.
inline const QString kDefaultDuty = QStringLiteral("50");

} // namespace comp_pwm_gen
