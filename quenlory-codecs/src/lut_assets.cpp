// Finding the asset folder beside the executable (or in the user's and the
// system's data folders) and listing its files.
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "codecs/lut.h"

namespace quenlory {

namespace fs = std::filesystem;

namespace {

// Finds the folder that holds the assets and lists the usable files in it. discover tries the
// paths from candidates in order, takes the first with a luts or skies subfolder, and fills its
// four lists through scan_dir. A folder that cannot be opened just gives an empty list. valid_utf8
// decides whether a file's stem can serve as its name.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      const uint8_t d = s[i + k];
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // The smallest code point that needs n bytes, indexed by n. It rejects overlong forms: c0 af
    // decodes to 0x2f, below the 0x80 required of two bytes.
    const uint32_t lo[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < lo[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc link, candidates simply leaves out the places beside the executable.
  if (ec) return std::nullopt;
  return p;
}

}  // namespace

namespace lut {

// The extensions must be given in lower case, as only the file's own is lowered before comparing.
std::vector<AssetEntry> scan_dir(const fs::path& folder,
                                 const std::vector<std::string>& extensions) {
  std::vector<AssetEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    const std::string file = name.string();
    const size_t dot = file.rfind('.');
    // Skips names without a dot and those whose only dot comes first, such as ".cube". "a.b.CUBE"
    // passes with the stem "a.b".
    if (dot == std::string::npos || dot == 0) continue;
    std::string ext = file.substr(dot + 1);
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
    const fs::path path = folder / name;
    std::error_code fe;
    if (!fs::is_regular_file(path, fe)) continue;
    const std::string stem = file.substr(0, dot);
    // A stem that is not UTF-8 is replaced by an empty name, but the entry keeps its real path.
    out.emplace_back(valid_utf8(stem) ? stem : std::string(), path);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const AssetEntry& a, const AssetEntry& b) { return a.first < b.first; });
  return out;
}

}  // namespace lut

// Order is priority, and nothing is checked for existence here.
std::vector<fs::path> BuiltinAssets::candidates(const std::optional<fs::path>& preferred,
                                                const std::optional<fs::path>& executable) {
  std::vector<fs::path> out;
  if (preferred) out.push_back(*preferred);
  if (executable && executable->has_parent_path()) {
    const fs::path dir = executable->parent_path();
    out.push_back(dir / "../Resources/assets");
    out.push_back(dir / "assets");
  }
  // These relative paths depend on the current working directory.
  out.emplace_back("src/assets");
  out.emplace_back("../src/assets");
  out.emplace_back("assets");
  // The installed places on Linux: the user's data folder, then the system's.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_DATA_HOME counts as unset and falls back to HOME.
  if (data_home && *data_home)
    out.push_back(fs::path(data_home) / "Quenlory Vesmire Solvane" / "assets");
  else if (home && *home)
    out.push_back(fs::path(home) / ".local/share" / "Quenlory Vesmire Solvane" / "assets");
  out.emplace_back("/usr/share/quenlory-solvane");
  return out;
}

BuiltinAssets BuiltinAssets::discover(const std::optional<fs::path>& preferred) {
  BuiltinAssets assets;
  for (const fs::path& c : candidates(preferred, executable_path())) {
    // Either subfolder is enough; overlays or objects alone do not make a folder the root.
    if (!is_dir(c / "luts") && !is_dir(c / "skies")) continue;
    assets.root = c;
    break;
  }
  if (!assets.root) return assets;
  const fs::path& r = *assets.root;
  assets.skies = lut::scan_dir(r / "skies", {"jpg", "jpeg", "png"});
  assets.overlays = lut::scan_dir(r / "overlays", {"jpg", "jpeg", "png"});
  assets.objects = lut::scan_dir(r / "objects", {"png", "jpg", "jpeg"});
  assets.luts = lut::scan_dir(r / "luts", {"cube"});
  return assets;
}

}  // namespace quenlory
