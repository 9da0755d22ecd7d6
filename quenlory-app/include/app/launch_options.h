// Start-up options of the windowed program, read from the process arguments.
#pragma once

#include "ui/app/launch_options.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenlory {

// The word after the first occurrence of `option` in `args`; none when the
// option is absent or is the last word.
std::optional<std::string> option_value(const std::vector<std::string>& args,
                                        std::string_view option);

// True for the option words that take the word after them as their value.
bool is_value_option(std::string_view word);

// Screen number of a --view value: welcome 0, edit 2, compare 3, merge 4,
// people 5, duplicates 6, anything else the library (1).
uint8_t view_for_word(std::string_view word);

// Fills everything but catalog and models_dir. `args` holds the program path
// first; `resolve` decides which plain arguments are photo files to open.
LaunchOptions parse_launch_options(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& resolve);

}  // namespace quenlory
