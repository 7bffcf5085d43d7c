#pragma once

#include "Serial_Connect.h"
#include "boards.h"
#include "chip.h"
#include "transport.h"

#include <initializer_list>

// The chips' own tables, put together by chip.cpp into the catalogue.
namespace chips {

// Registers from their address texts as the windows show them, names,
// accesses ("RW" when none are given) and byte counts (1 when none are given).
QVector<Register> registerList(std::initializer_list<const char *> addresses,
                               std::initializer_list<const char *> names,
                               std::initializer_list<const char *> access = {},
                               std::initializer_list<int> bytes = {});

Chip qm5360Chip(bool revision1);
Chip qs8610Chip();
Chip qs8620Chip();
Chip qp6470Chip();
Chip qh9730Chip();

} // namespace chips
