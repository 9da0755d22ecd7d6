// Reading the windowed program's option words.
#include "app/launch_options.h"

#include <algorithm>
#include <array>

namespace quenlory {

namespace {

// Reads the window program's words into LaunchOptions in two ways. A loop collects plain words as
// files, while named options are searched for across the whole list, so their order does not
// matter. The words listed here take the next word as their value, and the loop skips that value;
// a new option with a value must be added here or its value would be tried as a file.
constexpr std::array<std::string_view, 9> kValueOptions = {
    "--catalog", "--models", "--view",      "--photo",     "--import",
    "--theme",   "--panel",  "--open-tool", "--screenshot"};

bool has_word(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

}  // namespace

std::optional<std::string> option_value(const std::vector<std::string>& args,
                                        std::string_view option) {
  // The first occurrence counts, and an option at the very end has no value.
  auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

bool is_value_option(std::string_view word) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), word) != kValueOptions.end();
}

uint8_t view_for_word(std::string_view word) {
  if (word == "welcome") return 0;
  if (word == "edit") return 2;
  if (word == "compare") return 3;
  if (word == "merge") return 4;
  if (word == "people") return 5;
  if (word == "duplicates") return 6;
  // Unknown words fall back to view 1, which is also the value used when --view is absent.
  return 1;
}

LaunchOptions parse_launch_options(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& resolve) {
  LaunchOptions o;
  // Word 0 is the program name.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (!w.empty() && w[0] == '-') {
      // With "--theme light photo.jpg", this step skips "light" and leaves only "photo.jpg" for
      // resolve.
      if (is_value_option(w)) ++i;
      continue;
    }
    if (auto p = resolve(w)) o.files.push_back(*p);
  }
  o.import_folder = option_value(args, "--import");
  o.start_photo = option_value(args, "--photo");
  o.open_tool = option_value(args, "--open-tool");
  o.screenshot = option_value(args, "--screenshot");
  // Without the option, the default held by LaunchOptions stays.
  if (auto theme = option_value(args, "--theme")) o.dark_theme = *theme != "light";
  if (auto panel = option_value(args, "--panel")) o.coach_panel = *panel == "coach";
  o.demo_edit = has_word(args, "--demo-edit");
  o.crop = has_word(args, "--crop");
  o.mask_overlay = has_word(args, "--mask-overlay");
  o.export_dialog = has_word(args, "--export");
  auto view = option_value(args, "--view");
  o.view = view ? view_for_word(*view) : 1;
  // This comes last so that files on the command line open view 2 whatever --view says.
  if (!o.files.empty()) o.view = 2;
  return o;
}

}  // namespace quenlory
