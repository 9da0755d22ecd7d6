// What the program entry hands to the window's application state: the
// catalog, the models folder and the start-up options of the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenlory {

struct LaunchOptions {
  std::filesystem::path catalog;
  std::filesystem::path models_dir;
  std::vector<std::filesystem::path> files;
  std::optional<std::string> import_folder;
  std::optional<std::string> start_photo;
  std::optional<std::string> open_tool;
  std::optional<std::string> screenshot;
  bool demo_edit = false;
  bool dark_theme = true;
  bool crop = false;
  bool mask_overlay = false;
  bool coach_panel = false;
  bool export_dialog = false;
  uint8_t view = 1;
};

}  // namespace quenlory
