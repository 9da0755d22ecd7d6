// Data folder resolution from the environment.
#include "app/locations.h"

#include <cstdlib>
#include <system_error>

#include "contract/utf8.h"

namespace quenlory {

namespace {

// Finds the data folder from XDG_DATA_HOME, then HOME, then a folder relative to the working
// directory. An unset, empty or non-UTF-8 variable counts as missing here, so the next choice is
// used.
std::optional<std::string> usable_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::filesystem::path data_folder() {
  const std::filesystem::path name = "Quenlory Vesmire Solvane";
  // The XDG rules say to ignore a relative path, so one falls through to HOME.
  if (auto xdg = usable_env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / name;
  if (auto home = usable_env("HOME")) return std::filesystem::path(*home) / ".local/share" / name;
  return ".quenlory-solvane";
}

std::filesystem::path default_catalog_path() { return data_folder() / "catalog.sqlite"; }

std::optional<std::filesystem::path> executable_path() {
  // With the error code, a failed read gives no value instead of an exception.
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

}  // namespace quenlory
