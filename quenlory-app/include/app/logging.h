// The leveled logger: records to standard error, errors only unless
// QUENLORY_LOG names another level (trace, debug, info, warn, error, off);
// QUENLORY_LOG_STYLE is "always", "never" or "auto" (colour on a terminal).
#pragma once

namespace quenlory {

void install_logger();

}  // namespace quenlory
