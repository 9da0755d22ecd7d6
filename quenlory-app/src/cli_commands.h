// The table of command-line commands, filled by the modules that hold them.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"

namespace quenlory {

struct CliContext {
  const std::filesystem::path& catalog;
  const std::filesystem::path& models_dir;
  const std::vector<std::string>& all_words;  // every word after "cli", options included
  const std::vector<std::string>& words;      // command words: word 0 is the command
};

struct CliCommand {
  std::string_view name;
  CliResult (*run)(const CliContext&);
};

std::span<const CliCommand> cli_commands();

// Catalog commands.
CliResult cli_import(const CliContext& ctx);
CliResult cli_presets(const CliContext& ctx);
CliResult cli_list(const CliContext& ctx);
CliResult cli_edit(const CliContext& ctx);
CliResult cli_preset(const CliContext& ctx);
CliResult cli_merge(const CliContext& ctx);

}  // namespace quenlory
