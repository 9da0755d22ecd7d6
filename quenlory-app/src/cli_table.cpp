// The commands the command line knows.
#include "cli_commands.h"

#include <array>

#include "app/mcp.h"
#include "cli_export.h"
#include "cli_lrcat.h"
#include "cli_print.h"

namespace quenlory {

namespace {

// Maps each command word to its handler in one static table, handed out as a span. The mcp entry
// goes through this adapter because the server needs only the catalog path.
CliResult run_mcp(const CliContext& ctx) { return mcp::serve(ctx.catalog); }

}  // namespace

std::span<const CliCommand> cli_commands() {
  // Static storage keeps the returned span valid after the call.
  static const std::array table = {
      CliCommand{"mcp", run_mcp},         CliCommand{"import", cli_import},
      CliCommand{"presets", cli_presets}, CliCommand{"list", cli_list},
      CliCommand{"edit", cli_edit},       CliCommand{"preset", cli_preset},
      CliCommand{"merge", cli_merge},     CliCommand{"export", run_export},
      CliCommand{"print", run_print},     CliCommand{"lrcat", run_lrcat}};
  return table;
}

}  // namespace quenlory
