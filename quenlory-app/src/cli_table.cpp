// The commands the command line knows.
#include "cli_commands.h"

#include <array>

namespace quenlory {

std::span<const CliCommand> cli_commands() {
  static const std::array<CliCommand, 0> table = {};
  return table;
}

}  // namespace quenlory
