/*
 * Reads and writes whole text files, with care for an old file that could not be read. Saving goes
 * through `save`: if the state is marked unreadable, an existing file is first renamed out of the
 * way, and then the new text is written to a temporary file that is renamed over the real path.
 * The mark is cleared once the old file has been dealt with. Failures come back as text for the
 * caller to show.
 */
#include "ui/dialogs/presets/store_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quenlory::store_file {

namespace fs = std::filesystem;

// An empty file gives an empty string and no error: copying no characters sets the fail bit on
// `s`, while only `in` is tested.
Result<std::string, std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(std::string(std::strerror(errno)));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return err(std::string(std::strerror(errno)));
  return s.str();
}

Result<fs::path, std::string> set_aside(const fs::path& path) {
  for (int n = 1; n < 10000; ++n) {
    fs::path target = path;
    // For "presets.json" the names tried are "presets.json.unreadable", then
    // "presets.json.unreadable-2" and so on up to 9999.
    target += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    // Claim the name exclusively, then move the old file over the claim.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return err(std::string(std::strerror(errno)));
    }
    ::close(fd);
    if (std::rename(path.c_str(), target.c_str()) != 0) {
      // The reason is copied before the clean-up, which may change errno.
      std::string why = std::strerror(errno);
      ::unlink(target.c_str());
      return err(std::move(why));
    }
    return target;
  }
  return err(std::string("no free name to keep the old file"));
}

Result<void, std::string> write_replacing(const fs::path& path, const fs::path& tmp,
                                          const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return err(ec.message());
  }
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return err(std::string(std::strerror(errno)));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing brings out a failed write, such as on a full disk, before the stream is tested and
    // the old file replaced.
    out.flush();
    if (!out) {
      std::string why = std::strerror(errno);
      out.close();
      fs::remove(tmp, ec);
      return err(std::move(why));
    }
  }
  // The rename replaces the old file in one step, which requires `tmp` to be on the same file
  // system as `path`.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    fs::remove(tmp, ec);
    return err(std::move(why));
  }
  return {};
}

Result<std::optional<fs::path>, std::string> save(FileState& state, const fs::path& path,
                                                  const fs::path& tmp, const std::string& text) {
  std::optional<fs::path> kept;
  if (state.unreadable) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
      auto aside = set_aside(path);
      if (!aside) return err(aside.error());
      kept = *aside;
    }
    // Reached only if setting aside did not fail; after a failure the mark stays and the next save
    // tries again.
    state.unreadable = false;
  }
  auto written = write_replacing(path, tmp, text);
  if (!written) return err(written.error());
  return kept;
}

}  // namespace quenlory::store_file
