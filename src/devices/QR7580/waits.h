#pragma once

#include "timing.h"

namespace qr7580 {

// The receive poll: the next tick comes this long after the last one ended.
inline constexpr Wait kReceivePoll {"QR7580 receive poll", 100};

} // namespace qr7580
