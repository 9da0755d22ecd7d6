// The command line: `quenlory-solvane cli <command> ...` on one catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contract/result.h"

namespace quenlory {

using CliResult = Result<void, std::string>;

// Runs one command; the error text is printed by main as "error: {}".
CliResult run_cli(const std::filesystem::path& catalog, const std::filesystem::path& models_dir,
                  const std::vector<std::string>& words);

// The words after "cli" without option words ("--x"), and without the value
// word of --long, --bits, --space, --models, --format, --catalog, --quality.
std::vector<std::string> command_words(const std::vector<std::string>& words);

// The help text, without its final line break.
std::string_view help_text();

// Word 1 as a signed 64-bit id; the usage text with fewer than two words,
// "bad id" when it is no integer.
Result<int64_t, std::string> parse_photo_id(const std::vector<std::string>& words,
                                            std::string_view usage);

}  // namespace quenlory
