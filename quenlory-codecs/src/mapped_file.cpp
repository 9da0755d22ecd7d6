// Read-only mappings of whole files, made present in one call.
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "still_codec.h"

namespace quenlory::still {

// Maps a whole non-empty regular file for reading, and when the open descriptor cannot be mapped,
// reads the path into read_ instead. bytes_ views whichever of the two holds the data, so it stays
// valid only as long as the object that owns them.
CodecResult<MappedFile> MappedFile::open(const std::filesystem::path& path) {
  MappedFile f;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(CodecError::io(std::strerror(errno ? errno : ENOENT)));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
      f.map_ = p;
      f.map_size_ = size_t(st.st_size);
      f.bytes_ = {static_cast<const uint8_t*>(p), f.map_size_};
    }
  }
  ::close(fd);
  if (f.map_) return f;
  auto bytes = read_file(path);
  if (!bytes) return err(bytes.error());
  f.read_ = std::move(bytes.value());
  f.bytes_ = f.read_;
  return f;
}

// Members initialise in declaration order, so bytes_ comes last and sees the new map_ and read_.
// Nulling the source's map_ leaves a single owner to unmap.
MappedFile::MappedFile(MappedFile&& o) noexcept
    : map_(std::exchange(o.map_, nullptr)),
      map_size_(std::exchange(o.map_size_, 0)),
      read_(std::move(o.read_)),
      bytes_(map_ ? std::exchange(o.bytes_, {}) : std::span<const uint8_t>(read_)) {}

MappedFile::~MappedFile() {
  if (map_) ::munmap(map_, map_size_);
}

}  // namespace quenlory::still
