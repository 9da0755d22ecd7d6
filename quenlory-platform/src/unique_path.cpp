// Exclusive reservation of a free output name.
#include "platform/unique_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlory::platform {

// Tries numbered names until an exclusive create succeeds, then closes the descriptor and returns
// the path, leaving the empty file to hold the name.
Result<std::filesystem::path, std::string> reserve_unique_path(const std::filesystem::path& folder,
                                                               std::string_view stem,
                                                               std::string_view ext) {
  for (unsigned n = 1; n < 100000; ++n) {
    std::string name(stem);
    if (n > 1) name += "-" + std::to_string(n);
    // The dot is added even for an empty ext, so "a" becomes "a.".
    name += ".";
    name += ext;
    std::filesystem::path p = folder / name;
    // O_EXCL checks and creates in one step, so two callers cannot both get one name.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    // Only a taken name moves on to the next number.
    if (errno != EEXIST) return err("could not create " + p.string() + ": " + std::strerror(errno));
  }
  return err("no free file name for " + std::string(stem) + " in " + folder.string());
}

}  // namespace quenlory::platform
