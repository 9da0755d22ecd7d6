// Private runtime folder and exclusive file creation.
#include "platform/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quenlory::platform {

namespace {

// private_dir tries the runtime folder first, then one under TMPDIR or /tmp, and returns either
// only after is_private_folder accepts it. Failed system calls are worded by sys_error, which
// reads errno and so has to run before another call changes it.
std::string sys_error(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

// A folder that is ours, not a link, and closed to group and others.
bool is_private_folder(const std::filesystem::path& p) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder fails S_ISDIR. Mode 0750 & 077 leaves
  // 050 and is refused; 0700 leaves 0.
  if (lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path, std::string> private_dir() {
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt && rt[0] == '/') {
    if (is_private_folder(rt)) return std::filesystem::path(rt);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  std::filesystem::path dir = base / ("quenlory-" + std::to_string(getuid()));
  // EEXIST is accepted since an earlier run may have made the folder; the check below still
  // decides.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return err(sys_error("could not create", dir));
  if (!is_private_folder(dir))
    return err("the folder " + dir.string() + " is not private to this user");
  return dir;
}

Result<int, std::string> create_exclusive(const std::filesystem::path& path) {
  // The caller owns the descriptor and closes it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(sys_error("could not create", path));
  return fd;
}

}  // namespace quenlory::platform
