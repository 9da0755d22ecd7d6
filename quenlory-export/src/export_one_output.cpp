// Temporary output files beside the final path, created exclusively and
// renamed into place.
#include "export/export_one_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quenlory::export_queue {
namespace {

// Shared by all threads; together with the process id it keeps temporary names apart.
std::atomic<uint64_t> counter{1};

std::string io_text(int code) { return "io error: " + std::string(std::strerror(code)); }

}  // namespace

// Creating the file with O_EXCL is what claims the name, so two processes cannot get the same one.
// Planned "a/IMG.png" with extension "jpg" tries IMG.jpg, then IMG-2.jpg. The caller owns the
// empty file left behind.
Result<std::filesystem::path, std::string> unique_out_path(const std::filesystem::path& folder,
                                                           std::string_view planned,
                                                           std::string_view extension,
                                                           std::set<std::filesystem::path>& taken) {
  std::string stem = std::filesystem::path(planned).filename().stem().string();
  if (stem.empty()) stem = "export";
  const std::string ext(extension);
  for (uint64_t n = 1;; ++n) {
    std::filesystem::path path =
        folder / (n == 1 ? stem + "." + ext : stem + "-" + std::to_string(n) + "." + ext);
    // Names handed out earlier stay reserved even if their file has since gone from the disk.
    if (taken.count(path)) continue;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      taken.insert(path);
      return path;
    }
    if (errno != EEXIST) return err(io_text(errno));
  }
}

// Removes a claimed file only while it is still empty, so a written export survives. lstat keeps a
// symlink from being followed.
void release_out_path(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(path.c_str());
}

Result<PendingFile, std::string> PendingFile::create(const std::filesystem::path& final_path) {
  std::filesystem::path folder = final_path.parent_path();
  std::string name = final_path.filename().string();
  // A final path ending in a slash has no file name.
  if (name.empty()) return err(io_text(EISDIR));
  // Only a name collision is worth another try; other errors return at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp_name = ".quenlory-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + "-" + name;
    std::filesystem::path temp =
        folder.empty() ? std::filesystem::path(temp_name) : folder / temp_name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return PendingFile(std::move(temp), final_path);
    }
    if (errno != EEXIST) return err(io_text(errno));
  }
  return err(io_text(EEXIST));
}

PendingFile::PendingFile(PendingFile&& o) noexcept
    : temp_(std::move(o.temp_)), final_(std::move(o.final_)), live_(o.live_) {
  // The moved-from object must not unlink the file its successor now owns.
  o.live_ = false;
}

PendingFile::~PendingFile() {
  if (live_) ::unlink(temp_.c_str());
}

// The temporary file lies in the same folder, so the rename replaces the final path in one step.
// On failure live_ stays true and the destructor deletes the temporary file.
Result<void, std::string> PendingFile::commit() {
  if (::rename(temp_.c_str(), final_.c_str()) != 0) return err(io_text(errno));
  live_ = false;
  return {};
}

}  // namespace quenlory::export_queue
