// Temporary-name-then-rename writing of output files.
#include "codecs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace quenlory {

// Writes an output under a temporary name beside its target and renames it into place, so a reader
// of the target finds the old file or the finished one. create opens the temporary file, write
// appends to its stream, and commit flushes, closes and renames. An object destroyed before a
// successful commit removes its temporary file.
CodecResult<AtomicFile> AtomicFile::create(const std::string& target) {
  const std::filesystem::path p(target);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() + "/" : "";
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", rd());
    std::string temp = dir + "." + p.filename().string() + suffix;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      // Another file already has this name, so a new random suffix is tried; other errors end the
      // loop at once.
      if (errno == EEXIST) continue;
      return err(CodecError::io(target + ": " + std::strerror(errno)));
    }
    // A replaced file keeps its permission bits.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
      (void)::fchmod(fd, old.st_mode & 07777);
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      // close and unlink may overwrite errno, so it is saved for the message.
      const int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return err(CodecError::io(target + ": " + std::strerror(e)));
    }
    std::setvbuf(f, nullptr, _IOFBF, 8192);
    return AtomicFile(target, std::move(temp), f);
  }
  return err(CodecError::io(target + ": could not create a temporary file"));
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      stream_(o.stream_),
      committed_(o.committed_) {
  // Without this reset both destructors would close the same stream and the old object would
  // unlink the new one's file.
  o.stream_ = nullptr;
  o.committed_ = true;  // the moved-from object owns nothing
}

AtomicFile::~AtomicFile() {
  if (stream_) std::fclose(stream_);
  if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::close_stream() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

CodecResult<void> AtomicFile::write(std::span<const uint8_t> bytes) {
  if (!stream_) return err(CodecError::io(target_ + ": stream closed"));
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
    return err(CodecError::io(target_ + ": " + std::strerror(errno)));
  return {};
}

CodecResult<void> AtomicFile::commit() {
  if (stream_) {
    // The data reaches the disk before the rename, so the target's name does not point at
    // unwritten content after a crash.
    const bool ok = std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0;
    // fclose may change errno, so the flush or sync error is kept apart.
    const int e = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!ok || !closed) return err(CodecError::io(target_ + ": " + std::strerror(ok ? errno : e)));
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0)
    return err(CodecError::io(target_ + ": " + std::strerror(errno)));
  committed_ = true;
  return {};
}

CodecResult<void> write_file_atomic(const std::string& path, std::span<const uint8_t> bytes) {
  auto f = AtomicFile::create(path);
  if (!f) return err(std::move(f).error());
  if (auto w = f->write(bytes); !w) return w;
  return f->commit();
}

}  // namespace quenlory
