// `cli print`: picture files laid out on a US Letter contact-sheet PDF.
#pragma once

#include "cli_commands.h"

namespace quenlory {

CliResult run_print(const CliContext& ctx);

}  // namespace quenlory
