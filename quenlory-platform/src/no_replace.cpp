// Renames that never replace: renameat2(RENAME_NOREPLACE), or link and unlink
// on file systems without it.
#include "platform/no_replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlory::platform {

// The rename is tried first, and link plus unlink run only after EINVAL or ENOSYS; other errors,
// such as EEXIST for a taken target, return at once.
Result<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int e = errno;
  if (e != EINVAL && e != ENOSYS) return err(std::string(std::strerror(e)));
  // link fails when the new name exists, so the fallback does not replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return err(std::string(std::strerror(errno)));
  if (::unlink(from.c_str()) != 0) {
    // Kept because the unlink below may change errno.
    const int u = errno;
    ::unlink(to.c_str());
    return err(std::string(std::strerror(u)));
  }
  return {};
}

}  // namespace quenlory::platform
