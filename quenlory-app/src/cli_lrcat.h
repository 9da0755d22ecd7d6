// `cli lrcat`: a Lightroom Classic catalog imported into the catalog.
#pragma once

#include "cli_commands.h"

namespace quenlory {

CliResult run_lrcat(const CliContext& ctx);

}  // namespace quenlory
