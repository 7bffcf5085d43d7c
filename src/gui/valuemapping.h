#pragma once

#include "chip.h"

// How a bit-field row's options stand for field values when option k is not
// simply value k: the chip library's mapping, which a window gives to each
// row that needs it. No option for a value means the row stays as it was.
using ValueMapping = chips::Mapping;
