// A file written beside user data: created under a temporary name in the
// target's folder, renamed over the target on commit, removed otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "codecs/linear_image.h"

namespace quenlory {

class AtomicFile {
 public:
  // Creates the temporary file (exclusive create, 0666 before the umask) and
  // a stream on it with an 8192-byte buffer.
  static CodecResult<AtomicFile> create(const std::string& target);
  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  FILE* stream() const { return stream_; }
  const std::string& temp_path() const { return temp_; }
  // Closes the stream, for encoders that open the temporary path themselves.
  void close_stream();
  CodecResult<void> write(std::span<const uint8_t> bytes);
  // Flushes, closes and renames over the target.
  CodecResult<void> commit();

 private:
  AtomicFile(std::string target, std::string temp, FILE* stream)
      : target_(std::move(target)), temp_(std::move(temp)), stream_(stream) {}
  std::string target_, temp_;
  FILE* stream_ = nullptr;
  bool committed_ = false;
};

// The whole file in one piece, through an AtomicFile.
CodecResult<void> write_file_atomic(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace quenlory
