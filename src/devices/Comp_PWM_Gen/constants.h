#pragma once

#include "protocol.h"

#include <QString>

namespace comp_pwm_gen {

// Interface board pins, three timer pairs.
constexpr int D3 = 3;
constexpr int D5 = 5;
constexpr int D6 = 6;
constexpr int D9 = 9;
constexpr int D10 = 10;
constexpr int D11 = 11;

// The pair list, in item order: the first pin runs the duty, the second its complement.
struct PinPair
{
    const char *text;
    int first;
    int second;
};
constexpr PinPair Pin_Pairs[] = {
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
